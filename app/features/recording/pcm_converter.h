#pragma once

#include <QAudioFormat>
#include <QByteArray>

// Turns what a device delivers (any rate, channel count and sample format) into 16 kHz mono
// signed 16-bit little-endian PCM: channels are averaged, the rate is changed by linear
// interpolation, and the position between chunks is carried so a stream has no seams.
class PcmConverter {
public:
    explicit PcmConverter(const QAudioFormat& input, int outputRate = 16000);

    // True when the input already is the output format (chunks pass unchanged).
    bool isPassThrough() const { return _passThrough; }

    QByteArray convert(const QByteArray& input);

private:
    float _sample(const char* frame, int channel) const;

    QAudioFormat _input;
    int _outputRate;
    bool _passThrough;
    int _bytesPerFrame;
    double _step; // input frames per output frame
    double _position = 0; // of the next output frame, in input frames after _previous
    float _previous = 0; // the last input frame of the previous chunk (mono)
    bool _hasPrevious = false;
    QByteArray _carry; // an incomplete frame from the end of the previous chunk
};
