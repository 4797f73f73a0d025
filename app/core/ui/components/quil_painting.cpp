#include "quil_painting.h"

#include "core/ui/theme/quil_theme.h"

#include <QPainter>

QPainterPath quilRoundedShape(const QRect& rect, qreal radius)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return shape;
}

void paintQuilFocusRing(QPainter& painter, const QRect& rect, qreal radius, const QuilTheme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.colors.secondary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void paintQuilFloatingPanel(QPainter& painter, const QRect& rect, const QColor& fill, const QuilTheme& theme)
{
    const qreal radius = theme.tokens.cornerRadius;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque under the faint container colour, so the panel reads over any page.
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.surface);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(fill);
    painter.setPen(QPen(theme.colors.outlineVariant, theme.tokens.borderWidth));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}
