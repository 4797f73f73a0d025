/*
 * Shows the history page as a view of its controller: user input goes to the controller, and each
 * changed() makes _sync read everything back. _sync picks between the loading card, the results
 * and the empty card. For results, _showPage fills a fixed pool of cards, created up front, and
 * gives an entry the card that held it before where possible. The widgets must all exist before
 * the first _sync, as it touches them without null checks.
 */
#include "history_section.h"

#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_card.h"
#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_icon_view.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "features/history/history_entry_card.h"
#include "features/history/transcription_history_controller.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kMaxWidth = 920;

// Leaves the text blank for the caller or _sync to fill. secondary is captured by value because
// the style function may run after this call has returned.
QuilLabel* bodyLabel(const char* name, QWidget* parent, bool secondary = false)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextStyle([secondary](const QuilTheme& t) {
        return secondary ? t.text.bodySmall.withColor(t.colors.onSurfaceVariant)
                         : t.text.bodyMedium.withWeight(600).withColor(t.colors.onSurface);
    });
    return label;
}

} // namespace

HistorySection::HistorySection(std::shared_ptr<TranscriptionHistoryController> controller, QWidget* parent)
    : QWidget(parent), _controller(std::move(controller))
{
    setObjectName(QStringLiteral("historySection"));
    auto* content = new QWidget;
    content->setMaximumWidth(kMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(QuilUiTokens::spaceL);
    column->addWidget(new QuilPageHeader(QStringLiteral("History"),
                                         QStringLiteral("Review your recent transcriptions and processing activity."),
                                         content));
    column->addWidget(_buildSearch(content));
    column->addWidget(_buildLoading(content));
    column->addWidget(_buildResults(content));
    column->addWidget(_buildEmpty(content));
    // Takes the spare height, so that a short page stays at the top instead of spreading out.
    column->addStretch(1);
    _scroll = QuilScrollArea::fillPage(this, content);

    // Connected after the build, because _sync needs every widget and _scroll. With this as the
    // receiver, Qt drops the connection when the section is destroyed.
    connect(_controller.get(), &Observable::changed, this, &HistorySection::_sync);
    // The signal reports later changes only; this call shows what the controller holds already.
    _sync();
}

// The search field, with its magnifier in front.
QWidget* HistorySection::_buildSearch(QWidget* content)
{
    auto* searchCard = new QuilCard(content);
    searchCard->setPadding(
        QMargins(QuilUiTokens::spaceM, QuilUiTokens::spaceS, QuilUiTokens::spaceM, QuilUiTokens::spaceS));
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(QuilUiTokens::spaceS);
    searchRow->addWidget(new QuilIconView(QuilIcon::magnify, 20, quilTheme(this).colors.onSurfaceVariant, searchCard));
    _search = new QuilTextField(QString(), QStringLiteral("Search speech or refined text"), searchCard);
    _search->setObjectName(QStringLiteral("historySearchField"));
    _search->lineEdit()->setAccessibleName(QStringLiteral("Search history"));
    searchRow->addWidget(_search, 1);
    // The cast is unchecked: it relies on QuilCard having a QVBoxLayout. The loading and empty
    // cards rely on the same.
    static_cast<QVBoxLayout*>(searchCard->layout())->addLayout(searchRow);
    // The section keeps no copy of the query; _sync asks the controller for it when it words the
    // empty card.
    connect(_search, &QuilTextField::textEdited, this,
            [this](const QString& text) { _controller->updateSearchQuery(text); });
    return searchCard;
}

QWidget* HistorySection::_buildLoading(QWidget* content)
{
    _loadingCard = new QuilCard(content);
    _loadingCard->setObjectName(QStringLiteral("historyLoadingCard"));
    auto* loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(QuilUiTokens::spaceM);
    loadingRow->addWidget(new QuilCircularWaveLoader(20, quilTheme(this).colors.primary, _loadingCard));
    auto* loadingText = bodyLabel("historyLoadingText", _loadingCard, true);
    loadingText->setText(QStringLiteral("Loading local history…"));
    loadingRow->addWidget(loadingText, 1);
    static_cast<QVBoxLayout*>(_loadingCard->layout())->addLayout(loadingRow);
    return _loadingCard;
}

// The results: the count, a page of cards, the pager.
QWidget* HistorySection::_buildResults(QWidget* content)
{
    _results = new QWidget(content);
    auto* results = new QVBoxLayout(_results);
    _resultsLayout = results;
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(QuilUiTokens::spaceM);
    _count = new QuilLabel(QString(), _results);
    _count->setObjectName(QStringLiteral("historyCount"));
    _count->setTextStyle([](const QuilTheme& t) { return t.text.labelLarge.withColor(t.colors.onSurfaceVariant); });
    // The count must stay at index 0 of this layout, because _showPage inserts the cards from
    // index 1.
    results->addWidget(_count);
    // Made now, hidden and empty (cheap); each is polished and laid out when first shown.
    for (int i = 0; i < kKeptPages * TranscriptionHistoryController::kPageSize; ++i) {
        auto* card = new HistoryEntryCard(_results);
        card->hide();
        // The card is not in the layout yet; _showPage puts it there. The stamp 0 means never
        // shown, so such a card is taken before any with a higher stamp.
        _cards.append({card, QString(), 0});
    }
    _previous = new QuilSecondaryButton(QStringLiteral("Previous"), _results);
    _previous->setObjectName(QStringLiteral("historyPreviousButton"));
    _previous->setIcon(QuilIcon::chevronLeft);
    _next = new QuilSecondaryButton(QStringLiteral("Next"), _results);
    _next->setObjectName(QStringLiteral("historyNextButton"));
    _next->setIcon(QuilIcon::chevronRight);
    _next->setIconTrailing(true);
    _pageText = new QuilLabel(QString(), _results);
    _pageText->setObjectName(QStringLiteral("historyPageText"));
    _pageText->setAlignment(Qt::AlignCenter);
    _pageText->setTextStyle([](const QuilTheme& t) { return t.text.labelLarge.withColor(t.colors.onSurface); });
    connect(_previous, &QAbstractButton::clicked, this, [this] { _controller->goToPreviousPage(); });
    connect(_next, &QAbstractButton::clicked, this, [this] { _controller->goToNextPage(); });
    auto* pager = new QHBoxLayout;
    pager->addWidget(_previous);
    pager->addWidget(_pageText, 1);
    pager->addWidget(_next);
    // Added last, so cards inserted after the count push the pager down and it stays below them.
    results->addLayout(pager);
    return _results;
}

// Nothing to show.
QWidget* HistorySection::_buildEmpty(QWidget* content)
{
    _emptyCard = new QuilCard(content);
    _emptyCard->setObjectName(QStringLiteral("historyEmptyCard"));
    auto* emptyRow = new QHBoxLayout;
    emptyRow->setSpacing(QuilUiTokens::spaceM);
    emptyRow->addWidget(new QuilIconView(QuilIcon::history, 28, quilTheme(this).colors.onSurfaceVariant, _emptyCard), 0,
                        Qt::AlignTop);
    auto* emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(QuilUiTokens::spaceXs);
    _emptyTitle = bodyLabel("historyEmptyTitle", _emptyCard);
    _emptyText = bodyLabel("historyEmptyText", _emptyCard, true);
    emptyTexts->addWidget(_emptyTitle);
    emptyTexts->addWidget(_emptyText);
    emptyRow->addLayout(emptyTexts, 1);
    static_cast<QVBoxLayout*>(_emptyCard->layout())->addLayout(emptyRow);
    return _emptyCard;
}

HistorySection::~HistorySection() = default;

// Shows at most one of the three areas. While loading, the texts, cards and remembered page are
// left as they were, so a page change is noticed at the first sync after loading.
void HistorySection::_sync()
{
    const TranscriptionHistoryController& c = *_controller;
    const int results = c.totalResults();
    const bool loading = c.loading();
    _loadingCard->setVisible(loading);
    _results->setVisible(!loading && results > 0);
    _emptyCard->setVisible(!loading && results == 0);

    if (!loading && results > 0) {
        _count->setText(QString::number(results)
                        + (results == 1 ? QStringLiteral(" transcription") : QStringLiteral(" transcriptions")));
        // The cards are filled before the scroll position is touched. std::exchange stores the new
        // page and returns the old one, so a move from page 0 to 1 jumps to the top, while a
        // refresh of the same page keeps the reader's place.
        _showPage();
        // Another page is read from its top.
        if (c.page() != std::exchange(_page, c.page()))
            _scroll->verticalScrollBar()->setValue(0);
        _previous->setEnabled(c.canGoPrevious());
        _next->setEnabled(c.canGoNext());
        // page() counts from 0: page 0 of 3 reads "Page 1 of 3".
        _pageText->setText(QStringLiteral("Page %1 of %2").arg(c.page() + 1).arg(c.totalPages()));
    } else if (!loading) {
        // No results has two causes: a search without a match, or a history that is still empty.
        const bool searching = !c.searchQuery().isEmpty();
        _emptyTitle->setText(searching ? QStringLiteral("No matching results")
                                       : QStringLiteral("No transcriptions yet"));
        _emptyText->setText(searching
                                ? QStringLiteral("Try a different search term to find a transcription.")
                                : QStringLiteral("Your captured sessions will appear here once you start dictating."));
    }
}

// Assigns a card to each entry in two passes, then fills the cards and puts them in order. After a
// page with A and B, a page with B and C keeps B's card and gives C the card unused for longest.
// Turning back to a recent page thus tends to find its cards still holding the same entries.
void HistorySection::_showPage()
{
    const QList<TranscriptionHistoryEntry> entries = _controller->pageEntries();
    // A fresh stamp for this call. A card whose shownAt equals it is taken, so two entries never
    // share a card, even with equal ids.
    const quint64 now = ++_syncs;
    // -1 marks an entry that has no card yet.
    QList<int> chosen(entries.size(), -1);
    // The cards that showed these entries before.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (qsizetype k = 0; k < _cards.size(); ++k) {
            if (_cards[k].shownAt != now && _cards[k].entryId == entries[i].id) {
                chosen[i] = int(k);
                _cards[k].shownAt = now;
                break;
            }
        }
    }
    // The others: the card shown longest ago (or never).
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (chosen[i] >= 0)
            continue;
        // Finds the free card with the lowest stamp. With now 6 and stamps 5, 0, 3, 6, the choice
        // goes from card 0 to card 1 and stays there; the last is taken. The pool must hold at
        // least as many cards as the page has entries, or the choice stays -1 and the index below
        // is invalid.
        for (qsizetype k = 0; k < _cards.size(); ++k) {
            if (_cards[k].shownAt != now && (chosen[i] < 0 || _cards[k].shownAt < _cards[chosen[i]].shownAt))
                chosen[i] = int(k);
        }
        // Stamped at once, so the next entry's search passes this card over.
        _cards[chosen[i]].shownAt = now;
    }

    QList<HistoryEntryCard*> shown;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        CardSlot& slot = _cards[chosen[i]];
        // Reused cards are filled too, since an entry with the same id may carry other texts now.
        slot.card->setEntry(entries[i]);
        slot.entryId = entries[i].id;
        shown.append(slot.card);
    }
    // The lists compare card pointers in order. The same cards in the same order need no layout
    // work, only the new texts.
    if (shown != _shown) {
        for (HistoryEntryCard* card : std::as_const(_shown)) {
            // All old cards leave the layout before any goes back, so the new order can be built
            // from scratch. removeWidget neither hides nor deletes: a card on both pages stays
            // visible, and the others are hidden here.
            _resultsLayout->removeWidget(card);
            if (!shown.contains(card))
                card->hide();
        }
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Index 0 is the count, so the third entry (i = 2) goes to index 3.
            _resultsLayout->insertWidget(int(1 + i), shown[i]);
            shown[i]->show();
        }
        _shown = shown;
    }
}
