/*
 * Captures a microphone and hands its audio on as converted PCM chunks. startStream picks the
 * device and format and builds the converter and the source; from then on readyRead drives _read,
 * which converts the bytes and emits them. A stream can break in three ways: the source reports an
 * error, the device leaves the system's list, or the watchdog sees no bytes. All three end in
 * _fail, which releases everything before it reports. startStream and stop also go through _close,
 * so at most one stream is open at a time.
 */
#include "qt_audio_recorder.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace {

// The format asked for first. Callers check that the device supports it and otherwise take the
// device's preferred format, which may differ in rate, channels and sample type.
QAudioFormat streamFormat(const AudioStreamConfig& config)
{
    QAudioFormat format;
    format.setSampleRate(config.sampleRate);
    format.setChannelCount(config.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError: return QStringLiteral("the microphone could not be opened");
    case QAudio::IOError: return QStringLiteral("the microphone stopped delivering audio");
    case QAudio::UnderrunError: return QStringLiteral("the microphone fell behind");
    case QAudio::FatalError: return QStringLiteral("the audio system failed");
    case QAudio::NoError: break;
    }
    // Also the text for a start that returned no device and yet reported no error.
    return QStringLiteral("no error");
}

// How long a running stream may deliver nothing before the device counts as gone.
constexpr int kWatchdogIntervalMs = 1000;
// With one check a second, this is about five seconds of nothing at all in a row.
constexpr int kEmptyChecksBeforeFailure = 5;

// The chosen input, or the default one when none is chosen or the chosen one is gone.
QAudioDevice inputDevice(const QString& id)
{
    if (id.isEmpty())
        return QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        // Ids are compared as UTF-8 text, the form in which listInputDevices gives them out.
        if (QString::fromUtf8(input.id()) == id)
            return input;
    }
    devlog::write(QStringLiteral("The chosen microphone is not connected; recording from the system default: ") + id);
    return QMediaDevices::defaultAudioInput();
}

} // namespace

QtAudioRecorder::QtAudioRecorder(QObject* parent) : AudioRecorder(parent), _devices(new QMediaDevices(this))
{
    _watchdog.setInterval(kWatchdogIntervalMs);
    connect(&_watchdog, &QTimer::timeout, this, &QtAudioRecorder::_checkDelivery);
    connect(_devices, &QMediaDevices::audioInputsChanged, this, [this] {
        if (!_source || _device.isNull())
            return;
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            // The signal comes for every change of the inputs, so plugging in another microphone
            // must leave the running stream alone.
            if (input.id() == _device.id())
                return;
        }
        _fail(QStringLiteral("The microphone \"") + _device.description() + QStringLiteral("\" was disconnected"));
    });
}

QtAudioRecorder::~QtAudioRecorder()
{
    _close();
}

QCoro::Task<void> QtAudioRecorder::startStream(AudioStreamConfig config)
{
    // A stream still running is dropped without streamError before the new one is set up.
    _close();
    const QAudioDevice device = inputDevice(config.deviceId);
    if (device.isNull())
        throw AudioRecorderException(
            QStringLiteral("No microphone found. Connect one or choose an input device in the sound settings."));

    const QAudioFormat wanted = streamFormat(config);
    const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    // The converter is told the format really opened, which may be the preferred one, and the rate
    // the caller wants.
    _converter.emplace(format, config.sampleRate);
    _device = device;
    _source = std::make_unique<QAudioSource>(device, format);
    connect(_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        // A stop without an error is an ordinary end and is not reported.
        if (state == QAudio::StoppedState && _source && _source->error() != QAudio::NoError)
            _fail(QStringLiteral("Microphone error: ") + describe(_source->error()));
    });
    _io = _source->start();
    if (!_io || _source->error() != QAudio::NoError) {
        // The reason is read before _close destroys the source. The message below takes the name
        // from the local device, because _close clears _device.
        const QString why = describe(_source->error());
        _close();
        throw AudioRecorderException(QStringLiteral("The microphone \"") + device.description()
                                     + QStringLiteral("\" could not be opened: ") + why);
    }
    connect(_io, &QIODevice::readyRead, this, &QtAudioRecorder::_read);
    // Counts left by an earlier stream must not shorten the patience with this one.
    _bytesSinceCheck = 0;
    _emptyChecks = 0;
    _watchdog.start();
    co_return;
}

void QtAudioRecorder::_checkDelivery()
{
    if (!_source)
        return;
    // One check with bytes starts the count over: after four empty checks, a fifth with data gives
    // 0, while a fifth without gives 5 and ends the stream.
    _emptyChecks = _bytesSinceCheck > 0 ? 0 : _emptyChecks + 1;
    _bytesSinceCheck = 0;
    if (_emptyChecks >= kEmptyChecksBeforeFailure)
        _fail(QStringLiteral("The microphone \"") + _device.description()
              + QStringLiteral("\" stopped delivering audio; it may have been disconnected"));
}

void QtAudioRecorder::_read()
{
    if (!_io)
        return;
    const QByteArray bytes = _io->readAll();
    if (bytes.isEmpty() || !_converter)
        return;
    // Raw bytes are counted, before conversion, so a delivering device satisfies the watchdog even
    // when the converter returns nothing for them.
    _bytesSinceCheck += bytes.size();
    const QByteArray pcm = _converter->convert(bytes);
    if (!pcm.isEmpty())
        Q_EMIT chunk(pcm);
}

void QtAudioRecorder::_fail(const QString& error)
{
    // Closing comes first, so a listener that starts a new stream from streamError does not have
    // it torn down here.
    _close();
    Q_EMIT streamError(error);
}

void QtAudioRecorder::_close()
{
    _watchdog.stop();
    if (_source) {
        // Disconnected before stop, so the state change that stopping causes cannot come back into
        // this object. The source owns _io, so both are let go together.
        _source->disconnect(this);
        if (_io)
            _io->disconnect(this);
        _source->stop();
        _source.reset();
    }
    _io = nullptr;
    _device = QAudioDevice();
    _converter.reset();
}

QCoro::Task<void> QtAudioRecorder::stop()
{
    // Whatever the device still holds is delivered before the stream ends.
    _read();
    _close();
    co_return;
}

QCoro::Task<QList<AudioInputDevice>> QtAudioRecorder::listInputDevices()
{
    QList<AudioInputDevice> devices;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(input.id()), input.description()});
    co_return devices;
}

QCoro::Task<bool> QtAudioRecorder::hasPermission()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        co_return false;
    // A yes at 0 ms still answers at 4999 ms, but at 5000 ms the microphone is opened again. A
    // reused yes does not restart the timer, and a different default microphone is not covered by
    // it.
    if (_grantedAt.isValid() && _grantedDevice == device.id() && _grantedAt.elapsed() < kPermissionReuseMs)
        co_return true;
    // The answer comes from really opening the default microphone for a moment. The probe is a
    // local object, so a running stream keeps its own source.
    QAudioSource probe(device,
                       device.isFormatSupported(streamFormat({})) ? streamFormat({}) : device.preferredFormat());
    QIODevice* io = probe.start();
    const bool opened = io != nullptr && probe.error() == QAudio::NoError;
    probe.stop();
    if (opened) {
        _grantedAt.start();
        _grantedDevice = device.id();
    } else {
        // A no is not kept: the next question opens the microphone again and so notices access
        // granted since.
        _grantedAt.invalidate();
    }
    co_return opened;
}
