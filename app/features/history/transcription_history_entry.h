#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One finished dictation as the history keeps it.
struct TranscriptionHistoryEntry {
    QString id; // microseconds since the epoch when it was recorded
    QDateTime completedAt; // UTC
    QString speech; // what the engine heard, trimmed
    QString refined; // the text that was pasted, trimmed
    qint64 tokenSum = 0; // word-count estimate of speech plus refined

    // Tolerant of older or damaged data: missing members get defaults (now, a fresh id, empty
    // texts, 0 tokens); a "token_sum" that is neither a number nor null fails the element.
    static std::optional<TranscriptionHistoryEntry> fromJson(const QJsonObject& object);
};

namespace transcription_history {

// The number of runs of non-white-space characters; 0 for a text that is blank.
qint64 estimateTokens(const QString& text);

QString microsecondsNow();

// One entry as stored: {"id", "completed_at" (UTC, ISO 8601 with milliseconds), "speech",
// "refined", "token_sum"}.
QByteArray encodeEntry(const TranscriptionHistoryEntry& entry);

// The stored JSON array text of the entries, in order.
QByteArray encode(const QList<TranscriptionHistoryEntry>& entries);

// Reads a stored text: not an array gives an empty list; elements that are not objects or
// cannot be built are skipped; the result is sorted newest first. Throws a
// std::runtime_error (with the parser's message) when the text is not valid JSON.
QList<TranscriptionHistoryEntry> decode(const QString& text);

} // namespace transcription_history
