/*
 * Shows one history entry as a card whose widgets are built once, empty, and refilled by setEntry,
 * so a card can serve one entry after another. Filling makes the two texts plain unless the
 * pointer is on the card; enterEvent makes them selectable. Both paths go through _setSelectable,
 * which keeps the speech and refined labels in the same mode.
 */
#include "history_entry_card.h"

#include "core/ui/components/quil_icon_view.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/theme/quil_theme.h"
#include "features/history/transcription_history_controller.h"
#include "features/history/transcription_history_entry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A small rounded badge behind the clock and the time.
class TimeBadge : public QWidget {
public:
    explicit TimeBadge(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    // The theme is read at each paint, so the badge uses the colours current then. A radius of
    // half the height makes the ends round: 24 high gives 12.
    void paintEvent(QPaintEvent*) override
    {
        const QuilTheme& theme = quilTheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(atOpacity(theme.colors.primary, 0.14));
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// Selection is not switched on here, whatever the name says; _setSelectable does that once the
// card is in use.
QuilLabel* selectableText(const char* name, QWidget* parent)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
    return label;
}

QuilLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QuilLabel(text, parent);
    label->setTextStyle([](const QuilTheme& t) {
        return t.text.labelSmall.withWeight(600).withLetterSpacing(0.6).withColor(t.colors.onSurfaceVariant);
    });
    return label;
}

} // namespace

// Leaves the time, tokens and both texts blank until setEntry is called. The widgets are children
// of the card or its badge, so Qt deletes them with it.
HistoryEntryCard::HistoryEntryCard(QWidget* parent) : QuilCard(parent)
{
    setObjectName(QStringLiteral("historyEntryCard"));
    auto* badge = new TimeBadge(this);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(QuilUiTokens::spaceS, 3, QuilUiTokens::spaceS + 2, 3);
    badgeLayout->setSpacing(QuilUiTokens::spaceXs + 2);
    badgeLayout->addWidget(new QuilIconView(QuilIcon::clockOutline, 14, quilTheme(this).colors.primary, badge));
    _time = new QuilLabel(QString(), badge);
    _time->setObjectName(QStringLiteral("historyEntryTime"));
    _time->setTextStyle([](const QuilTheme& t) { return t.text.labelMedium.withColor(t.colors.onSurface); });
    badgeLayout->addWidget(_time);

    _tokens = new QuilLabel(QString(), this);
    _tokens->setObjectName(QStringLiteral("historyEntryTokens"));
    _tokens->setTextStyle([](const QuilTheme& t) { return t.text.labelMedium.withColor(t.colors.onSurfaceVariant); });

    auto* header = new QHBoxLayout;
    header->setSpacing(QuilUiTokens::spaceS);
    header->addWidget(badge, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and pushes the token label to the right edge.
    header->addStretch(1);
    header->addWidget(_tokens, 0, Qt::AlignVCenter);

    _speech = selectableText("historyEntrySpeech", this);
    _refined = selectableText("historyEntryRefined", this);

    // A widget can have only one layout, so a vertical one already installed by the base class is
    // reused, and a new one is made only when there is none to use.
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    if (!column) {
        column = new QVBoxLayout(this);
    }
    column->setSpacing(QuilUiTokens::spaceXs);
    column->addLayout(header);
    column->addSpacing(QuilUiTokens::spaceS);
    column->addWidget(caption(QStringLiteral("Speech"), this));
    column->addWidget(_speech);
    column->addSpacing(QuilUiTokens::spaceS);
    column->addWidget(caption(QStringLiteral("Refined"), this));
    column->addWidget(_refined);
}

// Overwrites all four labels, so nothing of an earlier entry remains. With the pointer already on
// the card the mode is kept, because no new enter event would come to make the texts selectable
// again.
void HistoryEntryCard::setEntry(const TranscriptionHistoryEntry& entry)
{
    // A selectable label keeps a whole text document: much slower to fill and to paint, which
    // a page of cards pays at every keystroke of a search. The texts become selectable when the
    // pointer comes to the card.
    if (!underMouse())
        _setSelectable(false);
    _time->setText(TranscriptionHistoryController::formatHistoryDateTime(entry.completedAt));
    _tokens->setText(QStringLiteral("Tokens: ") + QString::number(entry.tokenSum));
    _speech->setText(entry.speech);
    _refined->setText(entry.refined);
}

void HistoryEntryCard::_setSelectable(bool selectable)
{
    const Qt::TextInteractionFlags flags =
        selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction;
    for (QuilLabel* label : {_speech, _refined}) {
        // Labels already in the wanted mode are skipped, so repeated calls, such as one for each
        // refill, cost next to nothing.
        if (label->textInteractionFlags() != flags) {
            label->setTextInteractionFlags(flags);
            label->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
        }
    }
}

bool HistoryEntryCard::isSelectable() const
{
    // One label can answer for both, since _setSelectable changes them together.
    return _speech->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

void HistoryEntryCard::enterEvent(QEnterEvent* event)
{
    // Nothing undoes this when the pointer leaves: the texts stay selectable, and a selection
    // stays usable, until the next setEntry made while the pointer is elsewhere.
    _setSelectable(true);
    QuilCard::enterEvent(event);
}
