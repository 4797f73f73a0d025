/*
 * Turns a recorder's raw signals into the segmenter's own. start() connects to the recorder before
 * opening the stream, _onChunk() republishes a chunk and then its level, and stop() or a stream
 * error ends the cycle and drops the connections. _isActive is set before the first wait, so a
 * second start() fails even while the first is still opening the device.
 */
#include "audio_stream_segmenter_impl.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"

#include <QMetaMethod>
#include <QPointer>
#include <QtEndian>

#include <cmath>

AudioStreamSegmenterImpl::AudioStreamSegmenterImpl(std::shared_ptr<AudioRecorder> recorder,
                                                   std::function<QString()> chosenDevice, QObject* parent)
    : AudioStreamSegmenter(parent), _recorder(std::move(recorder)), _chosenDevice(std::move(chosenDevice))
{
}

double AudioStreamSegmenterImpl::levelOf(const QByteArray& chunk)
{
    // Integer division drops an odd trailing byte, so the loop stays inside the buffer.
    const qsizetype samples = chunk.size() / 2;
    if (samples < 1)
        return 0.0;
    const uchar* bytes = reinterpret_cast<const uchar*>(chunk.constData());
    double sum = 0.0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double sample = qFromLittleEndian<qint16>(bytes + 2 * i);
        sum += sample * sample;
    }
    // Samples 16384 and -16384 have a mean square of 268435456, whose root is 16384, giving a
    // level of 0.5.
    return std::sqrt(sum / double(samples)) / 32768.0;
}

QCoro::Task<void> AudioStreamSegmenterImpl::start()
{
    if (_isActive)
        throw StateError(QStringLiteral("AudioStreamSegmenter is already active"));
    _isActive = true;
    // This object may be destroyed while the coroutine waits for the recorder; the catch block
    // touches members just when the guard still holds.
    QPointer<AudioStreamSegmenterImpl> self(this);
    _subscription.append(connect(_recorder.get(), &AudioRecorder::chunk, this, &AudioStreamSegmenterImpl::_onChunk));
    _subscription.append(
        connect(_recorder.get(), &AudioRecorder::streamError, this, &AudioStreamSegmenterImpl::_onStreamError));
    try {
        AudioStreamConfig config;
        if (_chosenDevice)
            config.deviceId = _chosenDevice();
        co_await _recorder->startStream(config);
    } catch (...) {
        if (self) {
            _unsubscribe();
            _isActive = false;
        }
        throw;
    }
}

QCoro::Task<void> AudioStreamSegmenterImpl::stop()
{
    if (!_isActive)
        co_return;
    // Cleared before the wait, so a second stop() during it returns at once.
    _isActive = false;
    // The recorder hands over what it still holds while it stops: those chunks are the last
    // words before the stop press, so the subscription stays until the recorder is done.
    const QList<QMetaObject::Connection> subscription = std::exchange(_subscription, {});
    try {
        co_await _recorder->stop();
    } catch (...) {
        devlog::write(QStringLiteral("Recorder stop error: ") + describeError(std::current_exception()).text);
    }
    for (const QMetaObject::Connection& connection : subscription)
        QObject::disconnect(connection);
}

void AudioStreamSegmenterImpl::_onStreamError(const QString& error)
{
    devlog::write(QStringLiteral("PCM stream error: ") + error + QLatin1Char('\n') + currentStackTrace());
    // The stream is over: the segmenter is inactive again and the recorder is released, so the
    // next dictation can open the microphone.
    _isActive = false;
    _unsubscribe();
    runDetached(_recorder->stop(), QStringLiteral("Recorder stop error: "));
    // Emitted last, so listeners already find isActive() false.
    Q_EMIT pcmStreamError(error);
}

void AudioStreamSegmenterImpl::_unsubscribe()
{
    for (const QMetaObject::Connection& connection : std::as_const(_subscription))
        disconnect(connection);
    _subscription.clear();
}

void AudioStreamSegmenterImpl::_onChunk(const QByteArray& chunk)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&AudioStreamSegmenter::pcmChunk)))
        Q_EMIT pcmChunk(chunk);
    // Without a listener the level is not computed, which spares a pass over all samples of the
    // chunk.
    if (!isSignalConnected(QMetaMethod::fromSignal(&AudioStreamSegmenter::amplitude)))
        return;
    Q_EMIT amplitude(levelOf(chunk));
}
