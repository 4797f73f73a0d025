/*
 * Supplies what a model download needs around its transfer: the request, error texts, hashing,
 * file writes, progress figures, early write-out to disk and the hold on the partial file. The
 * reading helpers signal failure by their return value, while writeAll() and the lock throw.
 * ProgressReporter and WriteBack keep running byte counts, so each must be told of the bytes that
 * arrived or were written. PartFileLock takes its hold in the constructor and gives it up in the
 * destructor, so the object has to outlive the writing it protects.
 */
#include "model_download_parts.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace model_download {

// Counts in units of 1024 * 1024 and shows no decimals: 157286400 bytes become "150 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0) + QStringLiteral(" MB");
}

std::optional<qint64> systemFreeSpace(const QString& folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || storage.bytesAvailable() < 0)
        return std::nullopt;
    return storage.bytesAvailable();
}

std::optional<qint64> rangeTotal(const QByteArray& contentRange)
{
    const qsizetype slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 size = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

HttpException downloadFailed(int status, const QUrl& url)
{
    return HttpException(QStringLiteral("Model download failed (HTTP ") + QString::number(status) + QLatin1Char(')'),
                         url);
}

HttpException downloadIncomplete(qint64 have, qint64 announced, const QUrl& url)
{
    return HttpException(QStringLiteral("Model download incomplete: have ") + QString::number(have)
                             + QStringLiteral(" of ") + QString::number(announced) + QStringLiteral(" bytes"),
                         url);
}

HttpException largerThanPublished(const QString& fileName, qint64 published, const QUrl& url)
{
    return HttpException(QStringLiteral("The model download was stopped: the server sent more than the ")
                             + QString::number(published) + QStringLiteral(" bytes of ") + fileName
                             + QStringLiteral(", and what arrived was deleted."),
                         url);
}

FormatException checksumMismatch(const QString& fileName)
{
    return FormatException(QStringLiteral("The downloaded ") + fileName
                           + QStringLiteral(" is not the published model (its SHA-256 differs), so it was deleted. "
                                            "Please download it again."));
}

bool hashPrefix(QCryptographicHash& hash, const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 left = bytes;
    while (left > 0) {
        // One chunk at a time keeps memory bounded however long the prefix is.
        const QByteArray chunk = file.read(std::min<qint64>(left, kChunkBytes));
        // An empty chunk means a read error or a file shorter than `bytes`; without this exit the
        // loop would never end. The hash may already have taken earlier chunks, so it is of no use
        // after false.
        if (chunk.isEmpty())
            return false;
        hash.addData(chunk);
        left -= chunk.size();
    }
    return true;
}

QNetworkRequest modelRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void writeAll(QFileDevice& file, const QByteArray& bytes)
{
    // QFileDevice buffers, so a full count here can mean only that the buffer took the bytes; a
    // disk error may surface at a later flush.
    if (file.write(bytes) != bytes.size())
        throw StorageException(QStringLiteral("Could not write the model file ") + file.fileName()
                               + QStringLiteral(": ") + file.errorString());
}

// The speed sample starts at `received`, so bytes kept from an earlier run raise the total but
// never count as speed.
ProgressReporter::ProgressReporter(WhisperModelDownloader::ProgressHandler handler, qint64 received, qint64 total)
    : _handler(std::move(handler)), _received(received), _total(total), _sampleBytes(received)
{
    _stopwatch.start();
}

void ProgressReporter::add(qint64 bytes)
{
    _received += bytes;
    const qint64 now = _stopwatch.elapsed();
    // The bytes are already counted; only the speed waits until the sample is long enough to mean
    // something.
    if (now - _sampleMs < kSpeedSampleIntervalMs)
        return;
    const double seconds = double(now - _sampleMs) / 1000.0;
    if (seconds > 0) {
        const double instant = double(_received - _sampleBytes) / seconds;
        // The first sample is taken whole, later ones weigh a fifth: an average of 10 MB/s and a
        // new sample of 20 MB/s give 12 MB/s.
        _speed = _speed ? 0.8 * *_speed + 0.2 * instant : instant;
    }
    _sampleMs = now;
    _sampleBytes = _received;
}

void ProgressReporter::report(bool done)
{
    // The last report passes whatever the interval, so the handler also hears of the end.
    if (!done && _lastReport.isValid() && _lastReport.elapsed() < kReportIntervalMs)
        return;
    _lastReport.start();
    WhisperModelDownloadProgress progress;
    progress.receivedBytes = _received;
    progress.totalBytes = _total;
    progress.bytesPerSecond = _speed;
    // No time left is given until a speed above zero is known, which also rules out a division by
    // zero. With 100 MB left at 8 MB/s, 12.5 s is rounded to 13 s.
    if (_speed && *_speed > 0) {
        const qint64 remaining = _total - _received;
        progress.eta =
            remaining < 1 ? std::chrono::seconds(0) : std::chrono::seconds(std::llround(double(remaining) / *_speed));
    }
    progress.done = done;
    if (_handler)
        _handler(progress);
}

void WriteBack::wrote(QFileDevice& file, qint64 bytes)
{
    _written += bytes;
    // The flush comes first because sync_file_range works on the descriptor and cannot see bytes
    // still in Qt's buffer. If it fails, `_flushed` stays put and the next call covers the same
    // range again.
    if (_written - _flushed < kWriteBackBytes || !file.flush())
        return;
    ::sync_file_range(file.handle(), _flushed, _written - _flushed, SYNC_FILE_RANGE_WRITE);
    _flushed = _written;
}

PartFileLock::PartFileLock(const QString& path) : _path(path)
{
    // There is no O_TRUNC, so bytes from an earlier attempt survive the opening. O_CLOEXEC keeps a
    // started program from inheriting the descriptor and the lock with it.
    _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (_fd < 0)
        throw StorageException(QStringLiteral("Could not open ") + path + QStringLiteral(": ")
                               + QString::fromLocal8Bit(std::strerror(errno)));
    // LOCK_NB makes a taken lock fail instead of waiting. The destructor does not run when the
    // constructor throws, so the descriptor is closed here by hand.
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(_fd);
        throw StorageException(QStringLiteral("Another download of ") + QFileInfo(path).completeBaseName()
                               + QStringLiteral(" is under way; wait for it to finish."));
    }
}

PartFileLock::~PartFileLock()
{
    // Size and link count come from the held descriptor, and the removal happens before close()
    // releases the lock. A file with bytes in it stays.
    struct stat status {};
    if (::fstat(_fd, &status) == 0 && status.st_size == 0 && status.st_nlink > 0)
        QFile::remove(_path);
    ::close(_fd);
}

} // namespace model_download
