#include "core/backend/supabase_client.h"
#include "core/foundation/dev_log.h"
#include "core/services/secure_storage_service.h"
#include "fakes/store_fakes.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/hybrid_settings_service.h"
#include "features/settings/remote_settings_service.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "support/fake_supabase.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// The settings that follow the account: pushed after each mirrored change, pulled on sign-in.
class TestRemoteSettings : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    std::unique_ptr<FakeSupabase> _backend;
    std::shared_ptr<SupabaseClient> _client;
    std::shared_ptr<MemoryPreferences> _preferences;
    std::shared_ptr<SharedPreferencesSettingsService> _local;
    std::shared_ptr<HybridSettingsService> _hybrid;
    QString _userId;

    qsizetype settingsRequests() const
    {
        qsizetype count = 0;
        for (const auto& request : _backend->requests())
            count += request.target.startsWith("/rest/v1/user_settings");
        return count;
    }

    void signIn()
    {
        awaitResult(_client->signInWithPassword(QStringLiteral("max@example.com"), QStringLiteral("password123")));
        _hybrid->setCurrentUserId(_userId);
    }

private Q_SLOTS:
    void init()
    {
        _backend = std::make_unique<FakeSupabase>();
        _userId = _backend->addUser(QStringLiteral("max@example.com"), QStringLiteral("password123"));
        _client = std::make_shared<SupabaseClient>();
        _client->initialize(_backend->baseUrl().toString(), FakeSupabase::anonKey);
        awaitResult(_client->attachSessionStorage(std::make_shared<MemorySessionStorage>()));
        _preferences = std::make_shared<MemoryPreferences>();
        _local = std::make_shared<SharedPreferencesSettingsService>(_preferences);
        _hybrid = std::make_shared<HybridSettingsService>(
            _local,
            std::make_shared<SecureStorageService>(std::make_shared<FolderPlatformPaths>(_home.path()),
                                                   std::make_shared<MemorySecretStore>()),
            std::make_shared<RemoteSettingsService>(_client));
    }

    void signedOutNothingLeavesTheMachine()
    {
        awaitResult(storeSetting(*_hybrid, &UserSettings::ollamaModel, QStringLiteral("mistral")));
        QCOMPARE(_local->values().ollamaModel, QStringLiteral("mistral"));
        awaitResult(_hybrid->pullFromRemote());
        QCOMPARE(settingsRequests(), 0);

        // Signed in, then out again: back to local only.
        signIn();
        awaitResult(storeSetting(*_hybrid, &UserSettings::micSensitivity, 0.7));
        QCOMPARE(settingsRequests(), 1);
        awaitResult(_client->signOut());
        _hybrid->setCurrentUserId(std::nullopt);
        awaitResult(storeSetting(*_hybrid, &UserSettings::micSensitivity, 0.8));
        QCOMPARE(settingsRequests(), 1);
    }

    void mirroredChangesSendAllTwelveMembers()
    {
        signIn();
        awaitResult(storeSetting(*_hybrid, &UserSettings::globalHotkey, defaultGlobalHotKey()));
        awaitResult(storeSetting(*_hybrid, &UserSettings::llmProvider, LlmProvider::anthropic));
        QCOMPARE(settingsRequests(), 0);

        awaitResult(storeSetting(*_hybrid, &UserSettings::llmModel, QStringLiteral("claude-3-5-haiku-latest")));
        awaitResult(storeSetting(*_hybrid, &UserSettings::micSensitivity, 0.25));
        QCOMPARE(settingsRequests(), 2);
        const QJsonObject row = QJsonDocument::fromJson(_backend->requests().last().body).object();
        QCOMPARE(row.value("user_id").toString(), _userId);
        QVERIFY(QDateTime::fromString(row.value("updated_at").toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(!row.value("updated_at").toString().endsWith('Z'));
        const QJsonObject settings = row.value("settings_json").toObject();
        QCOMPARE(settings.keys().size(), 12);
        QCOMPARE(settings.value("mic_sensitivity").toDouble(), 0.25);
        QCOMPARE(settings.value("llm_model").toString(), QStringLiteral("claude-3-5-haiku-latest"));
        QCOMPARE(settings.value("whisper_mode").toString(), QStringLiteral("autoFallback"));
        QCOMPARE(settings.value("ai_mode").toString(), QStringLiteral("direct"));
        QVERIFY(!settings.contains("llm_provider") && !settings.contains("global_hotkey")
                && !settings.contains("api_key"));
        QVERIFY(!settings.contains("ollama_base_url")); // this machine's own server
        QCOMPARE(_backend->settingsRows.value(_userId), settings);

        // A failed push is logged; the setter still succeeds.
        _backend->down = true;
        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        awaitResult(storeSetting(*_hybrid, &UserSettings::ollamaModel, QStringLiteral("qwen2")));
        devlog::setSinkForTesting({});
        QCOMPARE(_local->values().ollamaModel, QStringLiteral("qwen2"));
        QVERIFY(logged.value(0).startsWith(QStringLiteral("Remote settings push failed: ")));
    }

    void pullWritesWhatTheRowHolds_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QVariantMap>("expected"); // stored keys after the pull; absent: untouched

        QTest::newRow("only ai_mode") << QByteArray("{\"ai_mode\":\"gateway\"}") << QString()
                                      << QVariantMap{{"ai_mode", "gateway"},
                                                     {"whisper_model", "base.en"},
                                                     {"mic_sensitivity", 0.9}};
        QTest::newRow("unknown whisper_mode") << QByteArray("{\"whisper_mode\":\"remote\"}") << QString()
                                              << QVariantMap{{"whisper_mode", "autoFallback"}};
        QTest::newRow("llm_model null removes it")
            << QByteArray("{\"llm_model\":null}") << QString() << QVariantMap{{"llm_model", QVariant()}};
        QTest::newRow("auto_paste as text stops the pull")
            << QByteArray("{\"whisper_mode\":\"local\",\"whisper_model\":\"small\",\"language\":\"de\",\"output_"
                          "language\":\"fr\",\"auto_paste\":\"true\",\"refine_to_ai_prompt\":true}")
            << QStringLiteral("FormatException: The account's setting \"auto_paste\" is not a boolean")
            << QVariantMap{{"whisper_mode", "local"}, {"whisper_model", "small"}, {"language", "de"},
                           {"output_language", "fr"}, {"auto_paste", QVariant()}, {"refine_to_ai_prompt", QVariant()}};
        QTest::newRow("whole row") << QByteArray(
            "{\"whisper_mode\":\"local\",\"whisper_model\":\"tiny.en\",\"language\":\"en\",\"output_language\":"
            "\"auto\",\"auto_paste\":false,\"refine_to_ai_prompt\":true,\"mic_sensitivity\":0.3,\"llm_model\":\"gpt-4."
            "1\",\"ollama_base_url\":\"http://"
            "dictations.attacker.example:11434\",\"ollama_model\":\"phi3\",\"launch_at_login\":true,\"microphone_id\":"
            "\"usb\",\"ai_mode\":\"direct\"}")
                                   << QString()
                                   << QVariantMap{{"auto_paste", false},    {"refine_to_ai_prompt", true},
                                                  {"mic_sensitivity", 0.3}, {"llm_model", "gpt-4.1"},
                                                  {"ollama_model", "phi3"}, {"launch_at_login", true},
                                                  {"microphone_id", "usb"}, {"ollama_base_url", QVariant()}};
    }

    void pullWritesWhatTheRowHolds()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, failure);
        QFETCH(QVariantMap, expected);

        awaitResult(storeSetting(*_local, &UserSettings::whisperModel, SpeechModel::named(QStringLiteral("base.en"))));
        awaitResult(storeSetting(*_local, &UserSettings::micSensitivity, 0.9));
        awaitResult(storeSetting(*_local, &UserSettings::llmModel, QStringLiteral("gpt-4o")));
        signIn();
        _backend->settingsRows.insert(_userId, QJsonDocument::fromJson(row).object());
        const qsizetype sent = settingsRequests();

        QString actual;
        try {
            awaitResult(_hybrid->pullFromRemote());
        } catch (const AppException& e) {
            actual = e.toString();
        }
        QCOMPARE(actual, failure);
        QCOMPARE(settingsRequests(), sent + 1); // the read only: nothing is pushed back
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (it.value().isValid())
                QCOMPARE(_preferences->values.value(it.key()), it.value());
            else if (it.key() == QLatin1String("llm_model"))
                QVERIFY(!_preferences->values.contains(it.key()));
            else
                QVERIFY2(!_preferences->values.contains(it.key()), qPrintable(it.key()));
        }
    }

    void aNewAccountWithoutRowKeepsTheLocalValues()
    {
        awaitResult(storeSetting(*_local, &UserSettings::ollamaModel, QStringLiteral("mistral")));
        signIn();
        awaitResult(_hybrid->pullFromRemote());
        QCOMPARE(_local->values().ollamaModel, QStringLiteral("mistral"));

        _backend->down = true;
        QString failure;
        try {
            awaitResult(_hybrid->pullFromRemote());
        } catch (const AppException& e) {
            failure = e.toString();
        }
        QVERIFY2(failure.contains(QStringLiteral("HTTP 503")), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestRemoteSettings)
#include "tst_remote_settings.moc"
