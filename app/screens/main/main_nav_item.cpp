#include "main_nav_item.h"

#include "core/ui/components/quil_icon_view.h"
#include "core/ui/components/quil_painting.h"
#include "core/ui/theme/quil_theme.h"

#include <QFocusEvent>
#include <QPainter>

namespace {
constexpr int kIcon = 20;
constexpr int kHeight = 44;
constexpr int kFadeMs = 200;
} // namespace

MainNavItem::MainNavItem(QuilIcon icon, const QString& label, QWidget* parent) : QAbstractButton(parent), _icon(icon)
{
    setText(label);
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _fade.setDuration(kFadeMs);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _background = value.toDouble();
        update();
    });
}

void MainNavItem::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    setAccessibleDescription(selected ? tr("Selected") : QString());
    _fade.stop();
    if (!isVisible()) {
        _background = selected ? 1 : 0;
        update();
        return;
    }
    _fade.setStartValue(_background);
    _fade.setEndValue(selected ? 1.0 : 0.0);
    _fade.start();
}

QSize MainNavItem::sizeHint() const
{
    return QSize(200, kHeight);
}

void MainNavItem::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = theme.tokens.cornerRadius;
    if (_background > 0) {
        QColor fill = theme.colors.surfaceContainerHigh;
        fill.setAlphaF(fill.alphaF() * float(_background));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), radius, radius);
    }
    const QColor color = _selected ? theme.colors.onSurface : theme.colors.onSurfaceVariant;
    const int left = theme.tokens.spaceM;
    paintQuilIcon(painter, QRectF(left, (height() - kIcon) / 2.0, kIcon, kIcon), _icon, kIcon, color);
    painter.setFont(theme.text.bodyMedium.withWeight(_selected ? 700 : 500).font);
    painter.setPen(color);
    painter.drawText(QRect(left + kIcon + theme.tokens.spaceM, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    if (_keyboardFocus && hasFocus())
        paintQuilFocusRing(painter, rect(), radius, theme);
}

void MainNavItem::focusInEvent(QFocusEvent* event)
{
    _keyboardFocus = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

void MainNavItem::focusOutEvent(QFocusEvent* event)
{
    _keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
