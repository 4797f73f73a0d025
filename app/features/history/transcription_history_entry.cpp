/*
 * Converts dictation entries to and from the JSON text kept in storage, and supplies the id and
 * word count of a new entry. decode parses the array, builds its objects through fromJson and
 * sorts the result. encodeEntry writes the members that fromJson reads back, so names and value
 * types must stay in step between the two.
 */
#include "transcription_history_entry.h"

#include "core/foundation/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Gives a value of another type a text form instead of losing it: a numeric id 42 becomes "42", an
// array its compact JSON. Null and undefined give a null string, but fromJson tests present()
// before calling.
QString textForm(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below 2^53 a double holds each whole number exactly, so the integer form loses nothing.
        // Other numbers get 17 significant digits, enough to read the same double back.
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

std::optional<TranscriptionHistoryEntry> TranscriptionHistoryEntry::fromJson(const QJsonObject& object)
{
    TranscriptionHistoryEntry entry;

    const QJsonValue tokens = object.value(QStringLiteral("token_sum"));
    if (present(tokens)) {
        if (!tokens.isDouble())
            return std::nullopt;
        // Fractions are dropped toward zero, so 12.7 becomes 12 and -3.5 becomes -3. The range
        // test has to come before the cast, as converting a double outside qint64's range is
        // undefined.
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
    // A time with an offset is converted, so 09:05+01:00 is kept as 08:05 UTC. A missing or
    // unreadable time becomes the present, which sorts the entry as if just finished.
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
    // A run is counted at its first character, so leading, trailing and repeated spaces add
    // nothing: " a  bc" gives 2.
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

QByteArray encodeEntry(const TranscriptionHistoryEntry& entry)
{
    // Written directly rather than through QJsonDocument: the whole history is rewritten on every
    // addition, so this runs over thousands of entries at a time.
    QByteArray out;
    // A starting size only; the array grows when the text needs more.
    out.reserve(64 + (entry.speech.size() + entry.refined.size()) * 2);
    out.append("{\"id\":");
    json_text::appendString(out, entry.id);
    out.append(",\"completed_at\":");
    json_text::appendString(out, entry.completedAt.toUTC().toString(Qt::ISODateWithMs));
    out.append(",\"speech\":");
    json_text::appendString(out, entry.speech);
    out.append(",\"refined\":");
    json_text::appendString(out, entry.refined);
    // Written as a bare number, since fromJson rejects an entry whose token_sum is a string.
    out.append(",\"token_sum\":");
    out.append(QByteArray::number(entry.tokenSum));
    out.append('}');
    return out;
}

QByteArray encode(const QList<TranscriptionHistoryEntry>& entries)
{
    QByteArray out;
    // The repository joins its stored entries in this same form, so the two must agree. An empty
    // list gives "[]".
    out.append('[');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(encodeEntry(entries[i]));
    }
    out.append(']');
    return out;
}

QList<TranscriptionHistoryEntry> decode(const QString& text)
{
    // Empty text is not valid JSON and would throw below; here it gives an empty history.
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
    // Entries with equal times keep their stored order. The repository builds on newest first, as
    // it puts additions at the front.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.completedAt > b.completedAt; });
    return entries;
}

} // namespace transcription_history
