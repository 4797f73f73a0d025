#pragma once

#include <QList>
#include <QWidget>

#include <memory>

class HistoryEntryCard;
class QuilCard;
class QuilLabel;
class QuilSecondaryButton;
class QuilTextField;
class TranscriptionHistoryController;

// The History section: a search field over the past dictations, the count of what matches, a
// page of entry cards and the pager; a card while the history loads, and one when nothing is
// there (or nothing matches). Updated in place on every change of the controller.
class HistorySection : public QWidget {
    Q_OBJECT
public:
    explicit HistorySection(std::shared_ptr<TranscriptionHistoryController> controller, QWidget* parent = nullptr);
    ~HistorySection() override;

private:
    void _sync();

    std::shared_ptr<TranscriptionHistoryController> _controller;
    QuilTextField* _search;
    QuilCard* _loadingCard;
    QWidget* _results;
    QuilLabel* _count;
    QList<HistoryEntryCard*> _cards;
    QuilSecondaryButton* _previous;
    QuilLabel* _pageText;
    QuilSecondaryButton* _next;
    QuilCard* _emptyCard;
    QuilLabel* _emptyTitle;
    QuilLabel* _emptyText;
};
