#pragma once

#include "core/foundation/timers.h"

#include <QVariantAnimation>
#include <QWidget>

#include <memory>

class QuilCircularWaveLoader;

// The pill's 20 x 20 leading indicator: a dot while recording (a microphone-off icon once the
// level has been exactly zero for 1.5 s), a spinner while processing, bars while transcribing,
// an error icon, or nothing; a small badge when an error is held. A new variant fades and
// grows in over 180 ms; the dot and the microphone-off icon cross-fade over 300 ms.
class PillLeading : public QWidget {
    Q_OBJECT
public:
    enum class Variant { none, recording, spinner, bars, error };
    static constexpr int silenceMs = 1500;

    // timers: none means real time.
    explicit PillLeading(QWidget* parent = nullptr, std::shared_ptr<Timers> timers = nullptr);

    void setVariant(Variant variant);
    void setAccent(const QColor& accent);
    void setBadge(bool badge);
    // The microphone level while recording: exactly zero for 1.5 s shows the microphone-off icon.
    void setLevel(double level);

    Variant variant() const { return _variant; }
    bool showsMicrophoneOff() const { return _micOff; }

    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _paintVariant(QPainter& painter, Variant variant, qreal opacity, qreal scale);
    void _setMicOff(bool off);

    Variant _variant = Variant::none;
    Variant _previous = Variant::none;
    QColor _accent;
    bool _badge = false;
    bool _micOff = false;
    std::unique_ptr<OneShotTimer> _silence;
    QVariantAnimation _switch; // 0 -> 1 as the new variant comes in
    QVariantAnimation _micFade; // 0: dot, 1: microphone off
    QuilCircularWaveLoader* _spinner;
};
