#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// The microphone meter's arithmetic: a raw level from an amplitude in dBFS (−60 dBFS and below
// read 0, 0 dBFS reads 1), a gain from the sensitivity ((2 × sensitivity)^1.5: 0.5 gives 1),
// smoothing that rises fast (0.6 of the way per reading) and falls slowly (0.15), and a peak
// that holds for 1.2 s before it drops to the level.
class MicLevelMeter {
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    static constexpr double kFloorDbfs = -60.0;
    static constexpr double kRise = 0.6;
    static constexpr double kFall = 0.15;
    static constexpr qint64 kPeakHoldMs = 1200;

    explicit MicLevelMeter(Clock clock);

    void setSensitivity(double sensitivity) { _sensitivity = sensitivity; }
    double sensitivity() const { return _sensitivity; }

    void addAmplitude(double dbfs);

    double level() const { return _level; }
    double smoothed() const { return _smoothed; }
    double peak() const { return _peak; }

    static double gainFor(double sensitivity);
    // The peak amplitude of 16-bit PCM in dBFS (−160 for silence).
    static double peakDbfs(const qint16* samples, qsizetype count);
    // A peak sample magnitude (0 … 32768) in dBFS.
    static double dbfsOf(int peak);

private:
    Clock _clock;
    double _sensitivity = 0.5;
    double _level = 0;
    double _smoothed = 0;
    double _peak = 0;
    std::optional<qint64> _peakTime;
};
