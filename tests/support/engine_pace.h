#pragma once

#include "support/real_model.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>

// How fast the speech engine runs on this machine, now: tests that wait for the engine scale
// their limits by it instead of using a constant chosen on a quick machine. A limit is still a
// jam detector, never a verdict on speed: it only has to outlast the slowest honest run.
//
// The calibration transcribes jfk.wav (11 s) once with the real tiny.en model, loading it
// included, and compares the time with a quick idle machine's (2 cores of an AMD EPYC, AVX2
// kernels). A 2-core machine three times slower with two busy loops beside it gives about 6-8.
// Measure it before the test starts engine work of its own.
// ONDRELIS_TEST_PACE sets the factor instead (for example to replay a slow machine's limits).
namespace engine_pace {

// jfk.wav transcribed, model load included, on the quick reference machine.
inline constexpr double kReferenceMs = 1500;

inline double factor()
{
    static const double measured = [] {
        bool given = false;
        const double forced = qEnvironmentVariable("ONDRELIS_TEST_PACE").toDouble(&given);
        if (given && forced > 0)
            return forced;
        if (!QFile::exists(real_model::path()))
            return 1.0;
        QElapsedTimer clock;
        clock.start();
        try {
            WhisperEngine engine;
            engine.transcribeFile(real_model::jfkWav(), real_model::path(), QStringLiteral("en"), false);
        } catch (...) {
            return 1.0; // the test itself will say what is wrong with the engine
        }
        const double pace = std::clamp(double(clock.elapsed()) / kReferenceMs, 1.0, 50.0);
        qInfo("engine pace: %.1fx the reference machine (jfk.wav in %lld ms)", pace, qint64(clock.elapsed()));
        return pace;
    }();
    return measured;
}

// A limit for work of the engine that takes at most `ms` on the reference machine.
inline int limitMs(int ms)
{
    return int(std::lround(ms * factor()));
}

} // namespace engine_pace
