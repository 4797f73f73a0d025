// The voice-activity model is fetched next to the speech models after a warm-up; a failed fetch
// leaves nothing behind and never fails.

#include "features/transcription/voice_activity_model_fetcher.h"
#include "support/loopback_http_server.h"
#include "support/real_model.h"
#include "support/wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns empty bytes when the file can't be opened, so a missing model fails a comparison with
// the published bytes instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Serves the published model, or a spoiled form of it, from a loopback server and looks at what
// ensure() leaves on disk. The published bytes are loaded once and only read afterwards.
class TestVoiceActivityModel : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _folder;
    QByteArray _published;

    // Every call builds a new fetcher over the same models folder, so what an earlier one knew can
    // reach it only through the disk. The reported free space is fixed at 2^40 bytes, which keeps
    // the real disk out of the result.
    VoiceActivityModelFetcher fetcher(const QUrl& repository) const
    {
        WhisperModelDownloader::Options options;
        options.modelDirectory = _folder.filePath(QStringLiteral("models"));
        options.freeSpace = [](const QString&) { return std::optional<qint64>(qint64(1) << 40); };
        return VoiceActivityModelFetcher(options, repository);
    }

private Q_SLOTS:
    // A skip here skips all tests of the class, since each needs the real bytes to serve or to
    // compare with.
    void initTestCase()
    {
        _published = readAll(real_model::voiceActivityModel());
        if (_published.isEmpty())
            QSKIP("the voice-activity model is missing from the shared fixtures");
        // The pin is the published file's.
        QCOMPARE(qint64(_published.size()), VoiceActivityModelFetcher::publishedFile().bytes);
        QCOMPARE(QCryptographicHash::hash(_published, QCryptographicHash::Sha256).toHex(),
                 VoiceActivityModelFetcher::publishedFile().sha256);
    }

    // Runs before each test and each data row. Without it a model fetched by one test would
    // satisfy ensure() in the next, and the request counts would be off.
    void init() { QDir(_folder.filePath(QStringLiteral("models"))).removeRecursively(); }

    void fetchedOnceBesideTheSpeechModels()
    {
        LoopbackHttpServer server([this](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.body = _published;
            return response;
        });
        VoiceActivityModelFetcher models = fetcher(QUrl(server.baseUrl().toString() + QStringLiteral("/vad")));
        awaitResult(models.ensure());
        QCOMPARE(models.modelPath(), _folder.filePath(QStringLiteral("models/ggml-silero-v6.2.0.bin")));
        QCOMPARE(readAll(models.modelPath()), _published);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/vad/ggml-silero-v6.2.0.bin"));

        // There: no second request.
        awaitResult(models.ensure());
        QCOMPARE(server.requests().size(), 1);

        // A file of the same size that is not the published one (damaged, or put there by
        // someone else) is replaced.
        QByteArray damaged = _published;
        // Flipping one bit keeps the size, so only a look at the contents can tell this file from
        // the published one. The copy detaches on this write and _published stays intact.
        damaged[1000] ^= 0x01;
        QFile file(models.modelPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(damaged) == damaged.size());
        // Closing flushes the buffered bytes, so ensure() meets the whole damaged file.
        file.close();
        awaitResult(models.ensure());
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(readAll(models.modelPath()), _published);
    }

    void aFailedFetchLeavesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("damage"); // a byte flipped at this offset; -1: none
        QTest::addColumn<int>("cut"); // bytes left off the end
        // The damage stays at -1 here: offset 1000 would lie outside the nine bytes of "Not
        // Found".
        QTest::newRow("not in the repository") << 404 << -1 << 0;
        QTest::newRow("another file of the same size") << 200 << 1000 << 0;
        QTest::newRow("a shorter file") << 200 << -1 << 100;
    }

    void aFailedFetchLeavesNothing()
    {
        QFETCH(int, status);
        QFETCH(int, damage);
        QFETCH(int, cut);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.status = status;
            response.body = status == 200 ? _published.left(_published.size() - cut) : QByteArray("Not Found");
            if (damage >= 0)
                response.body[damage] = char(response.body[damage] ^ 0x5a);
            return response;
        });
        VoiceActivityModelFetcher models = fetcher(server.baseUrl());
        awaitResult(models.ensure()); // never fails
        // One request exactly: a failed fetch is not tried again within the same ensure().
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!QFileInfo::exists(models.modelPath()));
        // Looks at the whole folder, since a partial download could lie under another name than
        // the model's.
        QCOMPARE(QDir(_folder.filePath(QStringLiteral("models"))).entryList(QDir::Files), QStringList());
    }

    void noRepositoryNoRequest()
    {
        // An empty URL means there is nowhere to fetch from; ensure() still has to finish.
        VoiceActivityModelFetcher models = fetcher(QUrl());
        awaitResult(models.ensure());
        QVERIFY(!QFileInfo::exists(models.modelPath()));
    }
};

QTEST_GUILESS_MAIN(TestVoiceActivityModel)
#include "tst_voice_activity_model.moc"
