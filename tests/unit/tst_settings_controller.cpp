/*
 * Checks how SettingsController keeps its in-memory values, the stored preferences and its change
 * signal in step. The controller sits on RecordingSettings, which passes its work on to the
 * shared-preferences service over a MemoryPreferences map, so a test can seed or inspect the map
 * and see the effect in controller.values(). Loads and updates are coroutines that awaitResult
 * runs to their end; a signal spy or a connected lambda then shows how often observers were told,
 * and what they saw. The last test needs no controller and covers the output-language lookup.
 */
#include "support/wait_for.h"

#include "fakes/store_fakes.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/settings/supported_languages.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Fails the API key's read on request (the vault's read is the one that can fail).
class RecordingSettings : public SharedPreferencesSettingsService {
public:
    // The base class is initialised before the member, so it reads the parameter while that still
    // holds the pointer; the move into the member comes after.
    explicit RecordingSettings(std::shared_ptr<MemoryPreferences> preferences)
        : SharedPreferencesSettingsService(preferences), preferences(std::move(preferences))
    {
    }
    std::shared_ptr<MemoryPreferences> preferences;
    int loads = 0;
    // Looked at when getApiKey() runs, so a test can switch the failure on and off between loads
    // of one controller.
    bool failApiKey = false;

    QCoro::Task<UserSettings> loadSettings() override
    {
        // Counted before the base service is awaited, so a load that throws is counted too.
        ++loads;
        co_return co_await SharedPreferencesSettingsService::loadSettings();
    }
    QCoro::Task<QString> getApiKey() override
    {
        // The throw happens inside a coroutine, so the exception reaches the caller where the task
        // is awaited.
        if (failApiKey)
            throw StorageException(QStringLiteral("read failed"));
        co_return co_await SharedPreferencesSettingsService::getApiKey();
    }
};

} // namespace

class TestSettingsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadOnAFreshInstallationGivesTheDefaultsAndNotifiesOnce()
    {
        auto settings = std::make_shared<RecordingSettings>(std::make_shared<MemoryPreferences>());
        // The ".en" model goes to the controller but not to the service. The two defaults
        // therefore differ, and the name shows whether a value comes from before or after the
        // load.
        SettingsController controller(settings, SpeechModel::named(QStringLiteral("large-v3-turbo.en")));
        QCOMPARE(controller.values().whisperModel.name(), QStringLiteral("large-v3-turbo.en"));
        QSignalSpy changed(&controller, &Observable::changed);
        awaitResult(controller.loadSettings());
        // One signal covers the whole load, however many settings it brings in.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings->loads, 1);
        QCOMPARE(controller.values().llmProvider, LlmProvider::openAi);
        QCOMPARE(controller.apiKey(), QString());
        QCOMPARE(controller.values().ollamaModel, QStringLiteral("llama3"));
        QCOMPARE(controller.values().llmModel, std::nullopt);
        QCOMPARE(controller.values().whisperMode, WhisperMode::autoFallback);
        QCOMPARE(controller.values().whisperModel.name(),
                 QStringLiteral("large-v3-turbo")); // the service's own default
        QCOMPARE(controller.values().outputLanguage, QStringLiteral("auto"));
        QVERIFY(controller.values().autoPaste);
        QVERIFY(!controller.values().refineToAiPrompt);
        QCOMPARE(controller.values().micSensitivity, 0.5);
        QCOMPARE(controller.values().aiMode, AiMode::direct);
        QVERIFY(hotKeysEqual(controller.values().globalHotkey, defaultGlobalHotKey()));
        QVERIFY(!controller.shouldTranslate());
    }

    void aFailingReadChangesNothingAndNotifiesNobody()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        // Both seeded values differ from the defaults. Had the controller taken over the settings
        // before the key's read failed, google and gateway would show up in the checks below.
        preferences->values.insert(QStringLiteral("llm_provider"), QStringLiteral("google"));
        preferences->values.insert(QStringLiteral("ai_mode"), QStringLiteral("gateway"));
        auto settings = std::make_shared<RecordingSettings>(preferences);
        settings->failApiKey = true;
        SettingsController controller(settings);
        QSignalSpy changed(&controller, &Observable::changed);
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(controller.loadSettings()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(controller.values().llmProvider, LlmProvider::openAi);
        QCOMPARE(controller.values().aiMode, AiMode::direct);

        // The same controller loads again, so the failed attempt must not leave anything behind
        // that blocks a retry.
        settings->failApiKey = false;
        awaitResult(controller.loadSettings());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(controller.values().llmProvider, LlmProvider::google);
        QCOMPARE(controller.values().aiMode, AiMode::gateway);
    }

    void updatesPersistThenSetThenNotify()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto settings = std::make_shared<RecordingSettings>(preferences);
        SettingsController controller(settings);
        QStringList seen;
        // Records "stored/in memory" at the moment of the signal. A signal sent before the write
        // would give "-/en", and one sent before the value is set would give "en/auto".
        connect(&controller, &Observable::changed, this, [&] {
            seen << preferences->getString(QStringLiteral("output_language")).value_or(QStringLiteral("-")) + "/"
                        + controller.values().outputLanguage;
        });
        awaitResult(controller.update(&UserSettings::outputLanguage, QStringLiteral("en")));
        QCOMPARE(seen, QStringList{"en/en"});
        QVERIFY(controller.shouldTranslate());

        awaitResult(controller.update(&UserSettings::llmModel, QStringLiteral("gpt-x")));
        // The previous line stored a model, so there is a key to remove; clearing must drop it
        // rather than store an empty text.
        awaitResult(controller.update(&UserSettings::llmModel, std::nullopt));
        QCOMPARE(controller.values().llmModel, std::nullopt);
        QVERIFY(!preferences->containsKey(QStringLiteral("llm_model")));

        // Needs tidying in three ways: shift appears twice, control comes after shift, and the
        // scope is in-app. The controller has to turn this into control and shift once each, with
        // system scope and a new identifier.
        const auto messy = HotkeyCombination::create(
            KeyIdentity::physical(0x00070000 | 0x04),
            QList<ModifierKey>{ModifierKey::shift, ModifierKey::control, ModifierKey::shift}, ShortcutScope::inapp);
        awaitResult(controller.updateGlobalHotkey(messy));
        QCOMPARE(*controller.values().globalHotkey.modifiers,
                 (QList<ModifierKey>{ModifierKey::control, ModifierKey::shift}));
        QCOMPARE(controller.values().globalHotkey.scope, ShortcutScope::system);
        QVERIFY(controller.values().globalHotkey.identifier != messy.identifier);
        // Four updates with one signal each: the language, the model set, the model cleared and
        // the hotkey.
        QCOMPARE(seen.size(), 4);
    }

    void aFailedWriteChangesNothing()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto settings = std::make_shared<RecordingSettings>(preferences);
        SettingsController controller(settings);
        // Switched on after the controller exists. The write comes before the value is set, so the
        // exception leaves the old value in place and no signal is sent.
        preferences->failWrites = true;
        QSignalSpy changed(&controller, &Observable::changed);
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(controller.update(&UserSettings::micSensitivity, 0.9)));
        QVERIFY_THROWS_EXCEPTION(StorageException,
                                 awaitResult(controller.update(&UserSettings::whisperMode, WhisperMode::cloud)));
        QCOMPARE(controller.values().micSensitivity, 0.5);
        QCOMPARE(controller.values().whisperMode, WhisperMode::autoFallback);
        QCOMPARE(changed.count(), 0);
    }

    void outputLanguageList()
    {
        QCOMPARE(outputLanguages().size(), 2);
        QCOMPARE(outputLanguages().first().label, QStringLiteral("Same as spoken"));
        QCOMPARE(outputLanguageByCode(QStringLiteral("en"))->label, QStringLiteral("English"));
        QCOMPARE(outputLanguageByCode(QStringLiteral("de")), std::nullopt);
        // Codes are matched exactly, including their case: "EN" finds nothing although "en" does.
        QCOMPARE(outputLanguageByCode(QStringLiteral("EN")), std::nullopt);
        // Equality and hash rest on the code alone, so a different label is still the same
        // language. The two must agree, or hashed containers would miss entries.
        const SupportedLanguage relabelled{QStringLiteral("en"), QStringLiteral("x")};
        QVERIFY(relabelled == *outputLanguageByCode(QStringLiteral("en")));
        QCOMPARE(qHash(relabelled), qHash(QStringLiteral("en")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below has to
// stay because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settings_controller.moc"
