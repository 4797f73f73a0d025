#include "quil_button_base.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_icon_view.h"
#include "quil_painting.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kHoverMs = 300;
constexpr int kIconGap = 8;
} // namespace

QuilButtonBase::QuilButtonBase(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    _hoverAnimation.setDuration(kHoverMs);
    _hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _hover = value.toDouble();
        update();
    });
}

void QuilButtonBase::setIcon(std::optional<QuilIcon> icon)
{
    _icon = icon;
    updateGeometry();
    update();
}

void QuilButtonBase::setIconTrailing(bool trailing)
{
    _iconTrailing = trailing;
    update();
}

void QuilButtonBase::setIconSize(int pixels)
{
    _iconSize = pixels;
    updateGeometry();
    update();
}

void QuilButtonBase::setUppercase(bool uppercase)
{
    _uppercase = uppercase;
    updateGeometry();
    update();
}

void QuilButtonBase::setPadding(QMargins padding)
{
    _padding = padding;
    updateGeometry();
}

void QuilButtonBase::setMinimumButtonSize(QSize size)
{
    _minimum = size;
    updateGeometry();
}

QString QuilButtonBase::shownText() const
{
    return _uppercase ? text().toUpper() : text();
}

QSize QuilButtonBase::sizeHint() const
{
    const QuilTextStyle style = labelStyle();
    const QFontMetricsF metrics(style.font);
    qreal width = metrics.horizontalAdvance(shownText());
    qreal height = style.lineHeight > 0 ? style.font.pixelSize() * style.lineHeight : metrics.height();
    if (_icon) {
        const int iconSize = _iconSize > 0 ? _iconSize : style.font.pixelSize() + 5;
        width += iconSize + (text().isEmpty() ? 0 : kIconGap);
        height = std::max<qreal>(height, iconSize);
    }
    return QSize(std::max(_minimum.width(), int(std::ceil(width)) + _padding.left() + _padding.right()),
                 std::max(_minimum.height(), int(std::ceil(height)) + _padding.top() + _padding.bottom()));
}

QSize QuilButtonBase::minimumSizeHint() const
{
    return sizeHint();
}

void QuilButtonBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFrame(painter, isEnabled() ? _hover : 0);

    const QuilTextStyle style = labelStyle();
    const QColor color = labelColor(isEnabled() ? _hover : 0);
    const QFontMetricsF metrics(style.font);
    const QString label = shownText();
    const qreal textWidth = metrics.horizontalAdvance(label);
    const int iconSize = _iconSize > 0 ? _iconSize : style.font.pixelSize() + 5;
    const qreal total = textWidth + (_icon ? iconSize + (label.isEmpty() ? 0 : kIconGap) : 0);
    const QRectF inner = QRectF(rect()).marginsRemoved(_padding);
    qreal x = inner.center().x() - total / 2;
    const auto paintIcon = [&] {
        paintQuilIcon(painter, QRectF(x, rect().center().y() - iconSize / 2.0, iconSize, iconSize), *_icon, iconSize,
                      color);
        x += iconSize + kIconGap;
    };
    if (_icon && !_iconTrailing)
        paintIcon();
    painter.setFont(style.font);
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    if (_icon && _iconTrailing) {
        x += textWidth + (label.isEmpty() ? 0 : kIconGap);
        paintIcon();
    }

    if (_keyboardFocus && hasFocus()) {
        paintQuilFocusRing(painter, rect(), 4, quilTheme(this));
    }
}

void QuilButtonBase::_hoverTo(qreal target)
{
    _hoverAnimation.stop();
    if (!isVisible()) {
        _hover = target;
        return;
    }
    _hoverAnimation.setStartValue(_hover);
    _hoverAnimation.setEndValue(target);
    _hoverAnimation.start();
}

void QuilButtonBase::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    _hoverTo(1);
}

void QuilButtonBase::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    _hoverTo(0);
}

void QuilButtonBase::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    _keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                     || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void QuilButtonBase::focusOutEvent(QFocusEvent* event)
{
    _keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void QuilButtonBase::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QuilButtonBase::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (!isEnabled()) {
            _hoverAnimation.stop();
            _hover = 0;
        }
    }
    QAbstractButton::changeEvent(event);
}
