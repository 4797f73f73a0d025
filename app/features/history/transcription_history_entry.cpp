#include "transcription_history_entry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

QString textForm(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isArray() || value.isObject())
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return {};
}

bool present(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

} // namespace

QJsonObject TranscriptionHistoryEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("completed_at"), completedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("speech"), speech},
        {QStringLiteral("refined"), refined},
        {QStringLiteral("token_sum"), double(tokenSum)},
    };
}

std::optional<TranscriptionHistoryEntry> TranscriptionHistoryEntry::fromJson(const QJsonObject& object)
{
    TranscriptionHistoryEntry entry;

    const QJsonValue tokens = object.value(QStringLiteral("token_sum"));
    if (present(tokens)) {
        if (!tokens.isDouble())
            return std::nullopt;
        const double number = std::trunc(tokens.toDouble());
        // A number too large for a count is as unusable as text.
        if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<qint64>::max() / 2))
            return std::nullopt;
        entry.tokenSum = qint64(number);
    }

    const QJsonValue completed = object.value(QStringLiteral("completed_at"));
    QDateTime when;
    if (completed.isString())
        when = QDateTime::fromString(completed.toString(), Qt::ISODateWithMs);
    entry.completedAt = when.isValid() ? when.toUTC() : QDateTime::currentDateTimeUtc();

    const QJsonValue id = object.value(QStringLiteral("id"));
    entry.id = present(id) ? textForm(id) : transcription_history::microsecondsNow();
    const QJsonValue speech = object.value(QStringLiteral("speech"));
    entry.speech = present(speech) ? textForm(speech) : QString();
    const QJsonValue refined = object.value(QStringLiteral("refined"));
    entry.refined = present(refined) ? textForm(refined) : QString();
    return entry;
}

namespace transcription_history {

qint64 estimateTokens(const QString& text)
{
    qint64 runs = 0;
    bool inRun = false;
    for (const QChar ch : text) {
        const bool space = ch.isSpace();
        if (!space && !inRun)
            ++runs;
        inRun = !space;
    }
    return runs;
}

QString microsecondsNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

QByteArray encode(const QList<TranscriptionHistoryEntry>& entries)
{
    QJsonArray array;
    for (const TranscriptionHistoryEntry& entry : entries)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<TranscriptionHistoryEntry> decode(const QString& text)
{
    if (text.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(QStringLiteral("FormatException: %1 at offset %2")
                                     .arg(error.errorString())
                                     .arg(error.offset)
                                     .toStdString());
    if (!document.isArray())
        return {};
    QList<TranscriptionHistoryEntry> entries;
    const QJsonArray array = document.array();
    entries.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        if (auto entry = TranscriptionHistoryEntry::fromJson(element.toObject()))
            entries.append(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.completedAt > b.completedAt; });
    return entries;
}

} // namespace transcription_history
