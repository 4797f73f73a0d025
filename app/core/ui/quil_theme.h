#pragma once

#include <QColor>
#include <QPalette>

// The colours every screen uses: a near-black surface, red primary, cyan secondary.
namespace quil_colors {
inline const QColor primary = QColor(0xFF, 0x2A, 0x2A);
inline const QColor secondary = QColor(0x00, 0xD2, 0xFF);
inline const QColor surface = QColor(0x03, 0x03, 0x05);
inline const QColor onSurface = QColor(Qt::white);
inline const QColor onSurfaceVariant = QColor(0xE5, 0xE7, 0xEB);
inline const QColor error = QColor(0xFF, 0x5F, 0x57);
} // namespace quil_colors

// The application palette built from those colours (light and dark share the same scheme).
QPalette buildQuilPalette();
