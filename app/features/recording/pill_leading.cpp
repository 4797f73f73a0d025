/*
 * Draws the indicator and times its transitions. setVariant() keeps the outgoing variant so that
 * paintEvent() can blend both while _switch runs; the spinner is a child widget that is shown or
 * hidden at once. Zero levels from setLevel() start a silence timer that turns the microphone-off
 * state on, and a non-zero level cancels the timer or turns that state off. Levels outside the
 * recording variant are ignored, so the variant has to be set first.
 */
#include "pill_leading.h"

#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_icon_view.h"
#include "core/ui/theme/quil_theme.h"

#include <QPainter>

namespace {
constexpr int kBox = 20;
constexpr int kDot = 10;
constexpr int kIcon = 18;
constexpr int kSpinner = 16;
constexpr int kBadge = 7;
} // namespace

PillLeading::PillLeading(QWidget* parent, std::shared_ptr<Timers> timers)
    : QWidget(parent), _accent(quilTheme(parent).colors.primary)
{
    setObjectName(QStringLiteral("pillLeading"));
    setFixedSize(kBox, kBox);
    _silence =
        (timers ? timers : Timers::real())->oneShot(std::chrono::milliseconds(silenceMs), [this] { _setMicOff(true); });

    _switch.setDuration(180);
    _switch.setStartValue(0.0);
    _switch.setEndValue(1.0);
    connect(&_switch, &QVariantAnimation::valueChanged, this, [this] { update(); });
    _micFade.setDuration(300);
    connect(&_micFade, &QVariantAnimation::valueChanged, this, [this] { update(); });

    _spinner = new QuilCircularWaveLoader(kSpinner, _accent, this);
    _spinner->move((kBox - kSpinner) / 2, (kBox - kSpinner) / 2);
    _spinner->hide();
}

void PillLeading::setVariant(Variant variant)
{
    // Repeated calls with the same variant must not restart the fade or disturb a running silence
    // timer.
    if (variant == _variant)
        return;
    _previous = _variant;
    _variant = variant;
    // Leaving the recording variant drops the silence state, so the next recording begins with the
    // dot.
    if (variant != Variant::recording) {
        _silence->stop();
        _micOff = false;
        _micFade.stop();
    }
    _spinner->setVisible(variant == Variant::spinner);
    if (isVisible()) {
        _switch.stop();
        _switch.start();
    }
    update();
}

void PillLeading::setAccent(const QColor& accent)
{
    if (accent == _accent)
        return;
    _accent = accent;
    update();
}

void PillLeading::setBadge(bool badge)
{
    if (badge == _badge)
        return;
    _badge = badge;
    update();
}

void PillLeading::setLevel(double level)
{
    if (_variant != Variant::recording)
        return;
    // Exact zero means that every sample was zero; a quiet but live microphone gives small
    // non-zero levels.
    if (level == 0.0) {
        // A running timer is left alone, since restarting it on each silent chunk would keep
        // pushing its end away.
        if (!_silence->isActive() && !_micOff)
            _silence->start();
        return;
    }
    _silence->stop();
    if (_micOff)
        _setMicOff(false);
}

void PillLeading::_setMicOff(bool off)
{
    // Set before the fade, because painting falls back to this flag whenever the fade is not
    // running.
    _micOff = off;
    setAccessibleName(off ? QStringLiteral("Microphone silent") : QString());
    _micFade.stop();
    if (isVisible()) {
        _micFade.setStartValue(off ? 0.0 : 1.0);
        _micFade.setEndValue(off ? 1.0 : 0.0);
        _micFade.start();
    }
    update();
}

void PillLeading::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal in = _switch.state() == QAbstractAnimation::Running ? _switch.currentValue().toReal() : 1.0;
    // The old variant shrinks to 0.6 while the new one grows from 0.6; halfway, both are at scale
    // 0.8 and half opacity.
    if (in < 1.0)
        _paintVariant(painter, _previous, 1.0 - in, 1.0 - 0.4 * in);
    _paintVariant(painter, _variant, in, 0.6 + 0.4 * in);

    if (_badge) {
        const QuilColorScheme& c = quilTheme(this).colors;
        painter.setOpacity(1.0);
        painter.setPen(QPen(c.surface, 1.5));
        painter.setBrush(c.error);
        // The badge spans 12.5 to 19.5 across and 0.5 to 7.5 down, in the top right corner, with a
        // surface-coloured rim that sets it off from the icon.
        painter.drawEllipse(QRectF(kBox - kBadge - 0.5, 0.5, kBadge, kBadge));
    }
}

void PillLeading::_paintVariant(QPainter& painter, Variant variant, qreal opacity, qreal scale)
{
    if (opacity <= 0)
        return;
    painter.save();
    // Moving the origin to the centre and back makes the scaling work around the middle of the box
    // instead of its corner.
    painter.translate(kBox / 2.0, kBox / 2.0);
    painter.scale(scale, scale);
    painter.translate(-kBox / 2.0, -kBox / 2.0);
    const QRectF box(0, 0, kBox, kBox);
    switch (variant) {
    case Variant::none:
    case Variant::spinner: // a child view of its own
        break;
    case Variant::recording: {
        const qreal off =
            _micFade.state() == QAbstractAnimation::Running ? _micFade.currentValue().toReal() : (_micOff ? 1.0 : 0.0);
        // The dot fades out as the icon fades in, and the icon stops at 0.8 of the variant's
        // opacity.
        painter.setOpacity(opacity * (1.0 - off));
        painter.setPen(Qt::NoPen);
        painter.setBrush(_accent);
        painter.drawEllipse(box.center(), kDot / 2.0, kDot / 2.0);
        if (off > 0) {
            painter.setOpacity(opacity * off * 0.8);
            paintQuilIcon(painter, box, QuilIcon::microphoneOff, kIcon, _accent);
        }
        break;
    }
    case Variant::bars:
        painter.setOpacity(opacity);
        paintQuilIcon(painter, box, QuilIcon::bars, kIcon, _accent);
        break;
    case Variant::error:
        painter.setOpacity(opacity);
        paintQuilIcon(painter, box, QuilIcon::alertCircleOutline, kIcon, _accent);
        break;
    }
    painter.restore();
}
