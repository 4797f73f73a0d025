#pragma once

#include "core/foundation/observable.h"
#include "features/history/transcription_history_entry.h"
#include "features/history/transcription_history_writer.h"

#include <memory>

class PreferencesStore;

// The history of finished dictations, newest first, kept in the preferences store under
// "transcription_history_v1" as one JSON array. Loaded once; only additions change it.
class TranscriptionHistoryRepository : public Observable, public TranscriptionHistoryWriter {
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("transcription_history_v1");

    explicit TranscriptionHistoryRepository(std::shared_ptr<PreferencesStore> preferences);

    const QList<TranscriptionHistoryEntry>& entries() const { return _entries; }
    bool isLoading() const { return _isLoading; }
    bool isLoaded() const { return _isLoaded; }

    // Reads the stored list once; later calls return at once. Text that is not JSON is logged
    // and the history starts empty.
    QCoro::Task<void> load();

    // Records one dictation (both texts trimmed; nothing when both are blank), persists the
    // whole list and notifies. A failing store fails the call; the entry stays in memory.
    QCoro::Task<void> addCompletedTranscription(QString refined, QString speech) override;

private:
    void _encodeAll();

    std::shared_ptr<PreferencesStore> _preferences;
    QList<TranscriptionHistoryEntry> _entries;
    // The stored form of each entry, in the same order, made once per entry: every addition
    // writes the whole list.
    QList<QByteArray> _encoded;
    bool _isLoading = false;
    bool _isLoaded = false;
};
