#include "whisper_model_downloader.h"

#include "core/config/env.h"
#include "features/transcription/published_files.h"
#include "shared_downloads.h"
#include "whisper_ggml_model_helper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 kReportIntervalMs = 200;
constexpr qint64 kSpeedSampleIntervalMs = 500;
constexpr qint64 kChunkBytes = 1 << 20;
// How often a download asks whether it should stop while no bytes arrive.
constexpr int kStopPollMs = 100;
constexpr qint64 kWriteBackBytes = 8 << 20;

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

// The whole file's size from a "Content-Range: bytes first-last/size" header, when it gives one.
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

// Adds a file's first bytes to a hash (on a worker thread: a resumed download may already
// hold gigabytes); false when they cannot all be read.
bool hashPrefix(QCryptographicHash& hash, const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 left = bytes;
    while (left > 0) {
        const QByteArray chunk = file.read(std::min<qint64>(left, kChunkBytes));
        if (chunk.isEmpty())
            return false;
        hash.addData(chunk);
        left -= chunk.size();
    }
    return true;
}

// Byte ranges and sizes count the file's own bytes, so the body must not be compressed on the way.
QNetworkRequest modelRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void writeAll(QFileDevice& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size())
        throw StorageException(QStringLiteral("Could not write the model file ") + file.fileName()
                               + QStringLiteral(": ") + file.errorString());
}

// Where the progress of one download stands, and the rules for its reports.
class ProgressReporter {
public:
    ProgressReporter(WhisperModelDownloader::ProgressHandler handler, qint64 received, qint64 total)
        : _handler(std::move(handler)), _received(received), _total(total), _sampleBytes(received)
    {
        _stopwatch.start();
    }

    void add(qint64 bytes)
    {
        _received += bytes;
        const qint64 now = _stopwatch.elapsed();
        if (now - _sampleMs < kSpeedSampleIntervalMs)
            return;
        const double seconds = double(now - _sampleMs) / 1000.0;
        if (seconds > 0) {
            const double instant = double(_received - _sampleBytes) / seconds;
            _speed = _speed ? 0.8 * *_speed + 0.2 * instant : instant;
        }
        _sampleMs = now;
        _sampleBytes = _received;
    }

    void report(bool done)
    {
        if (!done && _lastReport.isValid() && _lastReport.elapsed() < kReportIntervalMs)
            return;
        _lastReport.start();
        WhisperModelDownloadProgress progress;
        progress.receivedBytes = _received;
        progress.totalBytes = _total;
        progress.bytesPerSecond = _speed;
        if (_speed && *_speed > 0) {
            const qint64 remaining = _total - _received;
            progress.eta = remaining < 1 ? std::chrono::seconds(0)
                                         : std::chrono::seconds(std::llround(double(remaining) / *_speed));
        }
        progress.done = done;
        if (_handler)
            _handler(progress);
    }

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

    void wrote(QFileDevice& file, qint64 bytes)
    {
        _written += bytes;
        if (_written - _flushed < kWriteBackBytes || !file.flush())
            return;
        ::sync_file_range(file.handle(), _flushed, _written - _flushed, SYNC_FILE_RANGE_WRITE);
        _flushed = _written;
    }

private:
    qint64 _flushed;
    qint64 _written;
};

// An exclusive hold on a model's partial file for one download; a second download of the same
// file (another process, say) fails at once instead of writing into it. An empty partial file
// the download leaves goes with the hold.
class PartFileLock {
public:
    explicit PartFileLock(const QString& path) : _path(path)
    {
        _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (_fd < 0)
            throw StorageException(QStringLiteral("Could not open ") + path + QStringLiteral(": ")
                                   + QString::fromLocal8Bit(std::strerror(errno)));
        if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(_fd);
            throw StorageException(QStringLiteral("Another download of ") + QFileInfo(path).completeBaseName()
                                   + QStringLiteral(" is under way; wait for it to finish."));
        }
    }
    ~PartFileLock()
    {
        struct stat status {};
        if (::fstat(_fd, &status) == 0 && status.st_size == 0 && status.st_nlink > 0)
            QFile::remove(_path);
        ::close(_fd);
    }
    PartFileLock(const PartFileLock&) = delete;
    PartFileLock& operator=(const PartFileLock&) = delete;

private:
    QString _path;
    int _fd = -1;
};

} // namespace

WhisperModelDownloader::Options WhisperModelDownloader::defaultOptions()
{
    Options options;
    options.repository = QUrl(QString::fromUtf8(env::whisperModelRepositoryUrl));
    options.modelDirectory = WhisperGgmlModelHelper::modelDirectory();
    return options;
}

WhisperModelDownloader::WhisperModelDownloader(Options options) : _options(std::move(options))
{
    if (!_options.freeSpace)
        _options.freeSpace = systemFreeSpace;
    if (!_options.pinFor) {
        _options.pinFor = [](const SpeechModel& model) -> std::optional<FilePin> {
            const SpeechModelEntry& entry = model.entry();
            return FilePin{entry.fileBytes, QByteArray(entry.sha256)};
        };
    }
}

void WhisperModelDownloader::_checkAnnounced(const QString& fileName, const std::optional<FilePin>& pin,
                                             std::optional<qint64> announced, const QUrl& url) const
{
    if (!pin || !announced || *announced == pin->bytes)
        return;
    throw HttpException(QStringLiteral("The model repository offers ") + QString::number(*announced)
                            + QStringLiteral(" bytes for ") + fileName
                            + QStringLiteral(", but the published model has ") + QString::number(pin->bytes)
                            + QStringLiteral(" bytes."),
                        url);
}

QUrl WhisperModelDownloader::fileUrl(const QUrl& repository, const QString& fileName)
{
    QString root = repository.toString(QUrl::FullyEncoded);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return QUrl(root + fileName);
}

QUrl WhisperModelDownloader::downloadUrl(const SpeechModel& model) const
{
    return fileUrl(_options.repository, model.fileName());
}

QString WhisperModelDownloader::modelPath(const SpeechModel& model) const
{
    return QDir(_options.modelDirectory).filePath(model.fileName());
}

void WhisperModelDownloader::_ensureRoom(const QString& label, qint64 neededBytes) const
{
    if (!QDir().mkpath(_options.modelDirectory))
        throw StorageException(QStringLiteral("Could not create the model folder ") + _options.modelDirectory);
    const std::optional<qint64> free = _options.freeSpace(_options.modelDirectory);
    if (free && neededBytes > *free)
        throw StorageException(QStringLiteral("Not enough free disk space for the model ") + label
                               + QStringLiteral(": it needs ") + megabytes(neededBytes) + QStringLiteral(" and ")
                               + megabytes(*free) + QStringLiteral(" are free."));
}

QCoro::Task<QString> WhisperModelDownloader::downloadModelWithProgress(SpeechModel model, CancelCheck shouldCancel,
                                                                       ProgressHandler onProgress)
{
    const QString path = modelPath(model);
    // The download runs on a copy of this downloader: it may outlive the request that started it.
    shared_downloads::Run run = [downloader = *this, model](CancelCheck cancel, ProgressHandler progress) mutable {
        return downloader._downloadWithProgress(model, std::move(cancel), std::move(progress));
    };
    QCoro::Task<QString> joined =
        shared_downloads::join(path, std::move(run), std::move(shouldCancel), std::move(onProgress));
    co_return co_await std::move(joined);
}

QCoro::Task<QString> WhisperModelDownloader::_downloadWithProgress(SpeechModel model, CancelCheck shouldCancel,
                                                                   ProgressHandler onProgress)
{
    const QString path = modelPath(model);
    const QString partPath = path + QStringLiteral(".part");

    if (QFileInfo::exists(path)) {
        const qint64 size = QFileInfo(path).size();
        WhisperModelDownloadProgress progress;
        progress.receivedBytes = size;
        progress.totalBytes = size;
        progress.eta = std::chrono::seconds(0);
        progress.done = true;
        if (onProgress)
            onProgress(progress);
        co_return path;
    }

    // Only one writer per partial file, in this process or another.
    _ensureRoom(model.name(), 0);
    const PartFileLock lock(partPath);
    qint64 offset = QFileInfo::exists(partPath) ? std::max<qint64>(QFileInfo(partPath).size(), 0) : 0;
    const QUrl url = downloadUrl(model);
    QNetworkRequest request = modelRequest(url);
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');

    // The client lives for this download only; leaving this function closes its connections.
    HttpClient http;
    std::unique_ptr<HttpStream> stream = co_await http.openStream(std::move(request), _options.timeouts);
    const int status = stream->status();
    if (status == 200 && offset > 0) {
        // The server ignored the range (a redirect may have dropped it): start over, in the
        // same (held) file.
        offset = 0;
    }
    if (status == 416 && offset > 0) {
        // The partial file reaches past the end of the model (a finished one that was never
        // renamed, or a damaged one): it cannot be resumed, and keeping it would fail every
        // later attempt the same way. The next attempt starts over.
        QFile::remove(partPath);
    }
    if (status != 200 && status != 206)
        throw downloadFailed(status, url);

    const std::optional<FilePin> pin = _options.pinFor(model);
    const std::optional<qint64> length = stream->contentLength();
    const qint64 total = !length         ? (pin ? pin->bytes : model.expectedBytes())
                         : status == 206 ? *length + offset
                                         : *length;
    // What the finished file must measure: the size the server announced for the whole file.
    std::optional<qint64> announced = length ? std::optional<qint64>(total) : std::nullopt;
    if (status == 206) {
        if (const std::optional<qint64> whole = rangeTotal(stream->header("Content-Range")))
            announced = whole;
    }
    _checkAnnounced(model.fileName(), pin, announced, url);
    _ensureRoom(model.name(), total - offset);

    QFile part(partPath);
    if (!part.open(offset >= 1 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw StorageException(QStringLiteral("Could not open ") + partPath + QStringLiteral(": ")
                               + part.errorString());

    ProgressReporter progress(onProgress, offset, total);
    WriteBack writeBack(offset);
    progress.report(false);
    // A stop must not wait for the next bytes: a stalled connection would hold it until the
    // stall limit and then report a failure. Once asked for, the stop stands.
    bool stopping = false;
    const auto stopAsked = [&stopping, &shouldCancel] {
        stopping = stopping || (shouldCancel && shouldCancel());
        return stopping;
    };
    QTimer stopWatch;
    stopWatch.setInterval(kStopPollMs);
    QObject::connect(&stopWatch, &QTimer::timeout, [&stopAsked, &stream] {
        if (stopAsked())
            stream->abort();
    });
    if (shouldCancel)
        stopWatch.start();
    for (;;) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await stream->nextChunk(kChunkBytes);
        } catch (const HttpException&) {
            if (!stopAsked())
                throw;
        }
        if (stopAsked()) {
            part.close();
            QFile::remove(partPath);
            throw DownloadCancelledException();
        }
        if (!chunk)
            break;
        if (pin && progress.received() + chunk->size() > pin->bytes) {
            part.close();
            QFile::remove(partPath);
            throw largerThanPublished(model.fileName(), pin->bytes, url);
        }
        // The disk is written from a worker thread: a slow disk must not stall the window.
        QFuture<QString> writing = QtConcurrent::run([&part, &writeBack, bytes = *chunk] {
            if (part.write(bytes) != bytes.size())
                return part.errorString();
            writeBack.wrote(part, bytes.size());
            return QString();
        });
        const QString writeError = co_await writing;
        if (!writeError.isNull())
            throw StorageException(QStringLiteral("Could not write the model file ") + partPath + QStringLiteral(": ")
                                   + writeError);
        progress.add(chunk->size());
        progress.report(false);
    }

    QFuture<bool> syncing = QtConcurrent::run([&part] { return part.flush() && ::fdatasync(part.handle()) == 0; });
    if (!co_await syncing)
        throw StorageException(QStringLiteral("Could not write the model file ") + partPath + QStringLiteral(": ")
                               + part.errorString());
    part.close();
    if (announced && progress.received() != *announced) {
        // A file shorter than announced is resumable; a longer one is not the announced file.
        if (progress.received() > *announced)
            QFile::remove(partPath);
        throw downloadIncomplete(progress.received(), *announced, url);
    }
    if (pin && progress.received() < pin->bytes)
        throw downloadIncomplete(progress.received(), pin->bytes, url); // resumable
    if (pin) {
        // The checksum is taken from the file on disk, the one that is put into place, not from
        // the bytes as they arrived.
        QFuture<QByteArray> hashing = QtConcurrent::run([partPath, bytes = progress.received()] {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            return hashPrefix(hash, partPath, bytes) ? hash.result().toHex() : QByteArray();
        });
        const QByteArray sha256 = co_await hashing;
        if (sha256.isEmpty())
            throw StorageException(QStringLiteral("Could not read the partial model file ") + partPath);
        if (sha256 != pin->sha256) {
            QFile::remove(partPath);
            throw checksumMismatch(model.fileName());
        }
    }
    // One step that replaces whatever is at the model's place: there is never a moment without
    // a model file once one was there.
    if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw StorageException(QStringLiteral("Could not move the finished model into place: ") + path);
    // Checked once, here: the engine's check before loading finds it remembered.
    if (pin)
        published_files::remember(path, *pin);
    progress.report(true);
    co_return path;
}

QCoro::Task<QString> WhisperModelDownloader::downloadModel(SpeechModel model)
{
    co_return co_await _downloadWhole(downloadUrl(model), model.fileName(), model.name(), _options.pinFor(model),
                                      model.expectedBytes());
}

QCoro::Task<QString> WhisperModelDownloader::downloadFile(QUrl url, QString fileName, FilePin pin)
{
    const QString label = fileName;
    co_return co_await _downloadWhole(std::move(url), std::move(fileName), label, pin, pin.bytes);
}

QCoro::Task<QString> WhisperModelDownloader::_downloadWhole(QUrl url, QString fileName, QString label,
                                                            std::optional<FilePin> pin, qint64 expectedBytes)
{
    const QString path = QDir(_options.modelDirectory).filePath(fileName);
    if (QFileInfo::exists(path))
        co_return path;

    HttpClient http;
    std::unique_ptr<HttpStream> stream = co_await http.openStream(modelRequest(url), _options.timeouts);
    if (stream->status() < 200 || stream->status() > 299)
        throw downloadFailed(stream->status(), url);
    const std::optional<qint64> length = stream->contentLength();
    _checkAnnounced(fileName, pin, length, url);
    _ensureRoom(label, length.value_or(pin ? pin->bytes : expectedBytes));

    // The body goes to a temporary file that replaces the model file only once it is complete,
    // so a failure or a killed process leaves nothing behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StorageException(QStringLiteral("Could not open ") + path + QStringLiteral(": ") + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    while (const std::optional<QByteArray> chunk = co_await stream->nextChunk(kChunkBytes)) {
        if (pin && received + chunk->size() > pin->bytes) {
            file.cancelWriting();
            throw largerThanPublished(fileName, pin->bytes, url);
        }
        writeAll(file, *chunk);
        hash.addData(*chunk);
        received += chunk->size();
    }
    const std::optional<qint64> expected = length ? length : pin ? std::optional<qint64>(pin->bytes) : std::nullopt;
    if (expected && received != *expected) {
        file.cancelWriting();
        throw downloadIncomplete(received, *expected, url);
    }
    if (pin && hash.result().toHex() != pin->sha256) {
        file.cancelWriting();
        throw checksumMismatch(fileName);
    }
    if (!file.commit())
        throw StorageException(QStringLiteral("Could not write the model file ") + path + QStringLiteral(": ")
                               + file.errorString());
    if (pin)
        published_files::remember(path, *pin);
    co_return path;
}

QCoro::Task<void> WhisperModelDownloader::deleteModel(SpeechModel model)
{
    const QString path = modelPath(model);
    QFile file(path);
    if (file.exists() && !file.remove())
        throw StorageException(QStringLiteral("Could not delete the model file ") + path + QStringLiteral(": ")
                               + file.errorString());
    published_files::forget(path);
    co_return;
}
