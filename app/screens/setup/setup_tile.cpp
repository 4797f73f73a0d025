/*
 * Lays out one checklist row as a dot, a column of texts and a column of actions. The constructor
 * builds the dot, labels and bar once, and later calls only alter them, so state and progress can
 * be set repeatedly and in any order. Setting the actions replaces the earlier buttons.
 */
#include "setup_tile.h"

#include "core/ui/components/quil_card.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_progress_bar.h"
#include "core/ui/components/quil_status_dot.h"
#include "core/ui/theme/quil_theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <optional>

SetupTile::SetupTile(QWidget* parent) : QWidget(parent)
{
    const QuilTheme& theme = quilTheme(parent);
    auto* card = new QuilCard(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto* row = new QHBoxLayout();
    row->setSpacing(theme.tokens.spaceM);
    _dot = new QuilStatusDot(theme.colors.onSurfaceVariant, 10, card);
    _dot->setObjectName(QStringLiteral("tileDot"));
    // The top margin moves the dot down from the row's edge, and the stretch under it keeps it at
    // the top when the subtitle wraps over several lines.
    auto* dotColumn = new QVBoxLayout();
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(_dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(theme.tokens.spaceXs);
    _title = new QuilLabel(QString(), card);
    _title->setObjectName(QStringLiteral("tileTitle"));
    _title->setTextStyle([](const QuilTheme& t) { return t.text.bodyLarge.withWeight(700); });
    _subtitle = new QuilLabel(QString(), card);
    _subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    _subtitle->setWordWrap(true);
    _subtitle->setTextStyle(
        [](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant).withLineHeight(1.35); });
    _progress = new QuilProgressBar(card);
    _progress->setObjectName(QStringLiteral("tileProgress"));
    _progress->hide();
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    texts->addWidget(_progress);
    // The stretch gives the texts the spare width, which pushes the actions to the right edge.
    row->addLayout(texts, 1);

    _actions = new QVBoxLayout();
    _actions->setSpacing(theme.tokens.spaceS);
    row->addLayout(_actions);
    // Relies on QuilCard having a QVBoxLayout as its layout; the cast yields null for another
    // kind.
    qobject_cast<QVBoxLayout*>(card->layout())->addLayout(row);
}

void SetupTile::setState(bool done, const QString& title, const QString& subtitle)
{
    _done = done;
    const QuilTheme& theme = quilTheme(this);
    _dot->setColor(done ? theme.colors.primary : theme.colors.onSurfaceVariant);
    _dot->setAccessibleName(done ? tr("Done") : tr("Not done"));
    _title->setText(title);
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

void SetupTile::setActions(const QList<QWidget*>& actions)
{
    while (QLayoutItem* item = _actions->takeAt(0)) {
        // takeAt() takes the item out of the layout but leaves its widget alive, so both are freed
        // here. deleteLater() waits for the event loop, so a button may replace the actions from
        // its own click handler. Do not pass in a widget that is already an action here, as it is
        // due for deletion.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (QWidget* action : actions) {
        action->setParent(_title->parentWidget());
        _actions->addWidget(action, 0, Qt::AlignRight);
    }
}

void SetupTile::showProgress(bool shown, std::optional<double> fraction)
{
    // The fraction counts only when the bar is shown; hiding leaves the bar's last value as it
    // was.
    _progress->setVisible(shown);
    if (shown)
        _progress->setFraction(fraction);
}

QString SetupTile::title() const
{
    return _title->text();
}

QString SetupTile::subtitle() const
{
    return _subtitle->text();
}
