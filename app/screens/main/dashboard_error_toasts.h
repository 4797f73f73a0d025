#pragma once

#include <QQueue>
#include <QWidget>

class QuilIconView;
class QuilLabel;
class QuilTextButton;

// The dashboard's error messages at the top of the window: one at a time on the error colour,
// each staying until its "OK" is pressed; a message that arrives meanwhile waits its turn. The
// toast floats over the whole window (its lower edge 100 below the window's top), so it is a
// child of the window, not of the section.
class DashboardErrorToasts : public QWidget {
    Q_OBJECT
public:
    static constexpr int bottomFromTop = 100;

    explicit DashboardErrorToasts(QWidget* window);

    void post(const QString& message);
    // The message on screen, or empty.
    QString shownMessage() const;
    int waiting() const { return int(_queue.size()); }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _showNext();
    void _place();

    QQueue<QString> _queue;
    QuilIconView* _icon;
    QuilLabel* _text;
    QuilTextButton* _ok;
};
