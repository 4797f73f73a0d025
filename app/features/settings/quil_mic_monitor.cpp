/*
 * Previews the microphone level and lets the user set the sensitivity. Being shown starts a
 * recorder and being hidden stops it; each chunk only raises the loudest sample of the current
 * block, and a timer turns that block into one meter reading and refreshes the widgets through
 * _sync. Starting is asynchronous, so _stop raises _generation and empties _recorder, and a start
 * that wakes up later compares both to learn whether it is still wanted. The slider feeds the
 * meter directly and tells the owner through a callback.
 */
#include "quil_mic_monitor.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/ui/components/quil_icon_view.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_mic_icon.h"
#include "core/ui/components/quil_vu_meter.h"
#include "core/ui/theme/quil_theme.h"
#include "features/recording/audio_recorder.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSliderSteps = 100;

MicLevelMeter::Clock monotonicClock()
{
    // The timer is shared because a std::function may be copied: all copies then count from the
    // same start.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

QuilMicMonitor::QuilMicMonitor(RecorderFactory makeRecorder, QString deviceId, double sensitivity,
                               std::function<void(double)> onSensitivityChanged, MicLevelMeter::Clock clock,
                               QWidget* parent)
    : QWidget(parent), _makeRecorder(std::move(makeRecorder)), _deviceId(std::move(deviceId)),
      _onSensitivityChanged(std::move(onSensitivityChanged)), _meter(clock ? std::move(clock) : monotonicClock())
{
    setObjectName(QStringLiteral("micMonitor"));
    _meter.setSensitivity(sensitivity);
    _ticks.setInterval(kTickMs);
    connect(&_ticks, &QTimer::timeout, this, &QuilMicMonitor::_tick);

    _icon = new QuilMicIcon(this);
    _vu = new QuilVuMeter(this);
    _vu->setObjectName(QStringLiteral("micLevelMeter"));
    _vu->setAccessibleName(QStringLiteral("Microphone level"));
    _percent = new QuilLabel(QStringLiteral("0%"), this);
    _percent->setObjectName(QStringLiteral("micLevelPercent"));
    _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _percent->setTextStyle([](const QuilTheme& t) { return t.text.labelLarge.withColor(t.colors.onSurfaceVariant); });
    // Right-aligned in a field as wide as "100%", so the bar does not move as the digits change.
    // A fixed size also keeps each new figure from laying the screen out again.
    _percent->setFixedSize(QFontMetrics(_percent->font()).horizontalAdvance(QStringLiteral("100%")) + 8,
                           _percent->sizeHint().height());
    auto* bar = new QHBoxLayout;
    bar->setSpacing(QuilUiTokens::spaceM);
    bar->addWidget(_icon, 0, Qt::AlignVCenter);
    bar->addWidget(_vu, 1, Qt::AlignVCenter);
    bar->addWidget(_percent, 0, Qt::AlignVCenter);

    auto* hearing = new QuilIconView(QuilIcon::tune, 18, quilTheme(this).colors.onSurfaceVariant, this);
    auto* label = new QuilLabel(QStringLiteral("Sensitivity"), this);
    label->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("sensitivitySlider"));
    _slider->setAccessibleName(QStringLiteral("Sensitivity"));
    _slider->setRange(0, kSliderSteps);
    // Set before the signal is connected, so the initial value is not reported as a change by the
    // user. A sensitivity of 0.5 becomes 50.
    _slider->setValue(int(std::lround(sensitivity * kSliderSteps)));
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        const double sensitivity = double(value) / kSliderSteps;
        // The meter takes the value at once, without waiting for the owner to pass it back through
        // setSensitivity.
        _meter.setSensitivity(sensitivity);
        if (_onSensitivityChanged)
            _onSensitivityChanged(sensitivity);
    });
    auto* sensitivityRow = new QHBoxLayout;
    sensitivityRow->setSpacing(QuilUiTokens::spaceS);
    sensitivityRow->addWidget(hearing, 0, Qt::AlignVCenter);
    sensitivityRow->addWidget(label, 0, Qt::AlignVCenter);
    sensitivityRow->addWidget(_slider, 1, Qt::AlignVCenter);

    _noAccess = new QuilLabel(QStringLiteral("Microphone access is required to preview input levels."), this);
    _noAccess->setObjectName(QStringLiteral("micNoAccess"));
    _noAccess->setWordWrap(true);
    _noAccess->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.error); });
    _noAccess->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(QuilUiTokens::spaceM);
    column->addLayout(bar);
    column->addLayout(sensitivityRow);
    column->addWidget(_noAccess);
    // No permission has been asked for yet, so this first pass leaves the notice hidden and shows
    // an empty meter.
    _sync();
}

QuilMicMonitor::~QuilMicMonitor()
{
    // The detached stop keeps its own hold on the recorder, so it can finish after this widget is
    // gone.
    _stop();
}

void QuilMicMonitor::setDeviceId(const QString& deviceId)
{
    if (deviceId == _deviceId)
        return;
    _deviceId = deviceId;
    // While hidden, only the id is stored, and the next show starts with it. While visible, _stop
    // must run first: it raises _generation, and the new start has to carry the raised number.
    if (isVisible()) {
        _stop();
        runDetached(_start(this, _generation));
    }
}

void QuilMicMonitor::setSensitivity(double sensitivity)
{
    _meter.setSensitivity(sensitivity);
    const int value = int(std::lround(sensitivity * kSliderSteps));
    // A slider held by the user is not moved under the hand, though the meter already has the new
    // value.
    if (_slider->value() != value && !_slider->isSliderDown()) {
        // Blocked so that a value coming from the owner is not sent back to it through the
        // callback.
        const QSignalBlocker block(_slider);
        _slider->setValue(value);
    }
}

QString QuilMicMonitor::percentText() const
{
    return QString::number(std::lround(_meter.smoothed() * 100)) + QLatin1Char('%');
}

void QuilMicMonitor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A recorder is kept even after a refusal or a failed start, so another show event does not
    // try again until a hide or a change of device has cleared it.
    if (!_recorder)
        runDetached(_start(this, _generation));
}

void QuilMicMonitor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _stop();
}

// Static, with a guarded pointer, because the widget can be destroyed during either wait; self
// must be checked again after each one. The recorder is held by a local pointer, so it outlives
// the widget if need be.
QCoro::Task<void> QuilMicMonitor::_start(QPointer<QuilMicMonitor> self, int generation)
{
    if (!self->_makeRecorder)
        co_return;
    std::shared_ptr<AudioRecorder> recorder = self->_makeRecorder();
    // Stored before the first wait, so that _stop can find this recorder and showEvent does not
    // start a second one.
    self->_recorder = recorder;
    bool permission = false;
    try {
        auto ask = recorder->hasPermission();
        permission = co_await std::move(ask);
    } catch (...) {
        // A question that fails counts as a refusal, and the notice is shown.
        permission = false;
    }
    // A monitor gone or restarted meanwhile drops this start.
    if (!self || self->_generation != generation || self->_recorder != recorder)
        co_return;
    self->_permission = permission;
    self->_askedPermission = true;
    self->_sync();
    if (!permission)
        co_return;
    // Connected before the stream starts, so chunks that arrive during the start have a receiver.
    // _stop cuts this connection.
    connect(recorder.get(), &AudioRecorder::chunk, self.data(), &QuilMicMonitor::_onChunk);
    try {
        AudioStreamConfig config;
        config.deviceId = self->_deviceId;
        auto start = recorder->startStream(config);
        co_await std::move(start);
    } catch (const std::exception& e) {
        devlog::write(QStringLiteral("The microphone level monitor could not start: ") + QString::fromUtf8(e.what()));
        // _monitoring stays false, so no readings are taken. Permission was given, so the notice
        // about access stays hidden too.
        co_return;
    }
    if (!self || self->_generation != generation || self->_recorder != recorder) {
        // _stop may have stopped this recorder before its stream had opened. It is stopped once
        // more here, so that the microphone does not stay open with nobody listening.
        auto stop = recorder->stop();
        co_await std::move(stop);
        co_return;
    }
    self->_monitoring = true;
    // Samples gathered while the start was still under way are dropped, and the first reading
    // covers only what comes after.
    self->_blockPeak = 0;
    self->_blockHasSamples = false;
    self->_ticks.start();
    self->_sync();
}

void QuilMicMonitor::_stop()
{
    // Makes any start still waiting stale, even when there is no recorder to stop.
    ++_generation;
    _monitoring = false;
    _ticks.stop();
    // _recorder is emptied before the stop runs, so a restart can put a new recorder there while
    // the old one is still closing.
    if (std::shared_ptr<AudioRecorder> recorder = std::exchange(_recorder, nullptr)) {
        disconnect(recorder.get(), nullptr, this, nullptr);
        // The recorder lives until its stop has ended.
        runDetached(
            [](std::shared_ptr<AudioRecorder> r) -> QCoro::Task<void> {
                // The recorder is a parameter and not a capture: parameters live in the
                // coroutine's frame, while the lambda object is gone before a suspended stop
                // resumes.
                auto stop = r->stop();
                co_await std::move(stop);
            }(std::move(recorder)),
            QStringLiteral("The microphone level monitor could not stop: "));
    }
}

void QuilMicMonitor::_onChunk(const QByteArray& pcm)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    // The division drops an odd last byte, which is no whole sample.
    const qsizetype count = pcm.size() / qsizetype(sizeof(qint16));
    for (qsizetype i = 0; i < count; ++i)
        _blockPeak = std::max(_blockPeak, std::abs(int(samples[i])));
    // Silence has a peak of 0 as well, so arrival is noted separately: a silent chunk makes the
    // meter fall, while no chunk leaves it standing.
    _blockHasSamples = _blockHasSamples || count > 0;
}

void QuilMicMonitor::_tick()
{
    if (!_monitoring || !_blockHasSamples)
        return;
    // At sensitivity 0.5, a peak of 16384 is about −6 dBFS and gives a level of 0.9. From rest,
    // the smoothed level rises to 0.54 and the label reads "54%".
    _meter.addAmplitude(MicLevelMeter::dbfsOf(_blockPeak));
    // Each reading starts from zero, so a loud sample counts in one reading only; the meter does
    // the holding and the smoothing.
    _blockPeak = 0;
    _blockHasSamples = false;
    _sync();
}

void QuilMicMonitor::_sync()
{
    _icon->setLevel(_meter.smoothed(), _permission);
    _vu->setLevels(_meter.smoothed(), _meter.peak());
    _percent->setText(percentText());
    // The notice needs an answer that was a no. Before the first answer, a false _permission only
    // means that nothing is known yet.
    _noAccess->setVisible(_askedPermission && !_permission && !_monitoring);
}
