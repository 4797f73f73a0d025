#include "whisper_model_downloader.h"

#include "core/config/env.h"
#include "download/model_download_parts.h"
#include "features/transcription/published_files.h"
#include "shared_downloads.h"
#include "whisper_ggml_model_helper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <unistd.h>

#include <cstdio>

using namespace model_download;
using FilePin = WhisperModelDownloader::FilePin;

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

namespace {

// What a download expects of the file: its whole size for the progress, and the size the
// finished file must measure when the server announced one.
struct ExpectedSize {
    qint64 total = 0;
    std::optional<qint64> announced;
};

ExpectedSize expectedSize(const HttpStream& stream, qint64 offset, const std::optional<FilePin>& pin, qint64 shownBytes)
{
    const std::optional<qint64> length = stream.contentLength();
    ExpectedSize size;
    size.total = !length ? (pin ? pin->bytes : shownBytes) : stream.status() == 206 ? *length + offset : *length;
    size.announced = length ? std::optional<qint64>(size.total) : std::nullopt;
    if (stream.status() == 206) {
        if (const std::optional<qint64> whole = rangeTotal(stream.header("Content-Range")))
            size.announced = whole;
    }
    return size;
}

// A model file that is already there counts as a finished download.
QString reportPresent(const QString& path, const WhisperModelDownloader::ProgressHandler& onProgress)
{
    const qint64 size = QFileInfo(path).size();
    WhisperModelDownloadProgress progress;
    progress.receivedBytes = size;
    progress.totalBytes = size;
    progress.eta = std::chrono::seconds(0);
    progress.done = true;
    if (onProgress)
        onProgress(progress);
    return path;
}

// Appends the body to the partial file until it ends. A stop must not wait for the next bytes:
// a stalled connection would hold it until the stall limit and then report a failure. Once
// asked for, the stop stands, and it deletes the partial file.
QCoro::Task<void> receiveBody(HttpStream& stream, QFile& part, ProgressReporter& progress, qint64 offset,
                              WhisperModelDownloader::CancelCheck shouldCancel, std::optional<FilePin> pin,
                              QString fileName, QUrl url)
{
    WriteBack writeBack(offset);
    bool stopping = false;
    const auto stopAsked = [&stopping, &shouldCancel] {
        stopping = stopping || (shouldCancel && shouldCancel());
        return stopping;
    };
    QTimer stopWatch;
    stopWatch.setInterval(kStopPollMs);
    QObject::connect(&stopWatch, &QTimer::timeout, [&stopAsked, &stream] {
        if (stopAsked())
            stream.abort();
    });
    if (shouldCancel)
        stopWatch.start();
    for (;;) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await stream.nextChunk(kChunkBytes);
        } catch (const HttpException&) {
            if (!stopAsked())
                throw;
        }
        if (stopAsked()) {
            part.close();
            QFile::remove(part.fileName());
            throw DownloadCancelledException();
        }
        if (!chunk)
            co_return;
        if (pin && progress.received() + chunk->size() > pin->bytes) {
            part.close();
            QFile::remove(part.fileName());
            throw largerThanPublished(fileName, pin->bytes, url);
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
            throw StorageException(QStringLiteral("Could not write the model file ") + part.fileName()
                                   + QStringLiteral(": ") + writeError);
        progress.add(chunk->size());
        progress.report(false);
    }
}

// Puts a complete partial file in the model file's place once it is on the disk, has the
// announced size and, for a pinned file, the published size and checksum.
QCoro::Task<void> finishPart(QFile& part, QString path, qint64 received, std::optional<qint64> announced,
                             std::optional<FilePin> pin, QString fileName, QUrl url)
{
    const QString partPath = part.fileName();
    QFuture<bool> syncing = QtConcurrent::run([&part] { return part.flush() && ::fdatasync(part.handle()) == 0; });
    if (!co_await syncing)
        throw StorageException(QStringLiteral("Could not write the model file ") + partPath + QStringLiteral(": ")
                               + part.errorString());
    part.close();
    if (announced && received != *announced) {
        // A file shorter than announced is resumable; a longer one is not the announced file.
        if (received > *announced)
            QFile::remove(partPath);
        throw downloadIncomplete(received, *announced, url);
    }
    if (pin && received < pin->bytes)
        throw downloadIncomplete(received, pin->bytes, url); // resumable
    if (pin) {
        // The checksum is taken from the file on disk, the one that is put into place, not from
        // the bytes as they arrived.
        QFuture<QByteArray> hashing = QtConcurrent::run([partPath, received] {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            return hashPrefix(hash, partPath, received) ? hash.result().toHex() : QByteArray();
        });
        const QByteArray sha256 = co_await hashing;
        if (sha256.isEmpty())
            throw StorageException(QStringLiteral("Could not read the partial model file ") + partPath);
        if (sha256 != pin->sha256) {
            QFile::remove(partPath);
            throw checksumMismatch(fileName);
        }
    }
    // One step that replaces whatever is at the model's place: there is never a moment without
    // a model file once one was there.
    if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw StorageException(QStringLiteral("Could not move the finished model into place: ") + path);
    // Checked once, here: the engine's check before loading finds it remembered.
    if (pin)
        published_files::remember(path, *pin);
}

} // namespace

QCoro::Task<std::unique_ptr<HttpStream>> WhisperModelDownloader::_openFrom(HttpClient& http, QUrl url, QString partPath,
                                                                           qint64& offset) const
{
    QNetworkRequest request = modelRequest(url);
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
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
    co_return stream;
}

QCoro::Task<QString> WhisperModelDownloader::_downloadWithProgress(SpeechModel model, CancelCheck shouldCancel,
                                                                   ProgressHandler onProgress)
{
    const QString path = modelPath(model);
    const QString partPath = path + QStringLiteral(".part");
    if (QFileInfo::exists(path))
        co_return reportPresent(path, onProgress);

    // Only one writer per partial file, in this process or another.
    _ensureRoom(model.name(), 0);
    const PartFileLock lock(partPath);
    qint64 offset = QFileInfo::exists(partPath) ? std::max<qint64>(QFileInfo(partPath).size(), 0) : 0;
    const QUrl url = downloadUrl(model);
    // The client lives for this download only; leaving this function closes its connections.
    HttpClient http;
    std::unique_ptr<HttpStream> stream = co_await _openFrom(http, url, partPath, offset);

    const std::optional<FilePin> pin = _options.pinFor(model);
    const ExpectedSize size = expectedSize(*stream, offset, pin, model.expectedBytes());
    _checkAnnounced(model.fileName(), pin, size.announced, url);
    _ensureRoom(model.name(), size.total - offset);

    QFile part(partPath);
    if (!part.open(offset >= 1 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw StorageException(QStringLiteral("Could not open ") + partPath + QStringLiteral(": ")
                               + part.errorString());
    ProgressReporter progress(onProgress, offset, size.total);
    progress.report(false);
    co_await receiveBody(*stream, part, progress, offset, std::move(shouldCancel), pin, model.fileName(), url);
    co_await finishPart(part, path, progress.received(), size.announced, pin, model.fileName(), url);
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
