#pragma once

#include "audio_recorder.h"
#include "pcm_converter.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QAudioSource;
class QIODevice;
class QMediaDevices;

// The microphone through Qt Multimedia (PulseAudio or PipeWire on Linux): the system's default
// input, asked for the stream's format and converted when the device cannot deliver it. The
// device going away, the stream stopping with an error, or a device that delivers nothing for a
// few seconds (a running microphone always delivers, silence included) ends the stream with
// streamError.
class QtAudioRecorder final : public AudioRecorder {
    Q_OBJECT
public:
    // How long a microphone that opened answers the permission question without opening again.
    static constexpr int kPermissionReuseMs = 5000;

    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<void> startStream(AudioStreamConfig config) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<QList<AudioInputDevice>> listInputDevices() override;

private:
    void _read();
    void _fail(const QString& error);
    void _close();
    void _checkDelivery();

    QMediaDevices* _devices;
    QAudioDevice _device;
    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _io;
    std::optional<PcmConverter> _converter;
    QTimer _watchdog;
    // When the default microphone last opened for the permission question: checks that follow
    // one another closely (every settings change asks) reuse a recent yes instead of opening the
    // microphone each time.
    QElapsedTimer _grantedAt;
    QByteArray _grantedDevice;
    qint64 _bytesSinceCheck = 0;
    int _emptyChecks = 0;
};
