/*
 * Runs WhisperModelDownloader against an HTTP server on the loopback address and checks the files
 * it leaves, the progress it reports and the words of its failures. Repository answers as a model
 * host would and can be told to misbehave; a test sets its switches, builds the server from it,
 * then usually starts download() with a cancel check and a progress handler. Bytes arrive in a
 * .part file, are checked against a pinned size and SHA-256, and then take the model's place
 * beside a .verified file. init() empties the folder before each test and data row.
 */
#include "features/transcription/whisper_model_downloader.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// 3145741 bytes. Several tests expect this number, or 3145746 for five more, in the text of a
// failure, so a change here has to be carried over to them.
constexpr qint64 kModelBytes = 3 * 1024 * 1024 + 13;
const QByteArray kModelTarget = "/models/ggml-tiny.en.bin";

// Without the second term the pattern would repeat every 256 bytes; the division shifts it after
// each 251. byteAt(0) is 0 and byteAt(256) is (1792 + 1) % 256 = 1, so a block written 256 bytes
// off shows up.
char byteAt(qint64 index)
{
    return char((index * 7 + index / 251) % 256);
}

// Computes any stretch of the model, so a body or an expected file can start at any offset. It
// goes on past the model's end, which the tests for files that are too long use.
QByteArray modelBytes(qint64 from, qint64 count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        bytes[i] = byteAt(from + i);
    return bytes;
}

// A model repository on the loopback address, with the ways real ones misbehave.
struct Repository {
    // The defaults describe a well-behaved host. -1 switches a limit or position off, since 0
    // would be a valid one.
    bool honourRange = true;
    bool sendLength = true;
    qint64 dropAfter = -1; // close the connection after this many body bytes
    bool neverAnswer = false;
    bool redirect = false; // answer with a redirect to the file's real place first
    qint64 announcedWhole = -1; // a Content-Range total that differs from the file's size
    qint64 extraBytes = 0; // bytes served past the model's end
    qint64 damagedByte = -1; // a byte of the body that is not the model's
    qint64 stallAfter = -1; // send this many body bytes, then nothing while connected

    // Checks run in order: a redirect comes before the file name is looked at, then unknown files
    // get 404, then a range decides between 206, 416 and the whole body. The failure switches are
    // set before the range is read, so they hold for a 416 answer as well.
    Response operator()(const Request& request) const
    {
        Response response;
        // The redirected request comes back under /files/ and is then answered, so the client is
        // sent on once and not in a circle.
        if (redirect && !request.target.startsWith("/files/")) {
            response.status = 302;
            response.headers.append({"Location", "/files" + request.target});
            return response;
        }
        // Compared by the end of the path, which accepts a file with or without the /files prefix.
        // Any other model, such as base.en, is not found.
        if (!request.target.endsWith("/ggml-tiny.en.bin") && !request.target.endsWith("/ggml-small.bin")) {
            response.status = 404;
            response.body = "Entry not found";
            return response;
        }
        response.neverAnswer = neverAnswer;
        response.sendContentLength = sendLength;
        response.dropAfterBodyBytes = dropAfter;
        response.stallAfterBodyBytes = stallAfter;
        qint64 from = 0;
        const QByteArray range = request.header("range");
        if (honourRange && range.startsWith("bytes=") && range.endsWith('-')) {
            // For bytes=1000003- the length is 14, so 14 - 7 = 7 characters from position 6 give
            // 1000003.
            from = range.mid(6, range.size() - 7).toLongLong();
            // No byte is left from here on: the answer is 416, and its Content-Range names the
            // whole size instead of a range.
            if (from >= kModelBytes) {
                response.status = 416;
                response.headers.append({"Content-Range", "bytes */" + QByteArray::number(kModelBytes)});
                return response;
            }
            response.status = 206;
            const qint64 whole = announcedWhole >= 0 ? announcedWhole : kModelBytes;
            response.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                          + QByteArray::number(kModelBytes - 1) + '/'
                                                          + QByteArray::number(whole)});
        }
        // The body is what remains: from 1000003 on it is 3145741 - 1000003 = 2145738 bytes.
        response.bodyLength = kModelBytes + extraBytes - from;
        // May be called after operator() has returned, so it captures values and not the request
        // or this object. offset counts from the start of the body; adding from turns it into a
        // place in the model.
        response.generate = [from, damaged = damagedByte](qint64 offset, qint64 size) {
            QByteArray bytes = modelBytes(from + offset, size);
            // damagedByte is a place in the model, not in the body: 2000000 in an answer that
            // starts at 1500000 is body byte 500000. A value of -1 lies outside every piece. The
            // XOR flips one bit, so the byte is sure to differ.
            if (damaged >= from + offset && damaged < from + offset + size)
                bytes[damaged - from - offset] = char(bytes[damaged - from - offset] ^ 0x20);
            return bytes;
        };
        return response;
    }
};

// Collects the progress of one download; records[i] came atMs[i] milliseconds after construction.
// handler() captures this, so the object must stay in place until the download is over.
struct Reports {
    QList<WhisperModelDownloadProgress> records;
    QList<qint64> atMs;
    QElapsedTimer clock;

    Reports() { clock.start(); }

    WhisperModelDownloader::ProgressHandler handler()
    {
        return [this](const WhisperModelDownloadProgress& progress) {
            records.append(progress);
            atMs.append(clock.elapsed());
        };
    }
};

} // namespace

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<double>)

class TestModelDownload : public QObject {
    Q_OBJECT

    QTemporaryDir _folder;
    // downloader() copies this value into the options, so a test that changes it does so first;
    // later changes do not reach an existing downloader.
    std::optional<qint64> _freeSpace;

    WhisperModelDownloader downloader(const LoopbackHttpServer& server) const
    {
        WhisperModelDownloader::Options options;
        options.repository = server.baseUrl().resolved(QUrl(QStringLiteral("/models/")));
        options.modelDirectory = _folder.path() + QStringLiteral("/models");
        // The last limit is the one for a silent connection. Its 400 ms keep the tests short and
        // appear as 0.4 s in the expected timeout text.
        options.timeouts = {std::chrono::seconds(5), std::chrono::milliseconds(0), std::chrono::milliseconds(400)};
        options.freeSpace = [free = _freeSpace](const QString&) { return free; };
        // The served body is the published model.
        options.pinFor = [](const SpeechModel&) {
            // The pin is the same for each model, so a request for small is served and accepted
            // with the same bytes as tiny.en.
            return std::optional<WhisperModelDownloader::FilePin>(WhisperModelDownloader::FilePin{
                kModelBytes, QCryptographicHash::hash(modelBytes(0, kModelBytes), QCryptographicHash::Sha256).toHex()});
        };
        return WhisperModelDownloader(options);
    }

    QString modelFile() const { return _folder.path() + QStringLiteral("/models/ggml-tiny.en.bin"); }
    QString partFile() const { return modelFile() + QStringLiteral(".part"); }

    // A file that cannot be opened gives an empty array, so comparing with the model's bytes also
    // fails when the file is missing.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Leaves bytes as an interrupted download would. The file is closed at the end of this
    // function, so they are written out before a download looks for them.
    void writePartial(const QByteArray& bytes) const
    {
        QDir().mkpath(_folder.path() + QStringLiteral("/models"));
        QFile file(partFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A coroutine whose parameters are values: the downloader, often built from a temporary, is
    // held in its frame until the download ends. What the callbacks capture by reference still has
    // to outlive the task.
    static QCoro::Task<QString> download(WhisperModelDownloader d, QString model,
                                         WhisperModelDownloader::CancelCheck cancel,
                                         WhisperModelDownloader::ProgressHandler progress)
    {
        co_return co_await d.downloadModelWithProgress(SpeechModel::named(model), std::move(cancel),
                                                       std::move(progress));
    }

private Q_SLOTS:
    void init()
    {
        QDir(_folder.path()).removeRecursively();
        QDir().mkpath(_folder.path());
        // 1 TiB, so that the check for free space passes unless a test sets another amount.
        _freeSpace = qint64(1) << 40;
    }

    void downloadsTheWholeFileWithThrottledReports()
    {
        LoopbackHttpServer server(Repository{});
        Reports reports;
        // Each piece takes a while to handle, so the download lasts long enough for the report
        // limit and the speed samples to matter.
        int pieces = 0;
        const QString path = awaitResult(download(
            downloader(server), "tiny.en",
            [&pieces] {
                // The cancel check serves as a hook here: it counts the pieces, and its sleep
                // holds up the event loop and so the download. Returning false lets it go on.
                ++pieces;
                QThread::msleep(120);
                return false;
            },
            reports.handler()));

        QCOMPARE(path, modelFile());
        QCOMPARE(contents(path), modelBytes(0, kModelBytes));
        QVERIFY(!QFileInfo::exists(partFile()));
        // The checksum taken before the file was placed is remembered for the engine's check.
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".verified")));
        QCOMPARE(server.requests().first().target, kModelTarget);
        QVERIFY(server.requests().first().header("range").isEmpty());

        const WhisperModelDownloadProgress& first = reports.records.first();
        QCOMPARE(first.receivedBytes, 0);
        QCOMPARE(first.totalBytes, std::optional<qint64>(kModelBytes));
        QVERIFY(!first.done);
        const WhisperModelDownloadProgress& last = reports.records.last();
        QVERIFY(last.done);
        QCOMPARE(last.receivedBytes, kModelBytes);
        QCOMPARE(last.fraction(), std::optional<double>(1.0));
        QCOMPARE(last.remainingBytes(), std::optional<qint64>(0));
        // Fewer reports than pieces, at least 200 ms apart (a small margin for the clocks), the
        // last one the only one done; a speed and a time left once a sample was taken.
        QVERIFY2(reports.records.size() >= 3, qPrintable(QString::number(reports.records.size())));
        QVERIFY(reports.records.size() <= pieces);
        // The loop stops before the last report: it is the one marked done, and it may follow the
        // one before it sooner than 200 ms.
        for (qsizetype i = 1; i + 1 < reports.records.size(); ++i) {
            QVERIFY(!reports.records[i].done);
            QVERIFY(reports.atMs[i] - reports.atMs[i - 1] >= 190);
        }
        const bool sampled =
            std::any_of(reports.records.cbegin(), reports.records.cend(),
                        [](const WhisperModelDownloadProgress& p) { return p.bytesPerSecond && p.eta; });
        QVERIFY(sampled);
    }

    void resumesFromThePartialFile()
    {
        const qint64 kept = 1000003;
        writePartial(modelBytes(0, kept));
        LoopbackHttpServer server(Repository{});
        Reports reports;
        awaitResult(download(downloader(server), "tiny.en", {}, reports.handler()));

        QCOMPARE(server.requests().first().header("range"), QByteArray("bytes=1000003-"));
        QCOMPARE(reports.records.first().receivedBytes, kept);
        QCOMPARE(reports.records.first().totalBytes, std::optional<qint64>(kModelBytes));
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
    }

    void startsOverWhenTheRangeIsIgnored()
    {
        // These bytes are not the model's: had the downloader kept them and appended the full
        // body, the file would not compare equal below.
        writePartial(QByteArray(5000, 'x'));
        Repository repository;
        repository.honourRange = false;
        LoopbackHttpServer server(repository);
        Reports reports;
        awaitResult(download(downloader(server), "tiny.en", {}, reports.handler()));

        QCOMPARE(server.requests().first().header("range"), QByteArray("bytes=5000-"));
        QCOMPARE(reports.records.first().receivedBytes, 0);
        QCOMPARE(reports.records.first().totalBytes, std::optional<qint64>(kModelBytes));
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
    }

    void followsRedirects()
    {
        writePartial(modelBytes(0, 4096));
        Repository repository;
        repository.redirect = true;
        LoopbackHttpServer server(repository);
        awaitResult(download(downloader(server), "tiny.en", {}, {}));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().last().target, "/files" + kModelTarget);
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
    }

    // Without a length the published size is expected, and a body that goes past it is
    // stopped there and deleted instead of filling the disk.
    void withoutLengthThePublishedSizeIsTheLimit()
    {
        Repository repository;
        repository.sendLength = false;
        LoopbackHttpServer server(repository);
        Reports reports;
        const QString path = awaitResult(download(downloader(server), "small", {}, reports.handler()));
        QCOMPARE(reports.records.first().totalBytes, std::optional<qint64>(kModelBytes));
        QCOMPARE(QFileInfo(path).size(), kModelBytes);
        // Both must go before the next attempt: a model that is present is not requested again,
        // and the folder is expected to be empty below.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::remove(path + QStringLiteral(".verified")));

        // 64 MiB past the end, with no length sent to give it away; only counting the received
        // bytes can stop this.
        repository.extraBytes = 64 << 20;
        LoopbackHttpServer endless(repository);
        const QString failure = failureOf(download(downloader(endless), "small", {}, {}));
        QVERIFY2(
            failure.startsWith(QStringLiteral("HttpException: The model download was stopped: the server sent more "
                                              "than the 3145741 bytes of ggml-small.bin")),
            qPrintable(failure));
        QVERIFY(QDir(_folder.path() + QStringLiteral("/models")).isEmpty());
        WhisperModelDownloader plain = downloader(endless);
        QVERIFY(failureOf(plain.downloadModel(SpeechModel::named(QStringLiteral("small"))))
                    .startsWith(QStringLiteral("HttpException: The model download was stopped")));
        QVERIFY(QDir(_folder.path() + QStringLiteral("/models")).isEmpty());
    }

    // A file that is not the published one (a damaged mirror, a tampered answer) never becomes
    // the model: it is deleted, and the message says so. A resumed download checks the bytes
    // kept from the earlier attempt too.
    void aFileThatIsNotThePublishedModelIsDeleted_data()
    {
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<qint64>("damagedByte");
        QTest::addColumn<bool>("plain");
        QTest::newRow("whole download") << qint64(0) << qint64(2000000) << false;
        QTest::newRow("damage in the resumed part") << qint64(1500000) << qint64(2000000) << false;
        // -1 tells the test to damage the kept bytes instead of the served ones. The server then
        // sends a correct rest, so only a checksum over the whole file can find the damage.
        QTest::newRow("damage in the kept part") << qint64(1500000) << qint64(-1) << false;
        QTest::newRow("plain download") << qint64(0) << qint64(17) << true;
    }

    void aFileThatIsNotThePublishedModelIsDeleted()
    {
        QFETCH(qint64, kept);
        QFETCH(qint64, damagedByte);
        QFETCH(bool, plain);
        if (kept > 0) {
            QByteArray partial = modelBytes(0, kept);
            if (damagedByte < 0)
                partial[100] = char(partial[100] ^ 1);
            writePartial(partial);
        }
        Repository repository;
        repository.damagedByte = damagedByte;
        LoopbackHttpServer server(repository);
        WhisperModelDownloader d = downloader(server);
        const QString failure = plain ? failureOf(d.downloadModel(SpeechModel::named(QStringLiteral("tiny.en"))))
                                      : failureOf(download(d, "tiny.en", {}, {}));
        QCOMPARE(failure, QStringLiteral("FormatException: The downloaded ggml-tiny.en.bin is not the published model "
                                         "(its SHA-256 differs), so it was deleted. Please download it again."));
        // Neither the partial file nor the model nor a .verified file may remain; a damaged
        // partial file would otherwise be taken up again by the next attempt.
        QVERIFY(QDir(_folder.path() + QStringLiteral("/models")).isEmpty());
    }

    void stoppingRemovesThePartialFile()
    {
        LoopbackHttpServer server(Repository{});
        int asked = 0;
        // The first question is answered with no and the second with a stop. A stop removes the
        // partial file, unlike a broken connection, which keeps it.
        const QString failure =
            failureOf(download(downloader(server), "tiny.en", [&asked] { return ++asked == 2; }, {}));
        QVERIFY2(failure.startsWith(QStringLiteral("DownloadCancelledException")), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(partFile()));
        QVERIFY(!QFileInfo::exists(modelFile()));

        awaitResult(download(downloader(server), "tiny.en", {}, {}));
        // No range is asked for, which shows that nothing of the stopped attempt was kept.
        QVERIFY(server.requests().last().header("range").isEmpty());
    }

    // A stop while no bytes arrive ends the download at once as a stop, not at the stall limit
    // as a failure.
    void aStopDuringAStallIsAStop()
    {
        Repository repository;
        // Fewer than the model's bytes, so the download is left waiting. The stop at 200 ms is
        // only noticed in time if the cancel check is also asked while no piece arrives.
        repository.stallAfter = 300000;
        LoopbackHttpServer stalling(repository);
        bool stop = false;
        // The first bytes have long arrived when the stop comes (the stall limit is 400 ms).
        QTimer::singleShot(200, [&stop] { stop = true; });
        const QString failure = failureOf(download(downloader(stalling), "tiny.en", [&stop] { return stop; }, {}));
        QVERIFY2(failure.startsWith(QStringLiteral("DownloadCancelledException")), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(partFile()));
    }

    void aBrokenConnectionKeepsWhatArrivedForTheNextAttempt()
    {
        Repository repository;
        // The connection closes after 700000 bytes. They stay in the partial file, and the next
        // attempt asks for bytes=700000- and fetches the remaining 2445741.
        repository.dropAfter = 700000;
        LoopbackHttpServer dropping(repository);
        const QString failure = failureOf(download(downloader(dropping), "tiny.en", {}, {}));
        QVERIFY2(failure.startsWith(QStringLiteral("HttpException: ")), qPrintable(failure));
        QCOMPARE(QFileInfo(partFile()).size(), 700000);
        QVERIFY(!QFileInfo::exists(modelFile()));

        LoopbackHttpServer server(Repository{});
        awaitResult(download(downloader(server), "tiny.en", {}, {}));
        QCOMPARE(server.requests().first().header("range"), QByteArray("bytes=700000-"));
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
    }

    // A partial file that reaches past the end cannot be resumed; it goes, and the next
    // attempt starts over instead of failing the same way for ever.
    void aPartialFileLongerThanTheModelIsReplaced()
    {
        // The request asks for bytes from 3145751 on, past the last index 3145740, which the
        // server refuses with 416.
        writePartial(modelBytes(0, kModelBytes + 10));
        LoopbackHttpServer server(Repository{});
        QCOMPARE(failureOf(download(downloader(server), "tiny.en", {}, {})),
                 QStringLiteral("HttpException: Model download failed (HTTP 416)"));
        QVERIFY(!QFileInfo::exists(partFile()));
        awaitResult(download(downloader(server), "tiny.en", {}, {}));
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
    }

    void failuresSayWhatHappenedAndKeepThePartialFile_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("neverAnswer");
        QTest::addColumn<qint64>("announcedWhole");
        QTest::addColumn<qint64>("freeSpace");
        QTest::addColumn<QString>("failure");

        QTest::newRow("404") << "base.en" << false << qint64(-1) << (qint64(1) << 40)
                             << "HttpException: Model download failed (HTTP 404)";
        QTest::newRow("no answer") << "tiny.en" << true << qint64(-1) << (qint64(1) << 40)
                                   << "HttpException: Request timed out: nothing received for 0.4 s";
        // This row still counts one request, so the space is checked after the server was asked.
        // 10 free bytes are shown as 0 MB.
        QTest::newRow("disk too small")
            << "tiny.en" << false << qint64(-1) << qint64(10)
            << "StorageException: Not enough free disk space for the model tiny.en: it needs 3 MB and 0 MB are free.";
        // 3145741 + 5 = 3145746, sent in Content-Range. The partial file written by the test makes
        // the client ask for a range, without which Repository would not send this total.
        QTest::newRow("another size than the published model")
            << "tiny.en" << false << kModelBytes + 5 << (qint64(1) << 40)
            << "HttpException: The model repository offers 3145746 bytes for ggml-tiny.en.bin, but the published model "
               "has 3145741 bytes.";
        QTest::newRow("unknown model") << "tiny.xx" << false << qint64(-1) << (qint64(1) << 40)
                                       << "Invalid argument(s): Unknown whisper model: tiny.xx";
    }

    void failuresSayWhatHappenedAndKeepThePartialFile()
    {
        QFETCH(QString, model);
        QFETCH(bool, neverAnswer);
        QFETCH(qint64, announcedWhole);
        QFETCH(qint64, freeSpace);
        QFETCH(QString, failure);

        writePartial(modelBytes(0, 1024));
        Repository repository;
        repository.neverAnswer = neverAnswer;
        repository.announcedWhole = announcedWhole;
        LoopbackHttpServer server(repository);
        _freeSpace = freeSpace;
        const QString actual = failureOf(download(downloader(server), model, {}, {}));
        QVERIFY2(actual.startsWith(failure), qPrintable(actual));
        QVERIFY(QFileInfo(partFile()).size() >= 1024);
        QVERIFY(!QFileInfo::exists(modelFile()));
        // An unknown name fails before anything is sent; the other rows fail on the answer, or its
        // absence, to one request.
        QCOMPARE(server.requests().size(), model == "tiny.xx" ? 0 : 1);
    }

    // The setup checklist and the models screen ask for the same model at once: one download
    // runs, both see its progress and its result, and a request that stops leaves the others
    // downloading.
    void requestsForOneModelShareOneDownload()
    {
        Repository repository;
        LoopbackHttpServer server(repository);
        Reports setup;
        Reports models;
        bool stopThird = false;
        // Each task runs at the call up to its first wait, so all three have asked for the model
        // before awaitResult() runs the event loop. Each has a downloader of its own: the sharing
        // does not depend on using one object.
        auto first = download(
            downloader(server), "tiny.en",
            [] {
                QThread::msleep(20); // long enough for the others to join
                return false;
            },
            setup.handler());
        auto second = download(downloader(server), "tiny.en", {}, models.handler());
        auto third = download(downloader(server), "tiny.en", [&stopThird] { return stopThird; }, {});
        // Set after the third request has joined, so it leaves a running download rather than
        // being refused at the start.
        stopThird = true;
        QVERIFY2(failureOf(std::move(third)).startsWith(QStringLiteral("DownloadCancelledException")), "");
        QCOMPARE(awaitResult(std::move(first)), modelFile());
        QCOMPARE(awaitResult(std::move(second)), modelFile());

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
        QVERIFY(!QFileInfo::exists(partFile()));
        for (const Reports* reports : {&setup, &models}) {
            QVERIFY(reports->records.size() >= 2);
            QVERIFY(reports->records.last().done);
            QCOMPARE(reports->records.last().receivedBytes, kModelBytes);
        }
        // Once it is over, a new request starts a new download (here: the file is there).
        awaitResult(download(downloader(server), "tiny.en", {}, {}));
        // Still 1: the file is in place, so the new request ends without asking the server.
        QCOMPARE(server.requests().size(), 1);
    }

    // Another process is writing the partial file: this download fails at once and leaves the
    // file alone.
    void aPartialFileHeldByAnotherDownloadIsLeftAlone()
    {
        writePartial(modelBytes(0, 2048));
        // flock() locks belong to the open file, not to the process, so a second descriptor in
        // this test conflicts with the downloader's just as another process would.
        const int held = ::open(QFile::encodeName(partFile()).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        LoopbackHttpServer server(Repository{});
        const QString failure = failureOf(download(downloader(server), "tiny.en", {}, {}));
        ::close(held);
        QCOMPARE(failure, QStringLiteral("StorageException: Another download of ggml-tiny.en.bin is under way; "
                                         "wait for it to finish."));
        QCOMPARE(contents(partFile()), modelBytes(0, 2048));
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(!QFileInfo::exists(modelFile()));
    }

    // The checksum is that of the file on disk: bytes changed in the partial file while the
    // download runs (right as they arrived) do not reach the model's place.
    void theChecksumIsReadFromTheFileOnDisk()
    {
        LoopbackHttpServer server(Repository{});
        bool damaged = false;
        // Asked once per piece received: the first bytes are on disk by the second piece.
        const QString failure = failureOf(download(downloader(server), "tiny.en",
                                                   [&] {
                                                       if (!damaged && QFileInfo(partFile()).size() > 0) {
                                                           // ReadWrite does not cut the file, and writing
                                                           // starts at position 0, where the model has a 0
                                                           // byte; X changes it without changing the length.
                                                           QFile part(partFile());
                                                           damaged =
                                                               part.open(QIODevice::ReadWrite) && part.write("X") == 1;
                                                       }
                                                       return false;
                                                   },
                                                   {}));
        // Makes sure the change was really written; otherwise the failure below could have another
        // cause.
        QVERIFY(damaged);
        QVERIFY2(failure.startsWith(
                     QStringLiteral("FormatException: The downloaded ggml-tiny.en.bin is not the published model")),
                 qPrintable(failure));
        QVERIFY(!QFileInfo::exists(modelFile()));
        QVERIFY(!QFileInfo::exists(partFile()));
    }

    void anExistingModelIsReportedOnceWithoutRequest()
    {
        QDir().mkpath(QFileInfo(modelFile()).path());
        QFile file(modelFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4321 bytes, not the model's size: the report gives the size found on disk, and the pin
        // plays no part here.
        file.write(QByteArray(4321, 'm'));
        file.close();
        LoopbackHttpServer server(Repository{});
        Reports reports;
        QCOMPARE(awaitResult(download(downloader(server), "tiny.en", {}, reports.handler())), modelFile());
        QCOMPARE(reports.records.size(), 1);
        QVERIFY(reports.records.first().done);
        QCOMPARE(reports.records.first().receivedBytes, 4321);
        QCOMPARE(reports.records.first().totalBytes, std::optional<qint64>(4321));
        QCOMPARE(reports.records.first().eta, std::optional<std::chrono::seconds>(std::chrono::seconds(0)));
        QCOMPARE(server.requests().size(), 0);
    }

    void plainDownloadAndRemoval()
    {
        LoopbackHttpServer server(Repository{});
        WhisperModelDownloader d = downloader(server);
        QCOMPARE(failureOf(d.downloadModel(SpeechModel::named(QStringLiteral("base.en")))),
                 QStringLiteral("HttpException: Model download failed (HTTP 404)"));
        QVERIFY(QDir(_folder.path() + QStringLiteral("/models")).isEmpty());

        QCOMPARE(awaitResult(d.downloadModel(SpeechModel::named(QStringLiteral("tiny.en")))), modelFile());
        QCOMPARE(contents(modelFile()), modelBytes(0, kModelBytes));
        QVERIFY(QFileInfo::exists(modelFile() + QStringLiteral(".verified")));
        awaitResult(d.downloadModel(SpeechModel::named(QStringLiteral("tiny.en"))));
        // One request for base.en and one for tiny.en; the second call for tiny.en found the file.
        QCOMPARE(server.requests().size(), 2);

        writePartial("partial");
        awaitResult(d.deleteModel(SpeechModel::named(QStringLiteral("tiny.en"))));
        QVERIFY(!QFileInfo::exists(modelFile()));
        QVERIFY(!QFileInfo::exists(modelFile() + QStringLiteral(".verified")));
        // Deleting a model leaves a partial file, so a download that was broken off can still be
        // resumed.
        QVERIFY(QFileInfo::exists(partFile()));
        // Deleting a model that is not there is no failure: an exception would come out of
        // awaitResult().
        awaitResult(d.deleteModel(SpeechModel::named(QStringLiteral("tiny.en"))));
    }

    void progressRecordDerivedValues_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<qint64>>("remaining");
        QTest::addColumn<std::optional<double>>("fraction");

        QTest::newRow("half") << qint64(50) << std::optional<qint64>(100) << std::optional<qint64>(50)
                              << std::optional<double>(0.5);
        QTest::newRow("unknown total") << qint64(50) << std::optional<qint64>() << std::optional<qint64>()
                                       << std::optional<double>();
        // 0 of 0 has no fraction, as it would be a division by zero, but 0 remaining is known.
        QTest::newRow("zero total") << qint64(0) << std::optional<qint64>(0) << std::optional<qint64>(0)
                                    << std::optional<double>();
        // Both values are held within bounds: 100 - 150 gives 0 remaining, not -50, and 150 / 100
        // gives 1, not 1.5.
        QTest::newRow("more than expected")
            << qint64(150) << std::optional<qint64>(100) << std::optional<qint64>(0) << std::optional<double>(1.0);
    }

    void progressRecordDerivedValues()
    {
        QFETCH(qint64, received);
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<qint64>, remaining);
        QFETCH(std::optional<double>, fraction);
        WhisperModelDownloadProgress progress;
        progress.receivedBytes = received;
        progress.totalBytes = total;
        QCOMPARE(progress.remainingBytes(), remaining);
        QCOMPARE(progress.fraction(), fraction);
    }
};

QTEST_GUILESS_MAIN(TestModelDownload)
#include "tst_model_download.moc"
