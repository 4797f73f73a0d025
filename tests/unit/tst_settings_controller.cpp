#include "support/wait_for.h"

#include "fakes/store_fakes.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/settings/supported_languages.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Records the order in which the controller reads, and fails reads or writes on request.
class RecordingSettings : public SharedPreferencesSettingsService {
public:
    explicit RecordingSettings(std::shared_ptr<MemoryPreferences> preferences)
        : SharedPreferencesSettingsService(preferences), preferences(std::move(preferences))
    {
    }
    std::shared_ptr<MemoryPreferences> preferences;
    QStringList reads;
    QString failRead;

    QCoro::Task<QString> getWhisperModel() override
    {
        reads << QStringLiteral("whisperModel");
        if (failRead == QLatin1String("whisperModel"))
            throw StorageException(QStringLiteral("read failed"));
        co_return co_await SharedPreferencesSettingsService::getWhisperModel();
    }
    QCoro::Task<LlmProvider> getLlmProvider() override
    {
        reads << QStringLiteral("provider");
        co_return co_await SharedPreferencesSettingsService::getLlmProvider();
    }
    QCoro::Task<HotkeyCombination> getGlobalHotkey() override
    {
        reads << QStringLiteral("hotkey");
        co_return co_await SharedPreferencesSettingsService::getGlobalHotkey();
    }
};

} // namespace

class TestSettingsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadOnAFreshInstallationGivesTheDefaultsAndNotifiesOnce()
    {
        auto settings = std::make_shared<RecordingSettings>(std::make_shared<MemoryPreferences>());
        SettingsController controller(settings, QStringLiteral("large-v3-turbo.en"));
        QCOMPARE(controller.whisperModel(), QStringLiteral("large-v3-turbo.en"));
        QSignalSpy changed(&controller, &Observable::changed);
        awaitResult(controller.loadSettings());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings->reads, (QStringList{"provider", "whisperModel", "hotkey"}));
        QCOMPARE(controller.llmProvider(), LlmProvider::openAi);
        QCOMPARE(controller.apiKey(), QString());
        QCOMPARE(controller.ollamaModel(), QStringLiteral("llama3"));
        QCOMPARE(controller.llmModel(), std::nullopt);
        QCOMPARE(controller.whisperMode(), WhisperMode::autoFallback);
        QCOMPARE(controller.whisperModel(), QStringLiteral("large-v3-turbo")); // the service's own default
        QCOMPARE(controller.outputLanguage(), QStringLiteral("auto"));
        QVERIFY(controller.autoPaste());
        QVERIFY(!controller.refineToAiPrompt());
        QCOMPARE(controller.micSensitivity(), 0.5);
        QCOMPARE(controller.aiMode(), AiMode::direct);
        QVERIFY(hotKeysEqual(controller.globalHotkey(), defaultGlobalHotKey()));
        QVERIFY(!controller.shouldTranslate());
    }

    void aFailingReadKeepsWhatWasReadAndNotifiesNobody()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(QStringLiteral("llm_provider"), QStringLiteral("google"));
        preferences->values.insert(QStringLiteral("ai_mode"), QStringLiteral("gateway"));
        auto settings = std::make_shared<RecordingSettings>(preferences);
        settings->failRead = QStringLiteral("whisperModel");
        SettingsController controller(settings);
        QSignalSpy changed(&controller, &Observable::changed);
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(controller.loadSettings()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(controller.llmProvider(), LlmProvider::google); // read before the failure
        QCOMPARE(controller.aiMode(), AiMode::direct); // after it: unchanged
    }

    void updatesPersistThenSetThenNotify()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto settings = std::make_shared<RecordingSettings>(preferences);
        SettingsController controller(settings);
        QStringList seen;
        connect(&controller, &Observable::changed, this, [&] {
            seen << preferences->getString(QStringLiteral("output_language")).value_or(QStringLiteral("-")) + "/"
                        + controller.outputLanguage();
        });
        awaitResult(controller.updateOutputLanguage(QStringLiteral("en")));
        QCOMPARE(seen, QStringList{"en/en"});
        QVERIFY(controller.shouldTranslate());

        awaitResult(controller.updateLlmModel(QStringLiteral("gpt-x")));
        awaitResult(controller.updateLlmModel(std::nullopt));
        QCOMPARE(controller.llmModel(), std::nullopt);
        QVERIFY(!preferences->containsKey(QStringLiteral("llm_model")));

        const auto messy = HotkeyCombination::create(
            KeyIdentity::physical(0x00070000 | 0x04),
            QList<ModifierKey>{ModifierKey::shift, ModifierKey::control, ModifierKey::shift}, ShortcutScope::inapp);
        awaitResult(controller.updateGlobalHotkey(messy));
        QCOMPARE(*controller.globalHotkey().modifiers, (QList<ModifierKey>{ModifierKey::control, ModifierKey::shift}));
        QCOMPARE(controller.globalHotkey().scope, ShortcutScope::system);
        QVERIFY(controller.globalHotkey().identifier != messy.identifier);
        QCOMPARE(seen.size(), 4);
    }

    void aFailedWriteChangesNothing()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto settings = std::make_shared<RecordingSettings>(preferences);
        SettingsController controller(settings);
        preferences->failWrites = true;
        QSignalSpy changed(&controller, &Observable::changed);
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(controller.updateMicSensitivity(0.9)));
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(controller.updateWhisperMode(WhisperMode::cloud)));
        QCOMPARE(controller.micSensitivity(), 0.5);
        QCOMPARE(controller.whisperMode(), WhisperMode::autoFallback);
        QCOMPARE(changed.count(), 0);
    }

    void outputLanguageList()
    {
        QCOMPARE(outputLanguages().size(), 2);
        QCOMPARE(outputLanguages().first().label, QStringLiteral("Same as spoken"));
        QCOMPARE(outputLanguageByCode(QStringLiteral("en"))->label, QStringLiteral("English"));
        QCOMPARE(outputLanguageByCode(QStringLiteral("de")), std::nullopt);
        QCOMPARE(outputLanguageByCode(QStringLiteral("EN")), std::nullopt);
        const SupportedLanguage relabelled{QStringLiteral("en"), QStringLiteral("x")};
        QVERIFY(relabelled == *outputLanguageByCode(QStringLiteral("en")));
        QCOMPARE(qHash(relabelled), qHash(QStringLiteral("en")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settings_controller.moc"
