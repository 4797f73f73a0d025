/*
 * Holds the dictation history in memory and writes it back whole after each addition. load fills
 * _entries from the store; addCompletedTranscription loads first if needed, puts the entry at the
 * front of both _entries and _encoded, saves the joined text and notifies. The two lists must keep
 * the same order and, once encoded, the same length.
 */
#include "transcription_history_repository.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/services/preferences_store.h"

#include <QPointer>

TranscriptionHistoryRepository::TranscriptionHistoryRepository(std::shared_ptr<PreferencesStore> preferences)
    : _preferences(std::move(preferences))
{
}

QCoro::Task<void> TranscriptionHistoryRepository::load()
{
    if (_isLoaded || _isLoading)
        co_return;
    // Set before notifying, so that a listener calling load() again returns at the check above.
    _isLoading = true;
    notifyListeners();
    try {
        _entries = transcription_history::decode(_preferences->getString(storageKey).value_or(QString()));
    } catch (...) {
        const ErrorReport report = describeError(std::current_exception());
        devlog::write(QStringLiteral("Transcription history load failed: ") + report.text + QLatin1Char('\n')
                      + (report.stackTrace.isEmpty() ? currentStackTrace() : report.stackTrace));
        _entries.clear();
    }
    // Set after a failure too, so the text is not read again. Both flags change before listeners
    // are told.
    _isLoaded = true;
    _isLoading = false;
    notifyListeners();
}

void TranscriptionHistoryRepository::_encodeAll()
{
    _encoded.clear();
    _encoded.reserve(_entries.size() + 1);
    for (const TranscriptionHistoryEntry& entry : std::as_const(_entries))
        _encoded.append(transcription_history::encodeEntry(entry));
}

QCoro::Task<void> TranscriptionHistoryRepository::addCompletedTranscription(QString refined, QString speech)
{
    // The object may be destroyed while a co_await is suspended; the pointer is then null and no
    // member may be touched.
    QPointer<TranscriptionHistoryRepository> self(this);
    if (!_isLoaded) {
        co_await load();
        if (!self)
            co_return;
    }
    const QString speechText = speech.trimmed();
    const QString refinedText = refined.trimmed();
    if (speechText.isEmpty() && refinedText.isEmpty())
        co_return;

    TranscriptionHistoryEntry entry;
    entry.id = transcription_history::microsecondsNow();
    entry.completedAt = QDateTime::currentDateTimeUtc();
    entry.speech = speechText;
    entry.refined = refinedText;
    entry.tokenSum =
        transcription_history::estimateTokens(speechText) + transcription_history::estimateTokens(refinedText);
    // The stored form of the loaded entries is made at the first addition, not at start-up.
    if (_encoded.size() != _entries.size())
        _encodeAll();
    // Must precede the move below, which gives up entry's texts. Both lists grow before the save,
    // so they stay in step even if it fails.
    _encoded.prepend(transcription_history::encodeEntry(entry));
    _entries.prepend(std::move(entry));

    QByteArray stored;
    // Two brackets and at most one comma per entry.
    qsizetype size = 2 + _encoded.size();
    for (const QByteArray& encoded : std::as_const(_encoded))
        size += encoded.size();
    stored.reserve(size);
    stored.append('[');
    for (qsizetype i = 0; i < _encoded.size(); ++i) {
        if (i > 0)
            stored.append(',');
        stored.append(_encoded[i]);
    }
    stored.append(']');
    co_await _preferences->setString(storageKey, QString::fromUtf8(stored));
    if (!self)
        co_return;
    notifyListeners();
}
