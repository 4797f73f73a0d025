#pragma once

#include <QColor>

// The fixed colours of the look, as #AARRGGBB. The only place besides the colour scheme where
// colour values are written.
namespace quil_palette {
inline QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

inline const QColor neonRed = argb(0xFFFF2A2A);
inline const QColor neonCyan = argb(0xFF00D2FF);
inline const QColor nearBlack = argb(0xFF030305);
inline const QColor cardFill = argb(0x990A0A0A);
inline const QColor cardShadow = argb(0x0D00D2FF);
inline const QColor cardBorder = argb(0x1AFFFFFF); // white at 10 %
inline const QColor glassFill = argb(0x04FFFFFF);
inline const QColor glassFillDisabled = argb(0x02FFFFFF);
inline const QColor glassEdge = argb(0x08FFFFFF);
inline const QColor glassLabel = argb(0xFFE5E7EB);
inline const QColor white = argb(0xFFFFFFFF);
inline const QColor black = argb(0xFF000000);
inline const QColor transparent = argb(0x00000000);

// The level meter's zones: green, amber, red (each from its first to its second colour).
inline const QColor meterGreenLow = argb(0xFF22C55E);
inline const QColor meterGreenHigh = argb(0xFF86EFAC);
inline const QColor meterAmberLow = argb(0xFFFBBF24);
inline const QColor meterAmberHigh = argb(0xFFF59E0B);
inline const QColor meterRedLow = argb(0xFFF87171);
inline const QColor meterRedHigh = argb(0xFFEF4444);
} // namespace quil_palette
