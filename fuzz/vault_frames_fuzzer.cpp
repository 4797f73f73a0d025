// The vault's frame reader on arbitrary bytes. The first byte picks the mode: raw bytes as they
// would lie in the data file, or a list of frame bodies that the harness completes with a
// correct length and checksum, so the fuzzer gets past the checksum to the key, cipher and value
// parsing behind it.
#include "core/services/encrypted_box/box_cipher.h"
#include "core/services/encrypted_box/box_frame.h"

#include <QtEndian>

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace {

const BoxCipher& cipher()
{
    static const BoxCipher instance(QByteArray(32, '\x17'));
    return instance;
}

QByteArray withChecksums(const uint8_t* data, size_t size)
{
    // Bodies: u8 length, then that many bytes.
    QByteArray out;
    size_t offset = 0;
    while (offset < size) {
        const size_t length = std::min<size_t>(data[offset], size - offset - 1);
        QByteArray frame(4, '\0');
        frame.append(reinterpret_cast<const char*>(data + offset + 1), qsizetype(length));
        qToLittleEndian<quint32>(quint32(frame.size() + 4), frame.data());
        const quint32 crc = quint32(
            crc32(cipher().keyChecksum(), reinterpret_cast<const Bytef*>(frame.constData()), uInt(frame.size())));
        char tail[4];
        qToLittleEndian(crc, tail);
        frame.append(tail, 4);
        out.append(frame);
        offset += length + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = (data[0] & 1) ? withChecksums(data + 1, size - 1)
                                           : QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const BoxFrames frames = box_frame::decode(bytes, cipher());
    if (frames.readableLength < 0 || frames.readableLength > bytes.size())
        __builtin_trap();
    // What was read re-encodes and reads back the same.
    for (const BoxFrame& frame : frames.frames) {
        const BoxFrames again = box_frame::decode(box_frame::encode(frame, cipher()), cipher());
        if (again.frames.size() != 1 || again.frames[0].key != frame.key || again.frames[0].value != frame.value)
            __builtin_trap();
    }
    return 0;
}
