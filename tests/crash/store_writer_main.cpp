// Writes settings, the API key and history entries in a loop, round after round, until it is
// killed. Before a round it prints "begin N", after it "done N" (flushed), so the test that kills
// it knows which values may be on disk.
//
//   store_writer <folder> <vault key in hex> <first round>
#include "core/services/json_file_preferences.h"
#include "core/services/secure_storage_service.h"
#include "fakes/store_fakes.h"
#include "features/history/transcription_history_repository.h"
#include "features/settings/shared_preferences_settings_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<void> writeForever(QString folder, QByteArray key, int round)
{
    auto paths = std::make_shared<FolderPlatformPaths>(folder);
    auto preferences = JsonFilePreferences::open(paths->preferencesFile());
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->key = key;
    SecureStorageService vault(paths, secrets);
    co_await vault.initialize(preferences);
    SharedPreferencesSettingsService settings(preferences);
    TranscriptionHistoryRepository history(preferences);
    co_await history.load();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;; ++round) {
        std::printf("begin %d\n", round);
        std::fflush(stdout);
        co_await storeSetting(settings, &UserSettings::ollamaModel, QStringLiteral("model-%1").arg(round));
        co_await storeSetting(settings, &UserSettings::micSensitivity, round / 1000.0);
        co_await vault.setApiKey(QStringLiteral("key-%1").arg(round));
        co_await history.addCompletedTranscription(QStringLiteral("refined %1").arg(round),
                                                   QStringLiteral("speech %1 with a few more words").arg(round));
        std::printf("done %d\n", round);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray key = QByteArray::fromHex(argv[2]);
    const int first = QByteArray(argv[3]).toInt();
    QTimer::singleShot(0, [=] {
        [](QString f, QByteArray k, int r) -> QCoro::Task<void> {
            try {
                co_await writeForever(f, k, r);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "store_writer: %s\n", error.what());
                QCoreApplication::exit(1);
            }
        }(folder, key, first);
    });
    return app.exec();
}
