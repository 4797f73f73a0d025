/*
 * Reduces audio to one RMS level per frame, then reports long enough runs of quiet frames as
 * pauses. Positions count from the start of the audio the levels were made from.
 */
#include "speech_pauses.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrame = 160; // 10 ms at 16 kHz
constexpr int kMinPauseFrames = 8; // 80 ms
constexpr float kAbsoluteFloor = 0.004f;
constexpr float kRelativeFloor = 0.12f;

} // namespace

std::vector<float> frameLevels(const std::vector<float>& samples)
{
    // Samples after the last whole frame are dropped.
    const size_t frames = samples.size() / kFrame;
    std::vector<float> level(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i) {
            const float s = samples[f * kFrame + size_t(i)];
            sum += double(s) * s;
        }
        level[f] = float(std::sqrt(sum / kFrame));
    }
    return level;
}

std::vector<SpeechPause> findSpeechPauses(const std::vector<float>& level)
{
    const size_t frames = level.size();
    if (frames == 0)
        return {};

    // "Quiet" is relative to how loud the speech is (its 90th percentile level).
    std::vector<float> sorted = level;
    const size_t p90 = std::min(frames - 1, frames * 9 / 10);
    // nth_element reorders its input, hence the copy. The absolute floor keeps the threshold above
    // zero when the audio is nearly silent.
    std::nth_element(sorted.begin(), sorted.begin() + qsizetype(p90), sorted.end());
    const float quiet = std::max(kAbsoluteFloor, kRelativeFloor * sorted[p90]);

    std::vector<SpeechPause> pauses;
    size_t runStart = 0;
    bool inRun = false;
    // Goes one step past the last frame to close a run that lasts to the end. Quiet frames 10 to
    // 19 close at f = 20: centre 2400, length 1600.
    for (size_t f = 0; f <= frames; ++f) {
        const bool isQuiet = f < frames && level[f] < quiet;
        if (isQuiet && !inRun) {
            runStart = f;
            inRun = true;
        } else if (!isQuiet && inRun) {
            inRun = false;
            if (f - runStart >= size_t(kMinPauseFrames))
                pauses.push_back({qint64((runStart + f) / 2) * kFrame, qint64(f - runStart) * kFrame});
        }
    }
    return pauses;
}
