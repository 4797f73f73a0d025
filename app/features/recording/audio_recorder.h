#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// How a microphone stream is opened.
struct AudioStreamConfig {
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 128000;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    // The input device's identifier; empty: the system's default input.
    QString deviceId;
};

// An input device as the system lists it.
struct AudioInputDevice {
    QString id;
    QString label;
};

// The platform's microphone: one PCM stream at a time, signed 16-bit little-endian samples in
// the configured rate and channel count, delivered as chunks of whatever size the device gives.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the configured input device (the default one when it is not given or is gone) and
    // starts delivering chunks. Fails with an
    // AudioRecorderException when no device can be opened.
    virtual QCoro::Task<void> startStream(AudioStreamConfig config) = 0;
    virtual QCoro::Task<void> stop() = 0;
    // Whether an input device can be opened (there is no permission prompt on Linux).
    virtual QCoro::Task<bool> hasPermission() = 0;
    // The input devices, in the system's order (none when it cannot say).
    virtual QCoro::Task<QList<AudioInputDevice>> listInputDevices() { co_return QList<AudioInputDevice>(); }

Q_SIGNALS:
    void chunk(const QByteArray& pcm);
    // The running stream ended with an error (the device went away, say); no chunks follow.
    void streamError(const QString& error);
};

// Makes a new microphone recorder (the settings screen's device list and level monitor).
struct AudioRecorderFactory {
    std::function<std::shared_ptr<AudioRecorder>()> make;
};
