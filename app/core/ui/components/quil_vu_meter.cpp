#include "quil_vu_meter.h"

#include "core/ui/theme/quil_palette.h"
#include "core/ui/theme/quil_theme.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kFadeMs = 60;
constexpr qreal kCorner = 2;
} // namespace

QuilVuMeter::QuilVuMeter(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Input level"));
    _fade.setDuration(kFadeMs);
    _fade.setEasingCurve(QEasingCurve::OutCubic);
    _fade.setStartValue(0.0);
    _fade.setEndValue(1.0);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QList<QColor> targets = _targets();
        for (int i = 0; i < kSegments; ++i)
            _shown[i] = lerpColor(_from[i], targets[i], value.toDouble());
        update();
    });
    _shown = _targets();
}

QuilVuMeter::SegmentState QuilVuMeter::segmentState(int index, double level, double peak)
{
    const double top = double(index + 1) / kSegments;
    if (level >= top)
        return SegmentState::lit;
    if (peak >= top && (index == 0 || peak < double(index + 2) / kSegments))
        return SegmentState::peak;
    return SegmentState::off;
}

QColor QuilVuMeter::zoneColor(double top)
{
    using namespace quil_palette;
    if (top <= 0.55)
        return lerpColor(meterGreenLow, meterGreenHigh, top / 0.55);
    if (top <= 0.8)
        return lerpColor(meterAmberLow, meterAmberHigh, (top - 0.55) / 0.25);
    return lerpColor(meterRedLow, meterRedHigh, (top - 0.8) / 0.2);
}

QColor QuilVuMeter::segmentColor(int index, double level, double peak, const QuilColorScheme& colors)
{
    const QColor zone = zoneColor(double(index + 1) / kSegments);
    switch (segmentState(index, level, peak)) {
    case SegmentState::lit: return zone;
    case SegmentState::peak: return atOpacity(zone, 0.65);
    case SegmentState::off: break;
    }
    return atOpacity(colors.outlineVariant, 0.45);
}

QList<QColor> QuilVuMeter::_targets() const
{
    QList<QColor> colors;
    const QuilColorScheme& scheme = quilTheme(this).colors;
    for (int i = 0; i < kSegments; ++i)
        colors.append(segmentColor(i, _level, _peak, scheme));
    return colors;
}

void QuilVuMeter::setLevels(double level, double peak)
{
    level = std::clamp(level, 0.0, 1.0);
    peak = std::clamp(peak, 0.0, 1.0);
    if (level == _level && peak == _peak)
        return;
    _level = level;
    _peak = peak;
    if (!isVisible()) {
        _fade.stop();
        _shown = _targets();
        return;
    }
    // Most level changes move no segment across its step: nothing to fade or paint then.
    if (_fade.state() != QAbstractAnimation::Running && _targets() == _shown)
        return;
    _from = _shown;
    _fade.stop();
    _fade.start();
}

void QuilVuMeter::paintEvent(QPaintEvent*)
{
    if (_fade.state() != QAbstractAnimation::Running)
        _shown = _targets(); // the theme may have changed
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal gap = quilTheme(this).tokens.spaceXs / 2.0;
    const qreal segment = std::clamp((width() - (kSegments - 1) * gap) / kSegments, 2.0, 12.0);
    for (int i = 0; i < kSegments; ++i) {
        painter.setBrush(_shown[i]);
        painter.drawRoundedRect(QRectF(i * (segment + gap), 0, segment, height()), kCorner, kCorner);
    }
}
