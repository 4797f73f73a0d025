/*
 * Reads a whole WAV file into memory, walks its chunks and returns the first data chunk as mono
 * floats from -1 up to just below 1. The format chunk must come before the data. Whatever cannot
 * be read ends in a TranscriptionException that names the file, so a caller never gets a partial
 * result from a rejected format.
 */
#include "wav_audio.h"

#include "core/foundation/app_exceptions.h"

#include <QFile>
#include <QtEndian>

namespace {

[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw TranscriptionException(QStringLiteral("Cannot read audio file %1: %2").arg(path, why));
}

} // namespace

void appendPcm16(std::vector<float>& samples, const char* bytes, size_t count)
{
    // count is in samples, not bytes: the buffer must hold 2 * count bytes. Samples already in the
    // vector are kept.
    samples.reserve(samples.size() + count);
    for (size_t i = 0; i < count; ++i)
        samples.push_back(float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f);
}

std::vector<float> readWav16kMono(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    const QByteArray data = file.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        fail(path, QStringLiteral("not a WAV file"));

    quint16 format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= data.size()) {
        const QByteArray id = data.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // The size in the header can exceed what the file holds, so reads are bounded by the bytes
        // really there; a truncated data chunk yields the audio it has.
        const qsizetype available = std::min<qsizetype>(size, data.size() - body);
        if (id == "fmt ") {
            // The fields read below end at byte 16 of the chunk.
            if (available < 16)
                fail(path, QStringLiteral("damaged format chunk"));
            format = qFromLittleEndian<quint16>(data.constData() + body);
            channels = qFromLittleEndian<quint16>(data.constData() + body + 2);
            rate = qFromLittleEndian<quint32>(data.constData() + body + 4);
            bits = qFromLittleEndian<quint16>(data.constData() + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                fail(path, QStringLiteral("audio data before its format"));
            // 1 is PCM; 0xFFFE (extensible) carries PCM in these files too.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || channels == 0)
                fail(path, QStringLiteral("only 16-bit PCM is supported"));
            if (rate != 16000)
                fail(path, QStringLiteral("the sample rate is %1 Hz, not 16000 Hz").arg(rate));
            // Only whole frames count: 10 bytes of stereo make 10 / 4 = 2 frames, and the last two
            // bytes are ignored.
            const size_t frames = size_t(available) / (2u * channels);
            std::vector<float> interleaved;
            appendPcm16(interleaved, data.constData() + body, frames * channels);
            if (channels == 1)
                return interleaved;
            std::vector<float> mono(frames);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (quint16 c = 0; c < channels; ++c)
                    sum += interleaved[f * channels + c];
                // Averaging, not summing, keeps the mono signal in the same range as its channels.
                mono[f] = sum / float(channels);
            }
            return mono;
        }
        // Chunks are padded to an even length, so one of size 5 takes 6 bytes. A size running past
        // the file's end stops the loop.
        pos = body + qsizetype(size) + (size & 1);
    }
    fail(path, QStringLiteral("no audio data"));
}
