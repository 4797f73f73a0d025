/*
 * Works out where a model's file lives and whether it is there, and hands downloads and removal to
 * a WhisperModelDownloader made for each call. Paths join the folder from modelDirectory() with
 * the model's own file name, so an unknown model fails as soon as its path is needed. The lookups
 * are coroutines in form only: their file checks run directly on the calling thread.
 */
#include "whisper_ggml_model_helper.h"

#include "core/foundation/app_exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace {

QString computeModelDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without this test an empty base would turn into "/ondrelis/models" at the root of the file
    // system.
    if (base.isEmpty())
        return QString();
    return QDir::cleanPath(base + QStringLiteral("/ondrelis/models"));
}

} // namespace

QString WhisperGgmlModelHelper::modelDirectory()
{
    static std::once_flag once;
    static QString directory;
    // Threads that ask at the same moment wait for one computation. An empty result is kept too,
    // so once the lookup has failed, later calls in this process throw as well.
    std::call_once(once, [] { directory = computeModelDirectory(); });
    if (directory.isEmpty())
        throw TranscriptionException(QStringLiteral("Unable to get library directory"));
    return directory;
}

QString WhisperGgmlModelHelper::modelPathSync(const SpeechModel& model)
{
    return modelDirectory() + QLatin1Char('/') + model.fileName();
}

QCoro::Task<QString> WhisperGgmlModelHelper::modelPath(SpeechModel model)
{
    co_return modelPathSync(model);
}

QCoro::Task<bool> WhisperGgmlModelHelper::modelExists(SpeechModel model)
{
    co_return QFileInfo::exists(modelPathSync(model));
}

QCoro::Task<std::optional<qint64>> WhisperGgmlModelHelper::localModelSizeBytes(SpeechModel model)
{
    const QFileInfo info(modelPathSync(model));
    // No value means no file, which keeps a missing file apart from an empty one, whose size is 0.
    if (!info.exists())
        co_return std::nullopt;
    co_return info.size();
}

QCoro::Task<QSet<QString>> WhisperGgmlModelHelper::downloadedModelNames()
{
    QSet<QString> names;
    for (const SpeechModel& model : SpeechModel::catalogue()) {
        if (model.listedWhenDownloaded() && co_await modelExists(model))
            names.insert(model.name());
    }
    co_return names;
}

QCoro::Task<QString>
WhisperGgmlModelHelper::downloadModelWithProgress(SpeechModel model, WhisperModelDownloader::CancelCheck shouldCancel,
                                                  WhisperModelDownloader::ProgressHandler onProgress)
{
    // The downloader is a local, so the task is awaited here and not simply passed on: that keeps
    // the downloader alive until the download ends.
    WhisperModelDownloader downloader(WhisperModelDownloader::defaultOptions());
    co_return co_await downloader.downloadModelWithProgress(std::move(model), std::move(shouldCancel),
                                                            std::move(onProgress));
}

QCoro::Task<QString> WhisperGgmlModelHelper::downloadModel(SpeechModel model)
{
    WhisperModelDownloader downloader(WhisperModelDownloader::defaultOptions());
    co_return co_await downloader.downloadModel(std::move(model));
}

QCoro::Task<void> WhisperGgmlModelHelper::deleteModel(SpeechModel model)
{
    WhisperModelDownloader downloader(WhisperModelDownloader::defaultOptions());
    co_await downloader.deleteModel(std::move(model));
}
