// Throughput of the resumable model download against curl, fetching the same URL from the same
// loopback server in the same run, and the peak memory of the downloading process.
//
//   download_bench [ROUNDS] [MEGABYTES]        defaults: 3, 500
//
// The server runs in a child process (this program with --serve), so that neither client shares
// a process with it. Each round fetches the body once with curl and once with
// WhisperModelDownloader into a scratch folder beside the working directory, alternating which
// goes first. Prints each fetch, the medians, their ratio and the peak resident memory.
#include "features/transcription/whisper_model_downloader.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

const QByteArray& pattern()
{
    static const QByteArray block = [] {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 31 + 7) % 251);
        return bytes;
    }();
    return block;
}

// The served body's bytes from offset on.
QByteArray bodyAt(qint64 offset, qint64 size)
{
    const QByteArray& block = pattern();
    const qint64 start = offset % block.size();
    if (start + size <= block.size())
        return QByteArray::fromRawData(block.constData() + start, size);
    return QByteArray(block.mid(start) + block.left(size - (block.size() - start)));
}

// The whole body's SHA-256, as the downloader checks it.
QByteArray bodySha256(qint64 bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 offset = 0; offset < bytes; offset += pattern().size())
        hash.addData(bodyAt(offset, std::min<qint64>(pattern().size(), bytes - offset)));
    return hash.result().toHex();
}

int serve(qint64 bytes)
{
    LoopbackHttpServer server([bytes](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.bodyLength = bytes;
        response.generate = [](qint64 offset, qint64 size) { return bodyAt(offset, size); };
        return response;
    });
    std::printf("%s\n", qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--serve"))
        return serve(args.value(2).toLongLong());

    const int rounds = args.size() > 1 ? args.value(1).toInt() : 3;
    const qint64 megabytes = args.size() > 2 ? args.value(2).toLongLong() : 500;
    const qint64 bytes = megabytes * 1024 * 1024;
    QTextStream out(stdout);

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QString::number(bytes)});
    if (!server.waitForReadyRead(10000)) {
        out << "the server did not start\n";
        return 1;
    }
    const QString root = QString::fromUtf8(server.readLine()).trimmed() + QStringLiteral("/models/");
    const QString url = root + QStringLiteral("ggml-small.bin");

    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/download-bench-XXXXXX"));
    WhisperModelDownloader::Options options;
    options.repository = QUrl(root);
    options.modelDirectory = scratch.path();
    // The served body stands for the model: its size and checksum are checked as a real one's.
    options.pinFor = [pin = WhisperModelDownloader::FilePin{bytes, bodySha256(bytes)}](const SpeechModel&) {
        return std::optional<WhisperModelDownloader::FilePin>(pin);
    };

    const auto runCurl = [&]() -> double {
        const QString target = scratch.filePath(QStringLiteral("curl.bin"));
        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), target, url});
        curl.waitForFinished(-1);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (curl.exitCode() != 0 || QFileInfo(target).size() != bytes)
            qFatal("curl failed: %s", curl.readAllStandardError().constData());
        QFile::remove(target);
        return double(bytes) / (1024.0 * 1024.0) / seconds;
    };
    const auto runOurs = [&]() -> double {
        WhisperModelDownloader downloader(options);
        QElapsedTimer clock;
        clock.start();
        const QString path = awaitResult(downloader.downloadModelWithProgress(
                                             SpeechModel::named(QStringLiteral("small")), [] { return false; },
                                             [](const WhisperModelDownloadProgress&) {}),
                                         600000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (QFileInfo(path).size() != bytes)
            qFatal("the download is incomplete");
        QFile::remove(path);
        return double(bytes) / (1024.0 * 1024.0) / seconds;
    };

    QList<double> curlRates;
    QList<double> ourRates;
    for (int round = 1; round <= rounds; ++round) {
        if (round % 2) {
            curlRates.append(runCurl());
            ourRates.append(runOurs());
        } else {
            ourRates.append(runOurs());
            curlRates.append(runCurl());
        }
        out << "round " << round << ": curl " << qRound(curlRates.last()) << " MB/s, downloadModelWithProgress "
            << qRound(ourRates.last()) << " MB/s\n";
        out.flush();
    }
    server.kill();
    server.waitForFinished();

    const double curl = median(curlRates);
    const double ours = median(ourRates);
    out << "body " << megabytes << " MB, median of " << rounds << ": curl " << qRound(curl)
        << " MB/s, downloadModelWithProgress " << qRound(ours) << " MB/s, ratio "
        << QString::number(100.0 * ours / curl, 'f', 1) << " % (target >= 90 %)\n";
    out << "peak resident memory of this process: " << QString::number(peakResidentMegabytes(), 'f', 1)
        << " MB (target < 100 MB)\n";
    return 0;
}
