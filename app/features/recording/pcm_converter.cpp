/*
 * Converts a stream chunk by chunk: whole frames are averaged to mono, then resampled between
 * neighbouring frames. Leftover bytes, the last mono frame and the fractional position wait in
 * members for the next call, so chunks must arrive in order and a separate stream needs its own
 * converter.
 */
#include "pcm_converter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

// At least one byte per frame keeps convert() from dividing by zero on an invalid format. From
// 48000 to 16000 Hz, _step is 3.
PcmConverter::PcmConverter(const QAudioFormat& input, int outputRate)
    : _input(input), _outputRate(outputRate), _passThrough(input.sampleRate() == outputRate && input.channelCount() == 1
                                                           && input.sampleFormat() == QAudioFormat::Int16),
      _bytesPerFrame(std::max(1, input.bytesPerFrame())), _step(double(input.sampleRate()) / double(outputRate))
{
}

float PcmConverter::_sample(const char* frame, int channel) const
{
    const char* at = frame + channel * _input.bytesPerSample();
    switch (_input.sampleFormat()) {
    case QAudioFormat::UInt8: return (float(uchar(*at)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: return float(qFromLittleEndian<qint16>(at)) / 32768.0f;
    case QAudioFormat::Int32: return float(double(qFromLittleEndian<qint32>(at)) / 2147483648.0);
    case QAudioFormat::Float: return qFromLittleEndian<float>(at);
    default: return 0.0f;
    }
}

QByteArray PcmConverter::convert(const QByteArray& input)
{
    if (_passThrough)
        return input;
    const QByteArray bytes = _carry.isEmpty() ? input : _carry + input;
    const qsizetype frames = bytes.size() / _bytesPerFrame;
    // With 4-byte frames, a 10-byte chunk yields two frames and carries 2 bytes.
    _carry = bytes.mid(frames * _bytesPerFrame);

    // Mono input frames, preceded by the last frame of the previous chunk.
    std::vector<float> mono;
    mono.reserve(size_t(frames) + 1);
    // Index 0 holds the previous chunk's last frame, so positions between 0 and 1 interpolate
    // across the boundary.
    mono.push_back(_hasPrevious ? _previous : 0.0f);
    const int channels = std::max(1, _input.channelCount());
    for (qsizetype f = 0; f < frames; ++f) {
        const char* frame = bytes.constData() + f * _bytesPerFrame;
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += _sample(frame, c);
        mono.push_back(sum / float(channels));
    }
    if (frames == 0)
        return QByteArray();
    // The first chunk starts at its own first frame.
    if (!_hasPrevious)
        _position = std::max(_position, 1.0);

    QByteArray output;
    output.reserve(qsizetype(double(frames) / _step + 2) * 2);
    const double last = double(mono.size() - 1);
    while (_position <= last) {
        const auto index = size_t(_position);
        const double fraction = _position - double(index);
        const float a = mono[index];
        const float b = index + 1 < mono.size() ? mono[index + 1] : a;
        const double value = (double(a) + (double(b) - double(a)) * fraction) * 32768.0;
        // A full-scale 1.0 becomes 32768, one above the largest sample, hence the clamp.
        const qint16 sample = qint16(std::clamp(std::lround(value), -32768L, 32767L));
        char le[2];
        qToLittleEndian<qint16>(sample, le);
        output.append(le, 2);
        _position += _step;
    }
    // Rebases the position for the next chunk. With step 3 and a first chunk of four frames,
    // output falls on 1 and 4; position 7 becomes 3, the next chunk's third frame.
    _position -= last;
    _previous = mono.back();
    _hasPrevious = true;
    return output;
}
