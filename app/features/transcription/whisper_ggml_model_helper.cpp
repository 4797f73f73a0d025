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

// The files of whisper.cpp's public model repository (ggerganov/whisper.cpp on Hugging Face),
// with the size and SHA-256 that repository publishes for each.
constexpr qint64 kTinyBytes = 77691713;
constexpr const char* kTinySha = "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21";
constexpr qint64 kTinyEnBytes = 77704715;
constexpr const char* kTinyEnSha = "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f";
constexpr qint64 kBaseBytes = 147951465;
constexpr const char* kBaseSha = "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe";
constexpr qint64 kBaseEnBytes = 147964211;
constexpr const char* kBaseEnSha = "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002";
constexpr qint64 kSmallBytes = 487601967;
constexpr const char* kSmallSha = "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b";
constexpr qint64 kSmallEnBytes = 487614201;
constexpr const char* kSmallEnSha = "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d";
constexpr qint64 kMediumBytes = 1533763059;
constexpr const char* kMediumSha = "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208";
constexpr qint64 kMediumEnBytes = 1533774781;
constexpr const char* kMediumEnSha = "cc37e93478338ec7700281a7ac30a10128929eb8f427dda2e865faa8f6da4356";
constexpr qint64 kLargeV3Bytes = 3095033483;
constexpr const char* kLargeV3Sha = "64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2";
constexpr qint64 kTurboBytes = 1624555275;
constexpr const char* kTurboSha = "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69";

const std::array<WhisperGgmlModelHelper::Entry, 14> kCatalogue = {{
    {"tiny", "tiny", {L::multilingual, S::tiny}, 75 * MiB, true, kTinyBytes, kTinySha},
    {"tiny.en", "tiny.en", {L::englishOnly, S::tiny}, 75 * MiB, true, kTinyEnBytes, kTinyEnSha},
    {"base", "base", {L::multilingual, S::base}, 142 * MiB, true, kBaseBytes, kBaseSha},
    {"base.en", "base.en", {L::englishOnly, S::base}, 142 * MiB, true, kBaseEnBytes, kBaseEnSha},
    {"small", "small", {L::multilingual, S::small}, 466 * MiB, true, kSmallBytes, kSmallSha},
    {"small.en", "small.en", {L::englishOnly, S::small}, 466 * MiB, true, kSmallEnBytes, kSmallEnSha},
    {"medium", "medium", {L::multilingual, S::medium}, 1500 * MiB, true, kMediumBytes, kMediumSha},
    {"medium.en", "medium.en", {L::englishOnly, S::medium}, 1500 * MiB, true, kMediumEnBytes, kMediumEnSha},
    {"large", "large-v3", {L::multilingual, S::large}, 2950 * MiB, true, kLargeV3Bytes, kLargeV3Sha},
    {"large.en", "large-v3", {L::englishOnly, S::large}, 2950 * MiB, true, kLargeV3Bytes, kLargeV3Sha},
    {"large-v3-turbo", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, true, kTurboBytes, kTurboSha},
    {"large-v3-turbo.en", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, true, kTurboBytes, kTurboSha},
    {"turbo", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, false, kTurboBytes, kTurboSha},
    {"turbo.en", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, false, kTurboBytes, kTurboSha},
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

QCoro::Task<QString>
WhisperGgmlModelHelper::downloadModelWithProgress(QString modelName, WhisperModelDownloader::CancelCheck shouldCancel,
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
