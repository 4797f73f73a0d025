#include "whisper_ggml_model_helper.h"

#include "core/foundation/app_exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <mutex>

namespace {

using L = WhisperLanguageMode;
using S = WhisperSize;

constexpr qint64 MiB = 1024 * 1024;

const std::array<WhisperGgmlModelHelper::Entry, 14> kCatalogue = {{
    {"tiny", "tiny", {L::multilingual, S::tiny}, 75 * MiB, true},
    {"tiny.en", "tiny.en", {L::englishOnly, S::tiny}, 75 * MiB, true},
    {"base", "base", {L::multilingual, S::base}, 142 * MiB, true},
    {"base.en", "base.en", {L::englishOnly, S::base}, 142 * MiB, true},
    {"small", "small", {L::multilingual, S::small}, 466 * MiB, true},
    {"small.en", "small.en", {L::englishOnly, S::small}, 466 * MiB, true},
    {"medium", "medium", {L::multilingual, S::medium}, 1500 * MiB, true},
    {"medium.en", "medium.en", {L::englishOnly, S::medium}, 1500 * MiB, true},
    {"large", "large-v3", {L::multilingual, S::large}, 2950 * MiB, true},
    {"large.en", "large-v3", {L::englishOnly, S::large}, 2950 * MiB, true},
    {"large-v3-turbo", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, true},
    {"large-v3-turbo.en", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, true},
    {"turbo", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, false},
    {"turbo.en", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, false},
}};

QString computeModelDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    return QDir::cleanPath(base + QStringLiteral("/ondrelis/models"));
}

} // namespace

const WhisperGgmlModelHelper::Entry* WhisperGgmlModelHelper::find(const QString& modelName)
{
    for (const Entry& entry : kCatalogue) {
        if (modelName == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

const WhisperGgmlModelHelper::Entry& WhisperGgmlModelHelper::resolve(const QString& modelName)
{
    if (const Entry* entry = find(modelName))
        return *entry;
    throw InvalidArgument(QStringLiteral("Unknown whisper model: ") + modelName);
}

QList<const WhisperGgmlModelHelper::Entry*> WhisperGgmlModelHelper::entries()
{
    QList<const Entry*> list;
    for (const Entry& entry : kCatalogue)
        list.append(&entry);
    return list;
}

QString WhisperGgmlModelHelper::modelFileName(const QString& modelName)
{
    return QStringLiteral("ggml-") + QLatin1String(resolve(modelName).filePart) + QStringLiteral(".bin");
}

qint64 WhisperGgmlModelHelper::estimatedModelSizeBytes(const QString& modelName)
{
    return resolve(modelName).expectedBytes;
}

QString WhisperGgmlModelHelper::modelDirectory()
{
    static std::once_flag once;
    static QString directory;
    std::call_once(once, [] { directory = computeModelDirectory(); });
    if (directory.isEmpty())
        throw TranscriptionException(QStringLiteral("Unable to get library directory"));
    return directory;
}

QString WhisperGgmlModelHelper::modelPathSync(const QString& modelName)
{
    const QString fileName = modelFileName(modelName);
    return modelDirectory() + QLatin1Char('/') + fileName;
}

QCoro::Task<QString> WhisperGgmlModelHelper::modelPath(QString modelName)
{
    co_return modelPathSync(modelName);
}

QCoro::Task<bool> WhisperGgmlModelHelper::modelExists(QString modelName)
{
    co_return QFileInfo::exists(modelPathSync(modelName));
}

QCoro::Task<std::optional<qint64>> WhisperGgmlModelHelper::localModelSizeBytes(QString modelName)
{
    const QFileInfo info(modelPathSync(modelName));
    if (!info.exists())
        co_return std::nullopt;
    co_return info.size();
}

QCoro::Task<QSet<QString>> WhisperGgmlModelHelper::downloadedModelNames()
{
    QSet<QString> names;
    for (const Entry& entry : kCatalogue) {
        if (!entry.listedWhenDownloaded)
            continue;
        const QString name = QLatin1String(entry.name);
        if (co_await modelExists(name))
            names.insert(name);
    }
    co_return names;
}

QCoro::Task<QString> WhisperGgmlModelHelper::downloadModelWithProgress(QString modelName,
                                                                       WhisperModelDownloader::CancelCheck shouldCancel,
                                                                       WhisperModelDownloader::ProgressHandler onProgress)
{
    WhisperModelDownloader downloader(WhisperModelDownloader::defaultOptions());
    co_return co_await downloader.downloadModelWithProgress(std::move(modelName), std::move(shouldCancel),
                                                            std::move(onProgress));
}

QCoro::Task<QString> WhisperGgmlModelHelper::downloadModel(QString modelName)
{
    WhisperModelDownloader downloader(WhisperModelDownloader::defaultOptions());
    co_return co_await downloader.downloadModel(std::move(modelName));
}

QCoro::Task<void> WhisperGgmlModelHelper::deleteModel(QString modelName)
{
    WhisperModelDownloader downloader(WhisperModelDownloader::defaultOptions());
    co_await downloader.deleteModel(std::move(modelName));
}
