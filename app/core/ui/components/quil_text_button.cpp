#include "quil_text_button.h"

#include "core/ui/theme/quil_theme.h"

#include <QPainter>

QuilTextButton::QuilTextButton(const QString& text, QWidget* parent) : QuilButtonBase(parent)
{
    setText(text);
    using T = QuilUiTokens;
    setPadding(QMargins(T::spaceL, T::spaceS, T::spaceL, T::spaceS));
    setMinimumButtonSize(QSize(0, T::controlHeight));
}

void QuilTextButton::setForeground(ColorOf color)
{
    _foreground = std::move(color);
    update();
}

void QuilTextButton::setOutlined(bool outlined)
{
    _outlined = outlined;
    update();
}

QuilTextStyle QuilTextButton::labelStyle() const
{
    return quilTheme(this).text.labelLarge;
}

QColor QuilTextButton::labelColor(qreal) const
{
    const QuilTheme& theme = quilTheme(this);
    if (!isEnabled())
        return theme.colors.onSurfaceVariant;
    return _foreground ? _foreground(theme) : theme.colors.onSurface;
}

void QuilTextButton::paintFrame(QPainter& painter, qreal hover)
{
    const QuilTheme& theme = quilTheme(this);
    const qreal radius = theme.tokens.cornerRadius;
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(_outlined ? QPen(theme.colors.outlineVariant, theme.tokens.borderWidth) : Qt::NoPen);
    painter.setBrush(_outlined ? theme.colors.surfaceContainerLow : QColor(Qt::transparent));
    painter.drawRoundedRect(frame, radius, radius);
    if (hover > 0) {
        // The hover highlight: the label's colour at a low opacity over the whole button.
        painter.setPen(Qt::NoPen);
        painter.setBrush(atOpacity(labelColor(hover), 0.08 * hover));
        painter.drawRoundedRect(frame, radius, radius);
    }
}
