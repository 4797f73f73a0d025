#include "quil_ambient_scaffold.h"

#include "core/ui/theme/quil_palette.h"
#include "core/ui/theme/quil_theme.h"
#include "quil_image_blur.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

struct Wave {
    qreal baseFactor;
    qreal amplitude;
    qreal frequency;
    int speed;
    QColor color;
    qreal width;
};

struct Halo {
    qreal diameter;
    QColor color;
    qreal opacity;
};

QPainterPath wavePath(const Wave& wave, qreal width, qreal height, qreal t)
{
    const qreal phase = t * 2 * M_PI * wave.speed;
    const qreal base = wave.baseFactor * height;
    QPainterPath path;
    for (qreal x = 0; x <= width; x += 5) {
        const qreal y = base + wave.amplitude * std::sin(x * wave.frequency + phase)
                        + 0.4 * wave.amplitude * std::sin(2 * x * wave.frequency - 2 * phase);
        if (x == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

// A halo: a circle of a radial gradient (the colour at its opacity, 0.45 of it at 45 %, nothing
// at the rim), its softness standing in for the blur.
void paintHalo(QPainter& painter, QPointF centre, const Halo& halo)
{
    QRadialGradient gradient(centre, halo.diameter / 2);
    gradient.setColorAt(0, atOpacity(halo.color, halo.opacity));
    gradient.setColorAt(0.45, atOpacity(halo.color, halo.opacity * 0.45));
    gradient.setColorAt(1, atOpacity(halo.color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, halo.diameter / 2, halo.diameter / 2);
}

} // namespace

QuilAmbientScaffold::QuilAmbientScaffold(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ambientScaffold"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    _frames.setInterval(1000 / kFramesPerSecond);
    _frames.setTimerType(Qt::CoarseTimer);
    connect(&_frames, &QTimer::timeout, this, [this] {
        // A window the desktop no longer shows (unmapped, on another workspace) gets no frames.
        const QWindow* handle = window()->windowHandle();
        if (handle && !handle->isExposed()) {
            _frames.stop();
            return;
        }
        _t = std::fmod(double(_clockOffsetMs + _clock.elapsed()) / kPeriodMs, 1.0);
        _renderBackdrop();
        update();
    });
    _clock.start();
}

void QuilAmbientScaffold::setContent(QWidget* content)
{
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    if (!layout) {
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(content);
}

QuilAmbientScaffold* QuilAmbientScaffold::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* scaffold = qobject_cast<QuilAmbientScaffold*>(w))
            return scaffold;
    }
    return nullptr;
}

void QuilAmbientScaffold::setProgress(qreal t)
{
    _t = t;
    _clockOffsetMs = qint64(t * kPeriodMs) - _clock.elapsed();
    _renderBackdrop();
    update();
}

void QuilAmbientScaffold::_renderOverlay()
{
    const QSize size(std::max(1, width() / kScale), std::max(1, height() / kScale));
    _overlay = QImage(size, QImage::Format_ARGB32_Premultiplied);
    _overlay.fill(Qt::transparent);
    QPainter painter(&_overlay);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(1.0 / kScale, 1.0 / kScale);
    const qreal w = width(), h = height();
    const QColor base = quil_palette::nearBlack;
    const QuilColorScheme& colors = quilTheme(this).colors;

    painter.fillRect(QRectF(0, 0, w, h), atOpacity(quil_palette::black, 0.65));

    QLinearGradient vertical(QPointF(0, h), QPointF(0, 0));
    vertical.setColorAt(0.0, base);
    vertical.setColorAt(0.2, atOpacity(base, 0.8));
    vertical.setColorAt(0.5, atOpacity(base, 0));
    vertical.setColorAt(0.8, atOpacity(base, 0));
    vertical.setColorAt(0.95, atOpacity(base, 0.4));
    vertical.setColorAt(1.0, base);
    painter.fillRect(QRectF(0, 0, w, h), vertical);

    // Radius 1.2 of the half diagonal, as a fraction of the page's shorter side would look.
    QRadialGradient vignette(QPointF(w / 2, h / 2), 1.2 * std::hypot(w, h) / 2);
    vignette.setColorAt(0, atOpacity(base, 0));
    vignette.setColorAt(1, atOpacity(base, 0.9));
    painter.fillRect(QRectF(0, 0, w, h), vignette);

    const QPointF topRight(w + 210 - 430, -210 + 430);
    for (const Halo& halo : {Halo{860, quil_palette::neonRed, 0.05}, Halo{700, colors.primary, 0.06},
                             Halo{520, quil_palette::neonCyan, 0.03}})
        paintHalo(painter, topRight, halo);
    const QPointF bottomLeft(-170 + 320, h + 170 - 320);
    for (const Halo& halo : {Halo{640, quil_palette::neonCyan, 0.05}, Halo{520, colors.secondary, 0.06},
                             Halo{360, quil_palette::neonRed, 0.03}})
        paintHalo(painter, bottomLeft, halo);
}

void QuilAmbientScaffold::_renderBackdrop()
{
    if (_overlay.isNull())
        _renderOverlay();
    _backdrop = QImage(_overlay.size(), QImage::Format_ARGB32_Premultiplied);
    _backdrop.fill(quilTheme(this).colors.surface);
    QPainter painter(&_backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(1.0 / kScale, 1.0 / kScale);
    const qreal w = width(), h = height();

    painter.setPen(QPen(atOpacity(quil_palette::neonCyan, 0.05), kScale));
    for (int x = 0; x < w; x += 40)
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    for (int y = 0; y < h; y += 40)
        painter.drawLine(QPointF(0, y), QPointF(w, y));

    const Wave waves[] = {{0.4, 40, 0.01, 1, quil_palette::neonRed, 1.5},
                          {0.5, 60, 0.008, -1, quil_palette::neonCyan, 2.0},
                          {0.6, 30, 0.015, 2, atOpacity(quil_palette::neonRed, 0.7), 1.0}};
    for (const Wave& wave : waves) {
        const QPainterPath path = wavePath(wave, w, h, _t);
        // The glow: wide faint strokes under the line (the image is blurred by its scale).
        for (const qreal factor : {8.0, 4.0}) {
            painter.setPen(QPen(atOpacity(wave.color, wave.color.alphaF() * 0.4 * 4.0 / factor / 2),
                                wave.width * factor, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(path);
        }
        painter.setPen(
            QPen(wave.color, std::max<qreal>(wave.width, kScale * 0.9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.resetTransform();
    painter.drawImage(0, 0, _overlay);
    painter.end();
    _blurred = blurredCopy(_backdrop, 4, 20.0 / kScale / 4);
}

void QuilAmbientScaffold::paintBlurredBackdrop(QPainter& painter, const QRect& pageRect, const QRect& target) const
{
    if (_blurred.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal sx = qreal(_blurred.width()) / width();
    const qreal sy = qreal(_blurred.height()) / height();
    const QRectF source(pageRect.x() * sx, pageRect.y() * sy, pageRect.width() * sx, pageRect.height() * sy);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), _blurred, source);
    painter.restore();
}

void QuilAmbientScaffold::paintEvent(QPaintEvent* event)
{
    if (_backdrop.isNull())
        _renderBackdrop();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect dirty = event->rect();
    const QRectF source(qreal(dirty.x()) / kScale, qreal(dirty.y()) / kScale, qreal(dirty.width()) / kScale,
                        qreal(dirty.height()) / kScale);
    painter.drawImage(QRectF(dirty), _backdrop, source);
}

void QuilAmbientScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _overlay = QImage();
    _renderBackdrop();
}

bool QuilAmbientScaffold::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: _followWindow(); break;
    case QEvent::PaletteChange:
        _overlay = QImage();
        _renderBackdrop();
        update();
        break;
    default: break;
    }
    return QWidget::event(event);
}

bool QuilAmbientScaffold::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == _watchedWindow
         && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide
             || event->type() == QEvent::Show || event->type() == QEvent::WindowActivate
             || event->type() == QEvent::WindowDeactivate))
        || (_watchedWindow && watched == _watchedWindow->windowHandle() && event->type() == QEvent::Expose))
        _followWindow();
    return QWidget::eventFilter(watched, event);
}

void QuilAmbientScaffold::_followWindow()
{
    QWidget* top = window();
    if (top != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = top;
        if (_watchedWindow && _watchedWindow != this)
            _watchedWindow->installEventFilter(this);
        if (_watchedWindow && _watchedWindow->windowHandle())
            _watchedWindow->windowHandle()->installEventFilter(this);
    }
    const bool shown = isVisible() && top && top->isVisible() && !top->isMinimized()
                       && (!top->windowHandle() || top->windowHandle()->isExposed());
    const bool animate = shown && top->isActiveWindow();
    if (animate && !_frames.isActive())
        _frames.start();
    else if (!animate && _frames.isActive())
        _frames.stop();
}
