#include "support/wait_for.h"

#include "core/services/json_file_preferences.h"
#include "fakes/store_fakes.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/shared_preferences_settings_service.h"

#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestSettingsService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshInstallationReadsTheDefaults()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        SharedPreferencesSettingsService english(preferences, QStringLiteral("large-v3-turbo.en"));
        SharedPreferencesSettingsService other(preferences);
        QCOMPARE(awaitResult(english.getWhisperModel()), QStringLiteral("large-v3-turbo.en"));
        QCOMPARE(awaitResult(other.getWhisperModel()), QStringLiteral("large-v3-turbo"));
        QCOMPARE(awaitResult(other.getAiMode()), AiMode::direct);
        QCOMPARE(awaitResult(other.getLlmProvider()), LlmProvider::openAi);
        QCOMPARE(awaitResult(other.getLlmModel()), std::nullopt);
        QCOMPARE(awaitResult(other.getOllamaModel()), QStringLiteral("llama3"));
        const QUrl ollama(awaitResult(other.getOllamaBaseUrl()));
        QCOMPARE(ollama.scheme(), QStringLiteral("http"));
        QVERIFY(QHostAddress(ollama.host()).isLoopback());
        QCOMPARE(ollama.port(), 11434);
        QCOMPARE(awaitResult(other.getWhisperMode()), WhisperMode::autoFallback);
        QCOMPARE(awaitResult(other.getLanguage()), QStringLiteral("auto"));
        QCOMPARE(awaitResult(other.getOutputLanguage()), QStringLiteral("auto"));
        QCOMPARE(awaitResult(other.getAutoPaste()), true);
        QCOMPARE(awaitResult(other.getRefineToAiPrompt()), false);
        QCOMPARE(awaitResult(other.getMicSensitivity()), 0.5);
        QCOMPARE(awaitResult(other.getLaunchAtLogin()), false);
        QCOMPARE(awaitResult(other.getMicrophoneId()), QString());
        QCOMPARE(awaitResult(other.getApiKey()), QString());
        QVERIFY(hotKeysEqual(awaitResult(other.getGlobalHotkey()), defaultGlobalHotKey()));
        QCOMPARE(preferences->writes, 0);
    }

    void storedValuesThatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reads");
        QTest::newRow("ai mode, wrong case") << "ai_mode" << QVariant("Gateway") << "direct";
        QTest::newRow("ai mode, gateway") << "ai_mode" << QVariant("gateway") << "gateway";
        QTest::newRow("ai mode, a boolean") << "ai_mode" << QVariant(true) << "direct";
        QTest::newRow("provider, unknown") << "llm_provider" << QVariant("mistral") << "openAi";
        QTest::newRow("provider, ollama") << "llm_provider" << QVariant("ollama") << "ollama";
        QTest::newRow("whisper mode, auto") << "whisper_mode" << QVariant("auto") << "autoFallback";
        QTest::newRow("whisper mode, cloud") << "whisper_mode" << QVariant("cloud") << "cloud";
        QTest::newRow("hotkey, empty") << "global_hotkey" << QVariant("") << "physical:458796 ⌃⇧";
        QTest::newRow("hotkey, list") << "global_hotkey" << QVariant("[]") << "physical:458796 ⌃⇧";
        QTest::newRow("hotkey, not JSON") << "global_hotkey" << QVariant("ctrl+space") << "physical:458796 ⌃⇧";
        QTest::newRow("hotkey, a number") << "global_hotkey" << QVariant(3.0) << "physical:458796 ⌃⇧";
        QTest::newRow("sensitivity, text") << "mic_sensitivity" << QVariant("high") << "0.5";
        QTest::newRow("auto paste, text") << "auto_paste" << QVariant("false") << "true";
        QTest::newRow("microphone, a number") << "microphone_id" << QVariant(2.0) << "";
        QTest::newRow("whisper model, unlisted") << "whisper_model" << QVariant("my-model") << "my-model";
    }
    void storedValuesThatCannotBeUsed()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, reads);
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(key, stored);
        SharedPreferencesSettingsService service(preferences);
        QString read;
        if (key == "ai_mode")
            read = aiModeName(awaitResult(service.getAiMode()));
        else if (key == "llm_provider")
            read = llmProviderName(awaitResult(service.getLlmProvider()));
        else if (key == "whisper_mode")
            read = whisperModeName(awaitResult(service.getWhisperMode()));
        else if (key == "global_hotkey") {
            const HotkeyCombination hotkey = awaitResult(service.getGlobalHotkey());
            read = _keyboardKeyIdentity(hotkey.key) + " " + hotKeyModifierLabels(hotkey).join("");
        } else if (key == "mic_sensitivity")
            read = QString::number(awaitResult(service.getMicSensitivity()));
        else if (key == "auto_paste")
            read = awaitResult(service.getAutoPaste()) ? "true" : "false";
        else if (key == "microphone_id")
            read = awaitResult(service.getMicrophoneId());
        else if (key == "whisper_model")
            read = awaitResult(service.getWhisperModel());
        QCOMPARE(read, reads);
        // Reading never rewrites what is stored.
        QCOMPARE(preferences->values.value(key), stored);
        QCOMPARE(preferences->writes, 0);
    }

    void everyFieldRoundTripsThroughTheStoreFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const auto hotkey = HotkeyCombination::create(KeyIdentity::physical(0x00070000 | 0x3a),
                                                      QList<ModifierKey>{ModifierKey::meta, ModifierKey::alt});
        {
            SharedPreferencesSettingsService service(JsonFilePreferences::open(path));
            awaitResult(service.setGlobalHotkey(hotkey));
            awaitResult(service.setAiMode(AiMode::gateway));
            awaitResult(service.setLlmProvider(LlmProvider::anthropic));
            awaitResult(service.setLlmModel(QStringLiteral("claude-x")));
            awaitResult(service.setOllamaModel(QStringLiteral("mistral")));
            awaitResult(service.setOllamaBaseUrl(QStringLiteral("http://10.0.0.2:11434")));
            awaitResult(service.setWhisperMode(WhisperMode::local));
            awaitResult(service.setWhisperModel(QStringLiteral("small.en")));
            awaitResult(service.setLanguage(QStringLiteral("de")));
            awaitResult(service.setOutputLanguage(QStringLiteral("en")));
            awaitResult(service.setAutoPaste(false));
            awaitResult(service.setRefineToAiPrompt(true));
            awaitResult(service.setMicSensitivity(0.85));
            awaitResult(service.setLaunchAtLogin(true));
            awaitResult(service.setMicrophoneId(QStringLiteral("alsa_input.usb-mic")));
            awaitResult(service.setApiKey(QStringLiteral("legacy-place")));
        }
        auto preferences = JsonFilePreferences::open(path);
        SharedPreferencesSettingsService service(preferences);
        QVERIFY(hotKeysEqual(awaitResult(service.getGlobalHotkey()), hotkey));
        QCOMPARE(awaitResult(service.getAiMode()), AiMode::gateway);
        QCOMPARE(awaitResult(service.getLlmProvider()), LlmProvider::anthropic);
        QCOMPARE(awaitResult(service.getLlmModel()), std::optional(QStringLiteral("claude-x")));
        QCOMPARE(awaitResult(service.getOllamaModel()), QStringLiteral("mistral"));
        QCOMPARE(awaitResult(service.getOllamaBaseUrl()), QStringLiteral("http://10.0.0.2:11434"));
        QCOMPARE(awaitResult(service.getWhisperMode()), WhisperMode::local);
        QCOMPARE(awaitResult(service.getWhisperModel()), QStringLiteral("small.en"));
        QCOMPARE(awaitResult(service.getLanguage()), QStringLiteral("de"));
        QCOMPARE(awaitResult(service.getOutputLanguage()), QStringLiteral("en"));
        QCOMPARE(awaitResult(service.getAutoPaste()), false);
        QCOMPARE(awaitResult(service.getRefineToAiPrompt()), true);
        QCOMPARE(awaitResult(service.getMicSensitivity()), 0.85);
        QCOMPARE(awaitResult(service.getLaunchAtLogin()), true);
        QCOMPARE(awaitResult(service.getMicrophoneId()), QStringLiteral("alsa_input.usb-mic"));
        QCOMPARE(awaitResult(service.getApiKey()), QStringLiteral("legacy-place"));
        // Enumerations are stored by name.
        QCOMPARE(preferences->getString(QStringLiteral("llm_provider")), std::optional(QStringLiteral("anthropic")));

        // No model: the key goes.
        awaitResult(service.setLlmModel(std::nullopt));
        QCOMPARE(awaitResult(service.getLlmModel()), std::nullopt);
        QVERIFY(!JsonFilePreferences::open(path)->containsKey(QStringLiteral("llm_model")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settings_service.moc"
