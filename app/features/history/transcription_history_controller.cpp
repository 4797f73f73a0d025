/*
 * Keeps a searchable copy of the repository's entries and turns the query and page into the slice
 * of entries to show. A change in the repository runs _syncSearchables, then _filter, then clamps
 * the page; a new query runs _filter alone and goes back to the first page. _filter leaves indices
 * into the repository's list in _matchIndices, and pageEntries reads the entries through them.
 * Those indices hold only for the list as last synced, so the text must be brought up to date
 * before filtering.
 */
#include "transcription_history_controller.h"

#include "features/history/transcription_history_repository.h"

#include <algorithm>
#include <limits>

TranscriptionHistoryController::TranscriptionHistoryController(
    std::shared_ptr<TranscriptionHistoryRepository> repository)
    : _repository(std::move(repository))
{
    _listening =
        connect(_repository.get(), &Observable::changed, this, &TranscriptionHistoryController::_onRepositoryChanged);
    // Picks up entries already loaded: load() then returns without notifying, so the connection
    // alone would leave them out of the search.
    _syncSearchables();
}

TranscriptionHistoryController::~TranscriptionHistoryController()
{
    dispose();
}

QCoro::Task<void> TranscriptionHistoryController::initialize()
{
    auto load = _repository->load();
    co_await std::move(load);
}

void TranscriptionHistoryController::dispose()
{
    disconnect(_listening);
}

namespace {

constexpr QChar kSeparator(0x1);

// Finds a lower-cased query in the searchable texts: the query's rarest unit is looked for
// with the library's vectorised character search, and the query compared where it turns up.
// A query of common letters costs about what a Boyer-Moore search does; one with a rare
// letter or a digit skips through the text many times faster.
class QueryFinder {
public:
    // The query must not be empty, since a unit is read from it below; _filter returns early for
    // an empty one. The first of equally rare units wins. With counts of 40 for 'a' and 2 for '7',
    // the query "a7" gives _offset 1 and _unit '7'.
    QueryFinder(QStringView query, const std::vector<quint32>& counts) : _query(query)
    {
        quint32 fewest = std::numeric_limits<quint32>::max();
        for (qsizetype i = 0; i < query.size(); ++i) {
            // The counts are empty until entries have been indexed; each unit then counts as 0 and
            // the first is used.
            const quint32 count = counts.empty() ? 0 : counts[query[i].unicode()];
            if (count < fewest) {
                fewest = count;
                _offset = i;
            }
        }
        _unit = query[_offset];
    }

    // Where the query starts in `text` at or after `from`, or -1.
    qsizetype indexIn(QStringView text, qsizetype from = 0) const
    {
        const qsizetype length = _query.size();
        // Starting _offset further on keeps the match's start at or after `from`. For "a7" in
        // "xa7" with _offset 1, the search begins at 1, hits '7' at 2 and compares from 1.
        for (qsizetype at = from + _offset;;) {
            const qsizetype hit = text.indexOf(_unit, at);
            // Once the query would run past the end, later hits would too.
            if (hit < 0 || hit - _offset + length > text.size())
                return -1;
            const qsizetype start = hit - _offset;
            if (text.sliced(start, length) == _query)
                return start;
            at = hit + 1;
        }
    }

private:
    // A view, not a copy: the string passed in must outlive the finder.
    QStringView _query;
    qsizetype _offset = 0;
    QChar _unit;
};

void count(const QString& text, std::vector<quint32>& counts)
{
    if (counts.empty())
        counts.assign(0x10000, 0);
    for (const QChar c : text)
        ++counts[c.unicode()];
}

} // namespace

QString TranscriptionHistoryController::_searchableOf(const TranscriptionHistoryEntry& entry)
{
    // QString::toLower follows Unicode's mapping, whatever the locale.
    return entry.speech.toLower() + kSeparator + entry.refined.toLower() + kSeparator + QString::number(entry.tokenSum)
           + kSeparator;
}

void TranscriptionHistoryController::_syncSearchables()
{
    const QList<TranscriptionHistoryEntry>& entries = _repository->entries();
    const qsizetype indexed = _starts.size() - 1;
    const qsizetype added = entries.size() - indexed;
    // Dictations arrive at the front: when the entries after them are the ones already indexed,
    // only the new ones are lower-cased.
    const bool prepended = added >= 0 && (indexed == 0 || entries.at(added).id == _newestIndexedId);
    if (!prepended) {
        _searchText.clear();
        _starts = {0};
        _unitCounts.clear();
    }
    if (!prepended || added > 0) {
        const qsizetype fresh = prepended ? added : entries.size();
        QString text;
        QList<qsizetype> starts;
        starts.reserve(entries.size() + 1);
        for (qsizetype i = 0; i < fresh; ++i) {
            starts.append(text.size());
            text += _searchableOf(entries.at(i));
        }
        // Old offsets move right by the length of the new text, the closing end offset included.
        // With _starts {0, 7} and 10 new units the result is {0, 10, 17}.
        for (const qsizetype start : std::as_const(_starts))
            starts.append(start + text.size());
        count(text, _unitCounts);
        _searchText.prepend(text);
        _starts = std::move(starts);
    }
    _newestIndexedId = entries.isEmpty() ? QString() : entries.first().id;
}

void TranscriptionHistoryController::_filter(bool within)
{
    if (_loweredQuery.isEmpty()) {
        // Empty here means no filter, not no matches: totalResults and _entryIndex then go by the
        // repository's list, and the next query searches all the text.
        _matchIndices.clear();
        return;
    }
    const QueryFinder matcher(_loweredQuery, _unitCounts);
    const QStringView text(_searchText);
    QList<qsizetype> matches;
    if (within) {
        // The indices are ascending, so the narrowed list is too. The extra last offset gives the
        // final entry its end.
        for (const qsizetype index : std::as_const(_matchIndices)) {
            if (matcher.indexIn(text.sliced(_starts[index], _starts[index + 1] - _starts[index])) >= 0)
                matches.append(index);
        }
    } else {
        // One pass over all the text: after a hit, on from the next entry.
        qsizetype from = 0;
        for (;;) {
            const qsizetype hit = matcher.indexIn(text, from);
            if (hit < 0)
                break;
            // upper_bound finds the first start beyond the hit, so the entry is the one before it.
            // With _starts {0, 10, 17} a hit at 12 gives index 1 and the search resumes at 17, so
            // an entry is listed once however often it matches.
            const qsizetype index = std::upper_bound(_starts.cbegin(), _starts.cend(), hit) - _starts.cbegin() - 1;
            matches.append(index);
            from = _starts[index + 1];
        }
    }
    _matchIndices = std::move(matches);
}

void TranscriptionHistoryController::updateSearchQuery(const QString& text)
{
    const QString query = text.trimmed();
    if (query == _query)
        return;
    const QString lowered = query.toLower();
    // A query that contains the previous one can only match among the previous matches.
    const bool within = !_loweredQuery.isEmpty() && lowered.contains(_loweredQuery);
    _query = query;
    // Set before _filter, which reads it, while _matchIndices still holds the previous query's
    // result.
    _loweredQuery = lowered;
    _filter(within);
    _page = 0;
    notifyListeners();
}

void TranscriptionHistoryController::_onRepositoryChanged()
{
    _syncSearchables();
    // Additions at the front shift the indices, so the previous matches cannot be narrowed.
    _filter(false);
    _page = std::clamp(_page, 0, totalPages() - 1);
    notifyListeners();
}

int TranscriptionHistoryController::totalResults() const
{
    return int(_loweredQuery.isEmpty() ? _repository->entries().size() : _matchIndices.size());
}

int TranscriptionHistoryController::totalPages() const
{
    const int results = totalResults();
    // Rounds up: 17 results give (17 + 7) / 8 = 3 pages. No results still count as one page, which
    // keeps the clamp's upper bound in _onRepositoryChanged at 0 or more.
    return results == 0 ? 1 : (results + kPageSize - 1) / kPageSize;
}

qsizetype TranscriptionHistoryController::_entryIndex(qsizetype filteredIndex) const
{
    return _loweredQuery.isEmpty() ? filteredIndex : _matchIndices.at(filteredIndex);
}

QList<TranscriptionHistoryEntry> TranscriptionHistoryController::pageEntries() const
{
    QList<TranscriptionHistoryEntry> page;
    const int results = totalResults();
    if (results == 0)
        return page;
    const int first = kPageSize * std::min(_page, totalPages() - 1);
    const QList<TranscriptionHistoryEntry>& entries = _repository->entries();
    // With 17 results, page 2 starts at 16 and stops at 17, giving one entry.
    for (int i = first; i < std::min(results, first + kPageSize); ++i)
        page.append(entries.at(_entryIndex(i)));
    return page;
}

bool TranscriptionHistoryController::canGoNext() const
{
    return totalResults() > 0 && _page < totalPages() - 1;
}

bool TranscriptionHistoryController::canGoPrevious() const
{
    return totalResults() > 0 && _page >= 1;
}

bool TranscriptionHistoryController::loading() const
{
    return _repository->isLoading();
}

void TranscriptionHistoryController::goToNextPage()
{
    if (!canGoNext())
        return;
    ++_page;
    notifyListeners();
}

void TranscriptionHistoryController::goToPreviousPage()
{
    if (totalResults() == 0 || _page <= 0)
        return;
    --_page;
    notifyListeners();
}

QString TranscriptionHistoryController::formatHistoryDateTime(const QDateTime& completedAt)
{
    const QDateTime local = completedAt.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}
