/*
 * Checks how settings travel from typed UserSettings fields to string keys in a store and back.
 * probes() pairs a key with one function that stores a changed value and one that shows the field
 * as text, so a single test body can serve fields of any type. Tests of unusable values put them
 * straight into an in-memory store, while the round-trip tests write a JSON file in a temporary
 * directory and open it again. settingsTable() supplies the round-trip rows, and a separate test
 * holds it and probes() to the same set of keys.
 */
#include "support/wait_for.h"

#include "core/services/json_file_preferences.h"
#include "fakes/store_fakes.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/shared_preferences_settings_service.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <set>

namespace {

// A value other than the default for each setting, and how to read it back as text.
struct Probe {
    // std::function hides the field's type, which lets probes for booleans, numbers, enumerations
    // and texts share one map. The returned task has to be awaited for the store to complete.
    std::function<QCoro::Task<void>(SettingsService&)> store;
    std::function<QString(const UserSettings&)> read;
};

// Builds both closures from one member pointer, so the write and the read cannot end up on
// different fields. T is deduced from the member and from the value, and the two must match
// exactly; that is why the llm_model row wraps its text in std::optional. The captures are copies,
// so a Probe can outlive this call.
template <typename T, typename Show>
Probe probe(T UserSettings::*member, T value, Show show)
{
    return Probe{[member, value](SettingsService& service) { return storeSetting(service, member, value); },
                 [member, show](const UserSettings& values) { return show(values.*member); }};
}

QString text(const QString& value)
{
    return value;
}
QString modelName(const SpeechModel& model)
{
    return model.name();
}
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
// QString::number uses up to six significant digits and drops trailing zeros: 0.5 gives "0.5" and
// 0.85 gives "0.85".
QString number(double value)
{
    return QString::number(value);
}
// The marker keeps a missing value apart from an empty text.
QString optionalText(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("(none)"));
}
// Joins the key's identity, a space and the modifier labels without separators, as in
// "physical:458796 ⌃⇧". Scope and identifier are left out, so a comparison through this text does
// not notice a change in them.
QString shortcut(const HotkeyCombination& hotkey)
{
    return keyboardKeyIdentity(hotkey.key) + QLatin1Char(' ') + hotKeyModifierLabels(hotkey).join(QString());
}

// One row per setting of the table: a setting added without a row here fails
// everySettingHasARoundTripRow.
std::map<QString, Probe> probes()
{
    using S = UserSettings;
    // 0x0007003a is 458810 in decimal, so this shortcut's text differs from the default's, which
    // has 458796.
    const auto hotkey = HotkeyCombination::create(KeyIdentity::physical(0x00070000 | 0x3a),
                                                  QList<ModifierKey>{ModifierKey::meta, ModifierKey::alt});
    // The map keys must be spelled as in settingsTable(). A value equal to the field's default
    // would fail the round-trip test, which demands a visible change.
    return {
        {"global_hotkey", probe(&S::globalHotkey, hotkey, shortcut)},
        {"ai_mode", probe(&S::aiMode, AiMode::gateway, aiModeName)},
        {"llm_provider", probe(&S::llmProvider, LlmProvider::anthropic, llmProviderName)},
        {"llm_model", probe(&S::llmModel, std::optional(QStringLiteral("claude-x")), optionalText)},
        {"ollama_model", probe(&S::ollamaModel, QStringLiteral("mistral"), text)},
        {"ollama_base_url", probe(&S::ollamaBaseUrl, QStringLiteral("http://10.0.0.2:11434"), text)},
        {"whisper_mode", probe(&S::whisperMode, WhisperMode::local, whisperModeName)},
        {"whisper_model", probe(&S::whisperModel, SpeechModel::named(QStringLiteral("small.en")), modelName)},
        {"language", probe(&S::language, QStringLiteral("de"), text)},
        {"output_language", probe(&S::outputLanguage, QStringLiteral("en"), text)},
        {"auto_paste", probe(&S::autoPaste, false, flag)},
        {"refine_to_ai_prompt", probe(&S::refineToAiPrompt, true, flag)},
        {"mic_sensitivity", probe(&S::micSensitivity, 0.85, number)},
        {"launch_at_login", probe(&S::launchAtLogin, true, flag)},
        {"microphone_id", probe(&S::microphoneId, QStringLiteral("alsa_input.usb-mic"), text)},
    };
}

} // namespace

class TestSettingsService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshInstallationReadsTheDefaults()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        // Both services share one store and differ in the model handed to them. The first load
        // must not save its ".en" default, or the second service would read it instead of its own.
        SharedPreferencesSettingsService english(preferences, SpeechModel::named(QStringLiteral("large-v3-turbo.en")));
        SharedPreferencesSettingsService other(preferences);
        QCOMPARE(awaitResult(english.loadSettings()).whisperModel.name(), QStringLiteral("large-v3-turbo.en"));
        const UserSettings values = awaitResult(other.loadSettings());
        QCOMPARE(values.whisperModel.name(), QStringLiteral("large-v3-turbo"));
        QCOMPARE(values.aiMode, AiMode::direct);
        QCOMPARE(values.llmProvider, LlmProvider::openAi);
        QCOMPARE(values.llmModel, std::nullopt);
        QCOMPARE(values.ollamaModel, QStringLiteral("llama3"));
        // The address is checked by its parts rather than as one text. QHostAddress parses numeric
        // addresses and looks up no names, so the host has to be a literal loopback address.
        const QUrl ollama(values.ollamaBaseUrl);
        QCOMPARE(ollama.scheme(), QStringLiteral("http"));
        QVERIFY(QHostAddress(ollama.host()).isLoopback());
        QCOMPARE(ollama.port(), 11434);
        QCOMPARE(values.whisperMode, WhisperMode::autoFallback);
        QCOMPARE(values.language, QStringLiteral("auto"));
        QCOMPARE(values.outputLanguage, QStringLiteral("auto"));
        QCOMPARE(values.autoPaste, true);
        QCOMPARE(values.refineToAiPrompt, false);
        QCOMPARE(values.micSensitivity, 0.5);
        QCOMPARE(values.launchAtLogin, false);
        QCOMPARE(values.microphoneId, QString());
        QCOMPARE(awaitResult(other.getApiKey()), QString());
        QVERIFY(hotKeysEqual(values.globalHotkey, defaultGlobalHotKey()));
        // Defaults are filled in while reading, so a load leaves the store untouched.
        QCOMPARE(preferences->writes, 0);
    }

    // Qt Test calls this first and then runs the test of the same name once per row. Usable values
    // such as "gateway" stand beside the unusable ones, to show that the fallback is not simply
    // the answer to everything.
    void storedValuesThatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reads");
        // Names are matched with their case: "Gateway" falls back to direct, while "gateway" in
        // the next row is accepted.
        QTest::newRow("ai mode, wrong case") << "ai_mode" << QVariant("Gateway") << "direct";
        QTest::newRow("ai mode, gateway") << "ai_mode" << QVariant("gateway") << "gateway";
        QTest::newRow("ai mode, a boolean") << "ai_mode" << QVariant(true) << "direct";
        QTest::newRow("provider, unknown") << "llm_provider" << QVariant("mistral") << "openAi";
        QTest::newRow("provider, ollama") << "llm_provider" << QVariant("ollama") << "ollama";
        QTest::newRow("whisper mode, auto") << "whisper_mode" << QVariant("auto") << "autoFallback";
        QTest::newRow("whisper mode, cloud") << "whisper_mode" << QVariant("cloud") << "cloud";
        // This row and the next three cover an empty text, JSON of the wrong shape, text that is
        // not JSON and a value of the wrong type; all read as the default shortcut.
        QTest::newRow("hotkey, empty") << "global_hotkey" << QVariant("") << "physical:458796 ⌃⇧";
        QTest::newRow("hotkey, list") << "global_hotkey" << QVariant("[]") << "physical:458796 ⌃⇧";
        QTest::newRow("hotkey, not JSON") << "global_hotkey" << QVariant("ctrl+space") << "physical:458796 ⌃⇧";
        QTest::newRow("hotkey, a number") << "global_hotkey" << QVariant(3.0) << "physical:458796 ⌃⇧";
        QTest::newRow("sensitivity, text") << "mic_sensitivity" << QVariant("high") << "0.5";
        // The stored type must match. QVariant itself would convert the text "false" to a boolean
        // false, so reading true shows that the text was rejected and the default kept.
        QTest::newRow("auto paste, text") << "auto_paste" << QVariant("false") << "true";
        // The number is not turned into the text "2"; the field reads as its empty default.
        QTest::newRow("microphone, a number") << "microphone_id" << QVariant(2.0) << "";
        // Model names are open-ended: an unknown one is kept as stored, unlike an unknown
        // provider, which falls back to openAi.
        QTest::newRow("whisper model, unlisted") << "whisper_model" << QVariant("my-model") << "my-model";
        QTest::newRow("model, a number") << "llm_model" << QVariant(4.0) << "(none)";
    }
    void storedValuesThatCannotBeUsed()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, reads);
        auto preferences = std::make_shared<MemoryPreferences>();
        // Goes into the map directly, past the setters. This allows a value of the wrong type and
        // leaves the write count at zero for the check at the end.
        preferences->values.insert(key, stored);
        SharedPreferencesSettingsService service(preferences);
        QCOMPARE(probes().at(key).read(awaitResult(service.loadSettings())), reads);
        // Reading never rewrites what is stored.
        QCOMPARE(preferences->values.value(key), stored);
        QCOMPARE(preferences->writes, 0);
    }

    // Compares the two sets in both directions. The loop finds table keys without a probe and
    // duplicates; the equal sizes at the end then rule out a probe whose key is not in the table.
    void everySettingHasARoundTripRow()
    {
        std::set<QString> keys;
        for (const SettingRow& row : settingsTable()) {
            QVERIFY2(probes().count(row.key), qPrintable(row.key + QStringLiteral(" has no row in probes()")));
            QVERIFY2(keys.insert(row.key).second, qPrintable(row.key + QStringLiteral(" is in the table twice")));
        }
        QCOMPARE(keys.size(), probes().size());
    }

    // Rows come from the table, so a new setting is tested without touching this function. If it
    // has no probe, at() throws in the test below.
    void everySettingRoundTripsThroughTheStoreFile_data()
    {
        QTest::addColumn<QString>("key");
        for (const SettingRow& row : settingsTable())
            QTest::newRow(qPrintable(row.key)) << row.key;
    }
    void everySettingRoundTripsThroughTheStoreFile()
    {
        QFETCH(QString, key);
        // Kept in a local because probe below is a reference into this map.
        const std::map<QString, Probe> all = probes();
        const Probe& probe = all.at(key);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const QString fresh = probe.read(UserSettings());
        {
            // The inner block ends before the file is opened again, so the second service has to
            // get the value from disk and not from the first one's memory.
            SharedPreferencesSettingsService service(JsonFilePreferences::open(path));
            awaitResult(probe.store(service));
        }
        SharedPreferencesSettingsService service(JsonFilePreferences::open(path));
        const UserSettings values = awaitResult(service.loadSettings());
        // Without a difference from the default, a setting that was never saved would pass
        // unnoticed.
        QVERIFY(probe.read(values) != fresh);
        // Only this setting is in the file; every other one still reads as its default.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().keys(), QStringList{key});
        for (const auto& [other, otherProbe] : all) {
            if (other != key)
                QCOMPARE(otherProbe.read(values), otherProbe.read(UserSettings()));
        }
        // Stored again after the reload, it reads the same.
        awaitResult(probe.store(service));
        QCOMPARE(probe.read(awaitResult(service.loadSettings())), probe.read(values));
    }

    void enumerationsAreStoredByNameAndAnAbsentModelRemovesItsKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto preferences = JsonFilePreferences::open(path);
        SharedPreferencesSettingsService service(preferences);
        awaitResult(storeSetting(service, &UserSettings::llmProvider, LlmProvider::anthropic));
        // The name is stored rather than a number, so the order of the enumerators does not matter
        // to existing files.
        QCOMPARE(preferences->getString(QStringLiteral("llm_provider")), std::optional(QStringLiteral("anthropic")));

        // Stored first so that the key exists and the next line has something to remove.
        awaitResult(storeSetting(service, &UserSettings::llmModel, QStringLiteral("claude-x")));
        awaitResult(storeSetting(service, &UserSettings::llmModel, std::nullopt));
        QCOMPARE(awaitResult(service.loadSettings()).llmModel, std::nullopt);
        // Opens the file anew, which shows that the removal reached the disk and not just the open
        // store.
        QVERIFY(!JsonFilePreferences::open(path)->containsKey(QStringLiteral("llm_model")));

        // The API key's legacy place, in the clear, for installations without a vault.
        awaitResult(service.setApiKey(QStringLiteral("legacy-place")));
        // A separate service on a freshly opened store reads the key, so it must be in the file
        // once setApiKey() has finished.
        QCOMPARE(awaitResult(SharedPreferencesSettingsService(JsonFilePreferences::open(path)).getApiKey()),
                 QStringLiteral("legacy-place"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settings_service.moc"
