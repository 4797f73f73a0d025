#pragma once

#include "core/ui/components/quil_card.h"

struct TranscriptionHistoryEntry;
class QuilLabel;

// One past dictation: a badge with its completion time, its token sum, and the speech and
// refined texts, both selectable for copying.
class HistoryEntryCard : public QuilCard {
    Q_OBJECT
public:
    explicit HistoryEntryCard(QWidget* parent = nullptr);

    void setEntry(const TranscriptionHistoryEntry& entry);
    // Whether the texts can be marked and copied now (from when the pointer comes to the card).
    bool isSelectable() const;

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    void _setSelectable(bool selectable);

    QuilLabel* _time;
    QuilLabel* _tokens;
    QuilLabel* _speech;
    QuilLabel* _refined;
};
