/*
 * Checks model files against their pinned size and SHA-256, and saves a small record so that an
 * unchanged file need not be hashed again. problem goes from cheap to costly: existence, size,
 * record, then the full hash. A missing, unreadable or outdated record is no error; it just leads
 * to hashing. catalogueCheck picks the pin by file name.
 */
#include "published_files.h"

#include "features/transcription/engine/whisper_engine.h"
#include "features/transcription/voice_activity_model_fetcher.h"
#include "features/transcription/whisper_ggml_model_helper.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace published_files {

namespace {

QString recordPath(const QString& path)
{
    return path + QStringLiteral(".verified");
}

// What the record holds about the file: any write, rename or change of its times changes the
// change time, which no user can set.
QJsonObject describe(const QFileInfo& file, const QByteArray& sha256)
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53. Sizes and millisecond
    // times therefore compare equal after being written and read back.
    return QJsonObject{{QStringLiteral("bytes"), double(file.size())},
                       {QStringLiteral("modified_ms"), double(file.lastModified().toMSecsSinceEpoch())},
                       {QStringLiteral("changed_ms"), double(file.metadataChangeTime().toMSecsSinceEpoch())},
                       {QStringLiteral("sha256"), QString::fromLatin1(sha256)}};
}

// The whole object must match, including the pin's hash, so a new pin for the same file name also
// makes the old record useless. The size limit avoids reading a large file that cannot be a
// record.
bool remembered(const QString& path, const FilePin& pin)
{
    QFile record(recordPath(path));
    if (!record.open(QIODevice::ReadOnly) || record.size() > 4096)
        return false;
    const QJsonObject stored = QJsonDocument::fromJson(record.readAll()).object();
    return !stored.isEmpty() && stored == describe(QFileInfo(path), pin.sha256);
}

QString notPublished(const QString& path)
{
    return QStringLiteral("The file %1 is not the published one (damaged or replaced): download it again")
        .arg(QFileInfo(path).fileName());
}

} // namespace

// Compares the size but not the content: the caller must have checked the hash already. Call it
// once the file has its final name, since a later rename would outdate the record.
bool remember(const QString& path, const FilePin& pin)
{
    const QFileInfo file(path);
    if (!file.exists() || file.size() != pin.bytes)
        return false;
    // QSaveFile puts the record in place at commit, so an interrupted write does not leave half a
    // record behind.
    QSaveFile record(recordPath(path));
    return record.open(QIODevice::WriteOnly)
           && record.write(QJsonDocument(describe(file, pin.sha256)).toJson(QJsonDocument::Compact)) > 0
           && record.commit();
}

std::optional<QString> problem(const QString& path, const FilePin& pin)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("Model file not found: ") + path;
    if (file.size() != pin.bytes)
        return notPublished(path);
    if (remembered(path, pin))
        return std::nullopt;
    QFile content(path);
    if (!content.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not read ") + path + QStringLiteral(": ") + content.errorString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&content))
        return QStringLiteral("Could not read ") + path + QStringLiteral(": ") + content.errorString();
    // toHex gives lower-case digits, so the pin has to be written in lower case too.
    if (hash.result().toHex() != pin.sha256)
        return notPublished(path);
    // The result is ignored on purpose: without a record the file is still good, and the next
    // check reads it again.
    remember(path, pin);
    return std::nullopt;
}

void forget(const QString& path)
{
    QFile::remove(recordPath(path));
}

std::function<std::optional<QString>(const QString& path)> catalogueCheck()
{
    // Captures nothing, so the function can be copied and kept freely. The folder plays no part in
    // choosing the pin, just the file name.
    return [](const QString& path) -> std::optional<QString> {
        const QString name = QFileInfo(path).fileName();
        if (name == QLatin1String(WhisperEngine::voiceActivityFileName))
            return problem(path, VoiceActivityModelFetcher::publishedFile());
        for (const SpeechModel& model : SpeechModel::catalogue()) {
            if (name == model.fileName())
                return problem(path, FilePin{model.entry().fileBytes, QByteArray(model.entry().sha256)});
        }
        return QStringLiteral("The file %1 is not one of the published models").arg(name);
    };
}

} // namespace published_files
