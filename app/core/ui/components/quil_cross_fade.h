#pragma once

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

// Fades a widget from how it looked a moment ago to how it looks now: a picture of the old look
// is laid over the widget and faded out. Used when the whole window changes its look at once
// (the light and the dark theme), where restyling every view frame by frame would cost far
// more than one fading picture. Only a shown widget fades; a hidden one changes at once.
class QuilCrossFade : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 200;

    // Takes the picture of `host` as it is now; call it just before the change. Returns the
    // fade, or null when `host` is not shown. A fade already running on `host` is replaced by
    // one from what is on screen at this moment.
    static QuilCrossFade* begin(QWidget* host, int durationMs = QuilCrossFade::durationMs);

    // How the old picture leaves besides fading: it may rise by `slide` pixels (easing in), and
    // it may stay while the host changes its size (a part of a view whose size animates).
    struct Motion {
        qreal slide = 0;
        bool survivesResize = false;
    };
    static QuilCrossFade* begin(QWidget* host, int durationMs, Motion motion);

    qreal opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QuilCrossFade(QWidget* host, QPixmap picture, int durationMs, Motion motion);

    QPixmap _picture;
    Motion _motion;
    qreal _opacity = 1.0;
    QVariantAnimation _animation;
};
