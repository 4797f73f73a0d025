#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class HistoryEntryCard;
class QuilCard;
class QuilLabel;
class QuilScrollArea;
class QuilSecondaryButton;
class QuilTextField;
class QVBoxLayout;
class TranscriptionHistoryController;

// The History section: a search field over the past dictations, the count of what matches, a
// page of entry cards and the pager; a card while the history loads, and one when nothing is
// there (or nothing matches). Updated in place on every change of the controller.
class HistorySection : public QWidget {
    Q_OBJECT
public:
    explicit HistorySection(std::shared_ptr<TranscriptionHistoryController> controller, QWidget* parent = nullptr);
    ~HistorySection() override;

    // Cards kept for recently shown entries, at most this many pages of them.
    static constexpr int kKeptPages = 4;

private:
    QWidget* _buildSearch(QWidget* content);
    QWidget* _buildLoading(QWidget* content);
    QWidget* _buildResults(QWidget* content);
    QWidget* _buildEmpty(QWidget* content);
    // A card and the entry it last showed: an entry shown again (a query typed on and deleted
    // back, a page visited again) finds its card with the text already laid out.
    struct CardSlot {
        HistoryEntryCard* card = nullptr;
        QString entryId;
        quint64 shownAt = 0;
    };

    void _sync();
    void _showPage();

    std::shared_ptr<TranscriptionHistoryController> _controller;
    QuilTextField* _search;
    QuilCard* _loadingCard;
    QWidget* _results;
    QuilLabel* _count;
    QVBoxLayout* _resultsLayout;
    QList<CardSlot> _cards;
    QList<HistoryEntryCard*> _shown; // in page order
    quint64 _syncs = 0;
    QuilScrollArea* _scroll;
    int _page = 0; // the page last shown
    QuilSecondaryButton* _previous;
    QuilLabel* _pageText;
    QuilSecondaryButton* _next;
    QuilCard* _emptyCard;
    QuilLabel* _emptyTitle;
    QuilLabel* _emptyText;
};
