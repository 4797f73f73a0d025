#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The keyboard tables: the physical keys this app knows (by USB HID usage code: usage page in
// the upper 16 bits, usage id in the lower 16) and the logical keys (printable keys by their
// character's code point, the others by ids in the planes above the Unicode range). A code that
// is in neither table is not a key.
struct PhysicalKeyInfo {
    quint32 usageCode;
    const char* name; // descriptive name: "Key A", "Digit 7", "Arrow Up", "Space"
    quint32 x11Keysym; // the unshifted keysym of that key on a US layout; 0 when X11 has none
    int qtKey; // the Qt::Key it produces; 0 when Qt has none
};

struct LogicalKeyInfo {
    qint64 keyId;
    QString name; // descriptive name
    QString label; // what the key cap shows ("A", "7", "-"); empty for unprintable keys
    quint32 usageCode; // the physical key that types it on a US layout
};

namespace keyboard_keys {

inline constexpr quint32 keyboardUsagePage = 0x00070000;
inline constexpr quint32 spaceUsageCode = keyboardUsagePage | 0x2c; // 458796
inline constexpr qint64 spaceKeyId = 32;

std::optional<PhysicalKeyInfo> physicalKey(quint32 usageCode);
std::optional<LogicalKeyInfo> logicalKey(qint64 keyId);

// The physical key that produces a Qt key or an X11 keysym (letters in either case).
std::optional<PhysicalKeyInfo> physicalKeyForQtKey(int qtKey);
std::optional<PhysicalKeyInfo> physicalKeyForKeysym(quint32 keysym);

// Key names of the older stored hotkey form ("space", "keyA", "digit1", "f5", "arrowUp",
// "enter", "numpad0" …) to the logical key they name.
std::optional<qint64> logicalKeyIdForLegacyName(const QString& name);

} // namespace keyboard_keys
