#pragma once

#include "features/settings/mic_level_meter.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AudioRecorder;
class QSlider;
class QuilLabel;
class QuilMicIcon;
class QuilVuMeter;

// The microphone's live level while the settings screen shows it: the microphone icon, the
// level meter with its held peak and the level in percent, and under them the sensitivity
// slider. It records from the chosen microphone only while it is on screen, straight from the
// microphone stream (80 ms readings of its peak), and closes the microphone when hidden.
class QuilMicMonitor : public QWidget {
    Q_OBJECT
public:
    using RecorderFactory = std::function<std::shared_ptr<AudioRecorder>()>;
    static constexpr int kTickMs = 80;

    QuilMicMonitor(RecorderFactory makeRecorder, QString deviceId, double sensitivity,
                   std::function<void(double)> onSensitivityChanged, MicLevelMeter::Clock clock = {},
                   QWidget* parent = nullptr);
    ~QuilMicMonitor() override;

    // Restarts the recording on another microphone (empty: the system default).
    void setDeviceId(const QString& deviceId);
    void setSensitivity(double sensitivity);

    bool isMonitoring() const { return _monitoring; }
    bool hasPermission() const { return _permission; }
    const MicLevelMeter& meter() const { return _meter; }
    QString percentText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static QCoro::Task<void> _start(QPointer<QuilMicMonitor> self, int generation);
    void _stop();
    void _onChunk(const QByteArray& pcm);
    void _tick();
    void _sync();

    RecorderFactory _makeRecorder;
    QString _deviceId;
    std::function<void(double)> _onSensitivityChanged;
    MicLevelMeter _meter;
    std::shared_ptr<AudioRecorder> _recorder;
    QTimer _ticks;
    bool _monitoring = false;
    bool _permission = false;
    bool _askedPermission = false;
    int _generation = 0;
    // The loudest sample since the last reading, and whether any arrived.
    int _blockPeak = 0;
    bool _blockHasSamples = false;

    QuilMicIcon* _icon;
    QuilVuMeter* _vu;
    QuilLabel* _percent;
    QSlider* _slider;
    QuilLabel* _noAccess;
};
