#pragma once

#include <QWidget>

class QHBoxLayout;
class QuilLabel;
class QuilProgressBar;
class QuilStatusDot;
class QVBoxLayout;

// One item of the setup checklist on a card: a status dot (primary when done, muted
// otherwise), a bold title, a muted subtitle, an optional progress bar under the texts and
// optional actions at the right (stacked and right-aligned).
class SetupTile : public QWidget {
    Q_OBJECT
public:
    explicit SetupTile(QWidget* parent = nullptr);

    void setState(bool done, const QString& title, const QString& subtitle);
    // The actions shown beside the texts (the tile owns them); an empty list shows none.
    void setActions(const QList<QWidget*>& actions);
    // A progress bar under the texts: a fraction, none for an unknown one; hidden when not set.
    void showProgress(bool shown, std::optional<double> fraction = std::nullopt);

    bool isDone() const { return _done; }
    QString title() const;
    QString subtitle() const;

private:
    bool _done = false;
    QuilStatusDot* _dot;
    QuilLabel* _title;
    QuilLabel* _subtitle;
    QuilProgressBar* _progress;
    QVBoxLayout* _actions;
};
