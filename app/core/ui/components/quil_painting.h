#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRect>

class QPainter;
struct QuilTheme;

// A rounded rectangle inset by half a pixel, so that a one-pixel border drawn along it is sharp.
QPainterPath quilRoundedShape(const QRect& rect, qreal radius);

// A panel floating over a page (a toast, a banner): opaque in the surface colour under a faint
// container fill, rounded, with a hairline outline-variant border.
void paintQuilFloatingPanel(QPainter& painter, const QRect& rect, const QColor& fill, const QuilTheme& theme);

// The ring a control shows while it has the keyboard's focus: the secondary colour, 2 wide,
// just inside the control.
void paintQuilFocusRing(QPainter& painter, const QRect& rect, qreal radius, const QuilTheme& theme);
