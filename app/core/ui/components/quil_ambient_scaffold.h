#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

// The page backdrop: neon waves over a grid, darkened, vignetted and lit by red and cyan halos,
// with the page's content on top. The waves move only while the window is the active one and
// shown; otherwise the backdrop holds still and nothing is redrawn. It is drawn at a low
// resolution and a low frame rate into an image, and a blurred copy of that image is what the
// frosted cards show behind them.
class QuilAmbientScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFramesPerSecond = 8;
    static constexpr int kPeriodMs = 4000;
    // The backdrop image is this many times smaller than the page.
    static constexpr int kScale = 3;

    explicit QuilAmbientScaffold(QWidget* parent = nullptr);

    // The page's content, over the backdrop (the scaffold owns it).
    void setContent(QWidget* content);

    // The blurred backdrop under a rectangle of this page, scaled to the rectangle's size.
    void paintBlurredBackdrop(QPainter& painter, const QRect& pageRect, const QRect& target) const;
    // The nearest scaffold above a widget, or none.
    static QuilAmbientScaffold* of(const QWidget* widget);

    bool isAnimating() const { return _frames.isActive(); }
    // The wave's progress (0 … 1); tests and pictures set it to draw a given frame.
    void setProgress(qreal t);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _renderBackdrop();
    void _renderOverlay();
    void _followWindow();

    QImage _overlay; // layers over the waves (darkening, gradients, halos), at low resolution
    QImage _backdrop; // the whole backdrop at low resolution
    QImage _blurred; // a smaller, blurred copy of it
    qreal _t = 0;
    QTimer _frames;
    QElapsedTimer _clock;
    qint64 _clockOffsetMs = 0;
    QWidget* _watchedWindow = nullptr;
};
