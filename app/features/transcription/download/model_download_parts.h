#pragma once

#include "core/foundation/app_exceptions.h"
#include "core/network/http_client.h"
#include "features/transcription/whisper_model_downloader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

// The pieces a model download is made of: its limits, its messages, its progress reports, and
// its hold on the partial file.
namespace model_download {

constexpr qint64 kReportIntervalMs = 200;
constexpr qint64 kSpeedSampleIntervalMs = 500;
constexpr qint64 kChunkBytes = 1 << 20;
// How often a download asks whether it should stop while no bytes arrive.
constexpr int kStopPollMs = 100;
constexpr qint64 kWriteBackBytes = 8 << 20;

QString megabytes(qint64 bytes);
// Free bytes on the disk of a folder, or none when the system cannot say.
std::optional<qint64> systemFreeSpace(const QString& folder);
// The whole file's size from a "Content-Range: bytes first-last/size" header, when it gives one.
std::optional<qint64> rangeTotal(const QByteArray& contentRange);

HttpException downloadFailed(int status, const QUrl& url);
HttpException downloadIncomplete(qint64 have, qint64 announced, const QUrl& url);
HttpException largerThanPublished(const QString& fileName, qint64 published, const QUrl& url);
FormatException checksumMismatch(const QString& fileName);

// Adds a file's first bytes to a hash (on a worker thread: a resumed download may already
// hold gigabytes); false when they cannot all be read.
bool hashPrefix(QCryptographicHash& hash, const QString& path, qint64 bytes);
// Byte ranges and sizes count the file's own bytes, so the body must not be compressed on the way.
QNetworkRequest modelRequest(const QUrl& url);
void writeAll(QFileDevice& file, const QByteArray& bytes);

// Where the progress of one download stands, and the rules for its reports: at most one
// every 200 ms, plus the last; the speed is a moving average over half-second samples.
class ProgressReporter {
public:
    ProgressReporter(WhisperModelDownloader::ProgressHandler handler, qint64 received, qint64 total);

    void add(qint64 bytes);
    void report(bool done);
    qint64 received() const { return _received; }

private:
    WhisperModelDownloader::ProgressHandler _handler;
    qint64 _received;
    qint64 _total;
    std::optional<double> _speed;
    qint64 _sampleMs = 0;
    qint64 _sampleBytes;
    QElapsedTimer _stopwatch;
    QElapsedTimer _lastReport; // invalid until the first report went out
};

// Hands written bytes to the disk while the download runs, so that the flush before the
// finished file is renamed into place has little left to wait for.
class WriteBack {
public:
    explicit WriteBack(qint64 start) : _flushed(start), _written(start) {}

    void wrote(QFileDevice& file, qint64 bytes);

private:
    qint64 _flushed;
    qint64 _written;
};

// An exclusive hold on a model's partial file for one download; a second download of the same
// file (another process, say) fails at once instead of writing into it. An empty partial file
// the download leaves goes with the hold.
class PartFileLock {
public:
    explicit PartFileLock(const QString& path);
    ~PartFileLock();
    PartFileLock(const PartFileLock&) = delete;
    PartFileLock& operator=(const PartFileLock&) = delete;

private:
    QString _path;
    int _fd = -1;
};

} // namespace model_download
