#include "json_file_preferences.h"

#include "core/platform/private_files.h"

#include "core/services/set_aside_copies.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/foundation/json_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace {

// One member a line. The values are only text, booleans and numbers; the history makes the
// text large, so it is escaped directly instead of through QJsonDocument.
QByteArray serialise(const QMap<QString, QVariant>& values)
{
    QByteArray out("{\n");
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it != values.constBegin())
            out.append(",\n");
        out.append("  ");
        json_text::appendString(out, it.key());
        out.append(": ");
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString: json_text::appendString(out, value.toString()); break;
        case QMetaType::Bool: out.append(value.toBool() ? "true" : "false"); break;
        case QMetaType::Double: json_text::appendNumber(out, value.toDouble()); break;
        default:
            out.append(QJsonDocument(QJsonArray{value.toJsonValue()}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        }
    }
    out.append("\n}\n");
    return out;
}

QMap<QString, QVariant> fromJson(const QJsonObject& object)
{
    QMap<QString, QVariant> values;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString())
            values.insert(it.key(), value.toString());
        else if (value.isBool())
            values.insert(it.key(), value.toBool());
        else if (value.isDouble())
            values.insert(it.key(), value.toDouble());
        else
            values.insert(it.key(), QVariant::fromValue(value));
    }
    return values;
}

// Writes the whole store; returns an error text, empty on success.
QString writeFile(const QString& path, const QMap<QString, QVariant>& values)
{
    const QFileInfo info(path);
    if (!private_files::makeFolder(info.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Dictated text lives here: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = serialise(values);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString damagedPrefix(const QString& path)
{
    return QFileInfo(path).completeBaseName() + QStringLiteral(".damaged-");
}

QString damagedName(const QString& path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(damagedPrefix(path) + set_aside_copies::stampFor(QDateTime::currentDateTime())
                                       + QLatin1Char('.') + info.suffix());
}

} // namespace

JsonFilePreferences::JsonFilePreferences(QString path, Values values)
    : _path(std::move(path)), _values(std::move(values))
{
}

QString JsonFilePreferences::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("ondrelis/preferences.json"));
}

std::shared_ptr<JsonFilePreferences> JsonFilePreferences::open(const QString& path)
{
    set_aside_copies::removeOlderThan(QFileInfo(path).absolutePath(), damagedPrefix(path), set_aside_copies::kKeptFor);
    QFile file(path);
    if (!file.exists())
        return std::shared_ptr<JsonFilePreferences>(new JsonFilePreferences(path, {}));
    if (!file.open(QIODevice::ReadOnly))
        throw StorageException(
            QStringLiteral("Could not read the preferences file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        return std::shared_ptr<JsonFilePreferences>(new JsonFilePreferences(path, fromJson(document.object())));

    // Keep the damaged file for the user (and for us) before anything overwrites it.
    const QString kept = damagedName(path);
    if (!QFile::rename(path, kept))
        throw StorageException(
            QStringLiteral("The preferences file %1 is damaged and could not be moved aside").arg(path));
    devlog::write(
        QStringLiteral("Preferences file was damaged (%1); kept it as %2 and started from defaults")
            .arg(error.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object") : error.errorString(),
                 kept));
    return std::shared_ptr<JsonFilePreferences>(new JsonFilePreferences(path, {}));
}

bool JsonFilePreferences::containsKey(const QString& key) const
{
    return _values.contains(key);
}

std::optional<QString> JsonFilePreferences::getString(const QString& key) const
{
    const QVariant value = _values.value(key);
    return value.typeId() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> JsonFilePreferences::getBool(const QString& key) const
{
    const QVariant value = _values.value(key);
    return value.typeId() == QMetaType::Bool ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<double> JsonFilePreferences::getDouble(const QString& key) const
{
    const QVariant value = _values.value(key);
    return value.typeId() == QMetaType::Double ? std::optional(value.toDouble()) : std::nullopt;
}

QCoro::Task<void> JsonFilePreferences::setString(const QString& key, const QString& value)
{
    return _set(key, value);
}

QCoro::Task<void> JsonFilePreferences::setBool(const QString& key, bool value)
{
    return _set(key, value);
}

QCoro::Task<void> JsonFilePreferences::setDouble(const QString& key, double value)
{
    return _set(key, value);
}

QCoro::Task<void> JsonFilePreferences::remove(const QString& key)
{
    _values.remove(key);
    return _persist();
}

QCoro::Task<void> JsonFilePreferences::_set(const QString& key, QVariant value)
{
    _values.insert(key, std::move(value));
    return _persist();
}

QCoro::Task<void> JsonFilePreferences::_persist()
{
    const quint64 wanted = ++_changes;
    while (_savedChanges < wanted) {
        if (_writing) {
            co_await qCoro(this, &JsonFilePreferences::writeFinished);
            if (_savedChanges < wanted && _failedChanges >= wanted)
                throw StorageException(_lastError);
            continue;
        }
        _writing = true;
        const quint64 covering = _changes;
        const QString error = co_await QtConcurrent::run(writeFile, _path, _values);
        _writing = false;
        if (error.isEmpty()) {
            _savedChanges = covering;
        } else {
            _failedChanges = covering;
            _lastError = QStringLiteral("Could not save the preferences file %1: %2").arg(_path, error);
            devlog::write(_lastError);
        }
        Q_EMIT writeFinished();
        if (!error.isEmpty())
            throw StorageException(_lastError);
    }
}
