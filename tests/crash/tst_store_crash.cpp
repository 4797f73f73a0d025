#include "support/wait_for.h"

#include "core/services/json_file_preferences.h"
#include "core/services/secure_storage_service.h"
#include "fakes/store_fakes.h"
#include "features/history/transcription_history_repository.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The round a value was written in; 0 for a value never written, -1 for one that is damaged.
int roundOf(const std::optional<QString>& value, const QString& prefix)
{
    if (!value)
        return 0;
    bool ok = false;
    const int round = value->mid(prefix.size()).toInt(&ok);
    return value->startsWith(prefix) && ok ? round : -1;
}

// What one writer run may have left in a store: the value from before the run while no round
// of the run has finished, else the value of a round between the last finished and the last
// begun one.
bool allowed(int round, int before, int first, int done, int begun)
{
    if (done < first && round == before)
        return true;
    return begun >= first && round >= std::max(done, first) && round <= begun;
}

} // namespace

class TestStoreCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyStoreSurvivesKillsAtRandomMoments()
    {
        QTemporaryDir dir;
        const QByteArray key(32, '\x42');
        auto paths = std::make_shared<FolderPlatformPaths>(dir.path());
        auto* random = QRandomGenerator::global();
        const int kills = qEnvironmentVariableIntValue("ONDRELIS_CRASH_KILLS") > 0
                              ? qEnvironmentVariableIntValue("ONDRELIS_CRASH_KILLS")
                              : 200;

        int model = 0;
        int sensitivity = 0;
        int apiKey = 0;
        QList<int> history; // rounds of the entries, oldest first
        int first = 1;
        int killedMidRound = 0;

        for (int kill = 0; kill < kills; ++kill) {
            QProcess writer;
            writer.start(QStringLiteral(ONDRELIS_STORE_WRITER),
                         {dir.path(), QString::fromLatin1(key.toHex()), QString::number(first)});
            QVERIFY(writer.waitForStarted());
            QVERIFY2(writer.waitForReadyRead(20000), "the writer did not start");
            QTest::qSleep(int(random->bounded(0, 40)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            const QString out = QString::fromLatin1(writer.readAllStandardOutput());
            QVERIFY2(out.startsWith(QLatin1String("ready")), qPrintable(out + writer.readAllStandardError()));
            int begun = first - 1;
            int done = first - 1;
            for (const auto& match : QRegularExpression(QStringLiteral("(begin|done) (\\d+)")).globalMatch(out))
                (match.captured(1) == QLatin1String("begin") ? begun : done) = match.captured(2).toInt();
            if (begun > done)
                ++killedMidRound;

            // Every store opens, nothing was set aside as damaged, and each value is old or new.
            auto preferences = JsonFilePreferences::open(paths->preferencesFile());
            QVERIFY2(QDir(QFileInfo(paths->preferencesFile()).absolutePath())
                         .entryList({QStringLiteral("*.damaged-*")})
                         .isEmpty(),
                     "the preferences file was damaged");
            auto secrets = std::make_shared<MemorySecretStore>();
            secrets->key = key;
            SecureStorageService vault(paths, secrets);
            awaitResult(vault.initialize(preferences));
            TranscriptionHistoryRepository repository(preferences);
            awaitResult(repository.load());

            const int newModel =
                roundOf(preferences->getString(QStringLiteral("ollama_model")), QStringLiteral("model-"));
            const int newSensitivity =
                qRound(preferences->getDouble(QStringLiteral("mic_sensitivity")).value_or(0) * 1000);
            const QString storedKey = awaitResult(vault.getApiKey());
            const int newApiKey = storedKey.isEmpty() ? 0 : roundOf(storedKey, QStringLiteral("key-"));
            QList<int> newHistory;
            for (const auto& entry : repository.entries())
                newHistory.prepend(roundOf(entry.refined, QStringLiteral("refined ")));
            const int newHistoryTop = newHistory.isEmpty() ? 0 : newHistory.last();

            const QString state = QStringLiteral("kill %1: rounds %2 to %3 begun, %4 done; model %5, sensitivity %6, "
                                                 "key %7, history top %8 (%9 entries)")
                                      .arg(kill)
                                      .arg(first)
                                      .arg(begun)
                                      .arg(done)
                                      .arg(newModel)
                                      .arg(newSensitivity)
                                      .arg(newApiKey)
                                      .arg(newHistoryTop)
                                      .arg(newHistory.size());
            QVERIFY2(allowed(newModel, model, first, done, begun), qPrintable(state));
            QVERIFY2(allowed(newSensitivity, sensitivity, first, done, begun), qPrintable(state));
            QVERIFY2(allowed(newApiKey, apiKey, first, done, begun), qPrintable(state));
            QVERIFY2(allowed(newHistoryTop, history.isEmpty() ? 0 : history.last(), first, done, begun),
                     qPrintable(state));
            // The history is the old one plus this run's rounds, in order, none lost or doubled.
            QList<int> expected = history;
            for (int round = first; round <= newHistoryTop && newHistoryTop >= first; ++round)
                expected.append(round);
            QVERIFY2(newHistory == expected, qPrintable(state));

            model = newModel;
            sensitivity = newSensitivity;
            apiKey = newApiKey;
            history = newHistory;
            first = begun + 1;
        }
        qInfo("%d kills, %d of them in the middle of a round; %lld history entries at the end", kills, killedMidRound,
              qlonglong(history.size()));
        QVERIFY(killedMidRound > kills / 4);
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "tst_store_crash.moc"
