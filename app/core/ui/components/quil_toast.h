#pragma once

#include "core/foundation/timers.h"

#include <QWidget>

#include <memory>

class QuilLabel;

// A short message floating at the bottom of a page for a few seconds: surface-container-low
// background, a hairline outline-variant border, rounded corners, the medium body style.
class QuilToast : public QWidget {
    Q_OBJECT
public:
    // The toast leaves by a timer of `timers` (tests move its time by hand).
    explicit QuilToast(QWidget* page, std::shared_ptr<Timers> timers = Timers::real());

    // A new message replaces the shown one and shows for its own duration.
    void showMessage(const QString& message, int durationMs = 4000);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();

    QuilLabel* _label;
    std::shared_ptr<Timers> _timers;
    std::unique_ptr<OneShotTimer> _hideTimer;
};
