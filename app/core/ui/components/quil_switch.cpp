#include "quil_switch.h"

#include "core/ui/theme/quil_theme.h"

#include <QPainter>
#include <QPainterPath>

QuilSwitch::QuilSwitch(bool on, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    _position = on ? 1 : 0;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    _slide.setDuration(150);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _position = value.toReal();
        update();
    });
}

void QuilSwitch::setOn(bool on)
{
    if (isChecked() == on)
        return;
    setChecked(on);
    _slide.stop();
    if (isVisible()) {
        _slide.setStartValue(_position);
        _slide.setEndValue(on ? 1.0 : 0.0);
        _slide.start();
    } else {
        _position = on ? 1 : 0;
        update();
    }
}

void QuilSwitch::nextCheckState()
{
    // The owner decides: a click only asks for the other state.
    Q_EMIT switched(!isChecked());
}

void QuilSwitch::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor fill = lerpColor(theme.colors.surfaceContainerHighest, theme.colors.primary, _position);
    QColor border = lerpColor(theme.colors.outline, theme.colors.primary, _position);
    if (!isEnabled()) {
        fill = atOpacity(fill, 0.38);
        border = atOpacity(border, 0.38);
    }
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(hasFocus() ? theme.colors.secondary : border, hasFocus() ? 2 : theme.tokens.borderWidth));
    painter.drawPath(path);

    const qreal thumb = track.height() - 6 + (_hovered ? 1 : 0);
    const qreal travel = track.width() - track.height();
    const QPointF centre(track.left() + track.height() / 2 + travel * _position, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? theme.colors.onPrimary : theme.colors.onSurfaceVariant);
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
}

void QuilSwitch::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuilSwitch::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
