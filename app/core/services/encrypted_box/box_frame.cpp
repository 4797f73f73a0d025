/*
 * Turns keys and values into the frames of a box's data file and back. encode() builds one frame:
 * key field, then for a value a fresh IV and the ciphertext, wrapped in length and checksum.
 * decode() walks a whole file in the reverse order and checks each layer before it relies on the
 * next. It reports how far the data was readable, which EncryptedBox uses to cut off a damaged
 * tail.
 */
#include "box_frame.h"

#include "core/foundation/app_exceptions.h"
#include "core/services/encrypted_box/box_cipher.h"

#include <QtEndian>

#include <zlib.h>

namespace {

constexpr qsizetype lengthSize = 4;
constexpr qsizetype checksumSize = 4;

void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 readU32(const char* data)
{
    // Reads byte by byte in effect, so the address need not be aligned; callers make sure four
    // bytes are there.
    return qFromLittleEndian<quint32>(data);
}

quint32 checksum(quint32 start, const char* data, qsizetype size)
{
    return quint32(crc32(start, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

// The key field's size at the start of `data`, or 0 when it does not fit.
qsizetype keyFieldSize(const char* data, qsizetype available)
{
    if (available < 1)
        return 0;
    const quint8 kind = quint8(data[0]);
    if (kind == box_frame::integerKeyKind)
        return available >= 5 ? 5 : 0;
    if (kind == box_frame::textKeyKind) {
        if (available < 2)
            return 0;
        // Kind byte, length byte, then the text: "api" takes 2 + 3 = 5 bytes.
        const qsizetype size = 2 + quint8(data[1]);
        return available >= size ? size : 0;
    }
    return 0;
}

std::optional<QString> decodeValue(const QByteArray& plain)
{
    if (plain.size() < 5 || quint8(plain[0]) != box_frame::textValueType)
        return std::nullopt;
    const quint32 count = readU32(plain.constData() + 1);
    // The count must match exactly, so trailing bytes are refused too. "abc" is 1 + 4 + 3 = 8
    // bytes.
    if (qsizetype(count) != plain.size() - 5)
        return std::nullopt;
    return QString::fromUtf8(plain.constData() + 5, count);
}

} // namespace

namespace box_frame {

QByteArray textKey(const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    // The length has to fit in one byte and counts UTF-8 bytes, not characters: 128 two-byte
    // letters are already too long.
    if (utf8.size() > 255)
        throw InvalidArgument(QStringLiteral("A vault key is at most 255 bytes long"));
    QByteArray field;
    field.append(char(textKeyKind));
    field.append(char(utf8.size()));
    field.append(utf8);
    return field;
}

QByteArray encode(const BoxFrame& frame, const BoxCipher& cipher)
{
    // The key is copied unchecked, so it must be a complete field from textKey() or decode().
    QByteArray body = frame.key;
    if (frame.value) {
        const QByteArray utf8 = frame.value->toUtf8();
        QByteArray plain;
        plain.append(char(textValueType));
        appendU32(plain, quint32(utf8.size()));
        plain.append(utf8);
        // A new IV for each call means that the same value encodes to different bytes every time.
        const QByteArray iv = BoxCipher::randomBytes(BoxCipher::blockLength);
        body.append(iv);
        body.append(cipher.encrypt(iv, plain));
    }
    QByteArray out;
    out.reserve(lengthSize + body.size() + checksumSize);
    // Removing "api" gives 4 + 5 + 4 = 13. Storing "abc" under it adds a 16-byte IV and 16 bytes
    // of ciphertext, giving 45.
    appendU32(out, quint32(lengthSize + body.size() + checksumSize));
    out.append(body);
    appendU32(out, checksum(cipher.keyChecksum(), out.constData(), out.size()));
    return out;
}

BoxFrames decode(const QByteArray& data, const BoxCipher& cipher)
{
    BoxFrames result;
    qsizetype offset = 0;
    const char* bytes = data.constData();
    while (data.size() - offset >= lengthSize + checksumSize) {
        const quint32 length = readU32(bytes + offset);
        // Checked before the checksum, because the length decides how far that reads. The lower
        // bound keeps bodySize from going negative and the offset moving forward.
        if (length < lengthSize + checksumSize || qsizetype(length) > data.size() - offset)
            break;
        const char* frame = bytes + offset;
        const qsizetype bodySize = qsizetype(length) - lengthSize - checksumSize;
        if (checksum(cipher.keyChecksum(), frame, length - checksumSize) != readU32(frame + length - checksumSize))
            break;
        const qsizetype keySize = keyFieldSize(frame + lengthSize, bodySize);
        if (keySize == 0)
            break;
        BoxFrame decoded{QByteArray(frame + lengthSize, keySize), std::nullopt};
        const qsizetype payloadSize = bodySize - keySize;
        // No payload means removal. An empty text is different: its 5-byte plaintext still
        // encrypts to a full block.
        if (payloadSize > 0) {
            // The IV and at least one cipher block.
            if (payloadSize < 2 * BoxCipher::blockLength)
                break;
            const char* payload = frame + lengthSize + keySize;
            const auto plain =
                cipher.decrypt(QByteArray(payload, BoxCipher::blockLength),
                               QByteArray(payload + BoxCipher::blockLength, payloadSize - BoxCipher::blockLength));
            const auto value = plain ? decodeValue(*plain) : std::nullopt;
            if (!value)
                break;
            decoded.value = *value;
        }
        result.frames.append(std::move(decoded));
        offset += length;
        // Moves only past fully decoded frames, so cutting the file here keeps everything in the
        // list. Frames behind a bad one are not looked for.
        result.readableLength = offset;
    }
    return result;
}

} // namespace box_frame
