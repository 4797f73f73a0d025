#pragma once

#include "core/foundation/observable.h"
#include "features/history/transcription_history_entry.h"

#include <QMetaObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class TranscriptionHistoryRepository;

// The search text and the page shown over the history, newest first, eight entries a page.
// An entry matches a query when its speech or refined text contains it (either case), or the
// decimal text of its token sum does.
//
// Searching keeps up with typing at tens of thousands of entries: the lower-cased texts of all
// entries are kept in one text beside them (made once per entry, as dictations arrive) and
// searched with a precomputed matcher; a query that extends the previous one looks only through
// the previous matches.
class TranscriptionHistoryController : public Observable {
    Q_OBJECT
public:
    static constexpr int kPageSize = 8;

    explicit TranscriptionHistoryController(std::shared_ptr<TranscriptionHistoryRepository> repository);
    ~TranscriptionHistoryController() override;

    // Loads the repository (once; later calls return at once).
    QCoro::Task<void> initialize();
    // Trims the text; a new query shows its first page.
    void updateSearchQuery(const QString& text);
    void goToNextPage();
    void goToPreviousPage();
    // Stops following the repository.
    void dispose();

    const QString& searchQuery() const { return _query; }
    int page() const { return _page; }
    int totalResults() const;
    int totalPages() const;
    QList<TranscriptionHistoryEntry> pageEntries() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool loading() const;

    // The completion time in local time, as "2025-03-07 09:05".
    static QString formatHistoryDateTime(const QDateTime& completedAt);

private:
    // An entry's lower-cased speech, refined text and token sum, each closed by a separator no
    // query holds (so that no match spans two of them).
    static QString _searchableOf(const TranscriptionHistoryEntry& entry);
    void _onRepositoryChanged();
    // Brings the lower-cased texts in step with the repository's entries.
    void _syncSearchables();
    // The matches of the current query: among the previous matches when `within` is set.
    void _filter(bool within);
    qsizetype _entryIndex(qsizetype filteredIndex) const;

    std::shared_ptr<TranscriptionHistoryRepository> _repository;
    QMetaObject::Connection _listening;
    QString _query;
    QString _loweredQuery;
    int _page = 0;
    // The searchable texts of the repository's entries, one after the other in the same order,
    // and where each starts (one more: the end).
    QString _searchText;
    QList<qsizetype> _starts{0};
    QString _newestIndexedId;
    // How often each UTF-16 unit occurs in the searchable texts: a query is looked for at the
    // occurrences of its rarest unit.
    std::vector<quint32> _unitCounts;
    // Indices into the entries of those that match a non-empty query, in order.
    QList<qsizetype> _matchIndices;
};
