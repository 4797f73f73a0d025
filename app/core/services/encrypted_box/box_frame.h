#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class BoxCipher;

// One frame of a box's data file (integers little-endian):
//   length u32 (whole frame, itself and the checksum included) | key kind u8 (1 text, 0 u32)
//   | key (u8 length + UTF-8, or u32) | IV 16 bytes + AES-256-CBC ciphertext (absent when the
//   frame removes its key) | CRC-32 u32 over everything before it, continued from the key checksum.
// The plaintext of a value: type u8 (4 = text) | byte count u32 | UTF-8.
struct BoxFrame {
    QByteArray key; // the key field as written: kind byte and key bytes
    std::optional<QString> value; // none: the frame removes the key
};

struct BoxFrames {
    QList<BoxFrame> frames;
    qsizetype readableLength = 0; // bytes up to the first frame that is cut short or fails
};

namespace box_frame {

inline constexpr quint8 textKeyKind = 1;
inline constexpr quint8 integerKeyKind = 0;
inline constexpr quint8 textValueType = 4;

// The key field of a text key (at most 255 bytes of UTF-8).
QByteArray textKey(const QString& key);

QByteArray encode(const BoxFrame& frame, const BoxCipher& cipher);

// Reads frames from the start; stops at the first one that is cut short, fails its checksum,
// cannot be decrypted or holds something other than a text value.
BoxFrames decode(const QByteArray& data, const BoxCipher& cipher);

} // namespace box_frame
