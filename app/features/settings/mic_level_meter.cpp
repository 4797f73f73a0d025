/*
 * Turns amplitude readings into a raw level, a smoothed level and a held peak, each reading
 * building on the state the last one left.
 */
#include "mic_level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

MicLevelMeter::MicLevelMeter(Clock clock) : _clock(std::move(clock)) {}

double MicLevelMeter::gainFor(double sensitivity)
{
    // A negative sensitivity counts as 0, since a negative base has no real 1.5th power. Full
    // sensitivity gives about 2.83.
    return std::pow(2.0 * std::max(sensitivity, 0.0), 1.5);
}

void MicLevelMeter::addAmplitude(double dbfs)
{
    _level = std::clamp((dbfs - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0);
    const double target = std::clamp(_level * gainFor(_sensitivity), 0.0, 1.0);
    // With a steady target of 1, the level goes from 0 to 0.6 and then 0.84.
    _smoothed += (target - _smoothed) * (target > _smoothed ? kRise : kFall);
    const qint64 now = _clock();
    if (_smoothed >= _peak) {
        _peak = _smoothed;
        _peakTime = now;
    } else if (!_peakTime || now - *_peakTime > kPeakHoldMs) {
        // _peakTime is left alone, so the peak keeps following the falling level until a reading
        // reaches it again.
        _peak = _smoothed;
    }
}

double MicLevelMeter::peakDbfs(const qint16* samples, qsizetype count)
{
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return dbfsOf(peak);
}

double MicLevelMeter::dbfsOf(int peak)
{
    if (peak <= 0)
        return -160.0;
    return 20.0 * std::log10(double(peak) / 32768.0);
}
