#pragma once

#include "audio_recorder.h"
#include "audio_stream_segmenter.h"

#include <QList>
#include <QMetaObject>

#include <functional>
#include <memory>

// The microphone as the dictation needs it: 16 kHz mono PCM16 chunks republished unchanged,
// and one level per chunk (the chunk's RMS over full scale) while someone listens to levels.
// An error of the running stream is logged and forwarded, and ends the stream: the segmenter is
// inactive again and its recorder stopped.
class AudioStreamSegmenterImpl final : public AudioStreamSegmenter {
    Q_OBJECT
public:
    // chosenDevice: the microphone to record from when a stream starts (empty: the default).
    explicit AudioStreamSegmenterImpl(std::shared_ptr<AudioRecorder> recorder,
                                      std::function<QString()> chosenDevice = {}, QObject* parent = nullptr);

    // Fails with "AudioStreamSegmenter is already active" (a StateError) while running; a
    // recorder that cannot start leaves the segmenter inactive and its error reaches the caller.
    QCoro::Task<void> start() override;
    // Does nothing while inactive. Chunks the recorder delivers while it stops are still
    // published. A recorder that fails to stop is logged, not passed on.
    QCoro::Task<void> stop() override;

    bool isActive() const { return _isActive; }

    // The level of a chunk of PCM16 samples: sqrt(mean of squares) / 32768; 0.0 without samples.
    static double levelOf(const QByteArray& chunk);

private:
    void _onChunk(const QByteArray& chunk);
    void _onStreamError(const QString& error);
    void _unsubscribe();

    std::shared_ptr<AudioRecorder> _recorder;
    std::function<QString()> _chosenDevice;
    bool _isActive = false;
    QList<QMetaObject::Connection> _subscription;
};
