#include "live_pass.h"

#include "features/transcription/engine/whisper_params.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcLivePasses, "ondrelis.live.passes", QtWarningMsg)

namespace live_pass {

namespace {

constexpr int kSampleRate = 16000;
constexpr int kFullContextSamples = kSampleRate * 28; // beyond this, decode with the full context
constexpr int kContextMargin = 64; // encoder frames beyond the audio's length
constexpr int kMaxTokensBase = 8;
constexpr int kMaxTokensPerSecond = 6;
// Decodes whose text stays get room for fast speech; the bound only stops a decode that has run
// into a repetition loop (on a clip cut off mid-word, say), which could otherwise hold a stop for
// tens of seconds while every fallback temperature loops to the end of its context.
constexpr int kKeptMaxTokensBase = 24;
constexpr int kKeptMaxTokensPerSecond = 12;

} // namespace

int audioContextFor(size_t samples, int minFrames)
{
    if (samples >= size_t(kFullContextSamples))
        return 0;
    const int frames = std::max(int((samples + 319) / 320) + kContextMargin, minFrames);
    return frames >= 1500 ? 0 : frames;
}

// Passes whose text stays may retry at higher temperatures when a decode goes wrong (a
// repetition loop, say), as a whole-file transcription does. Interim passes keep to one decode,
// and a loop there is cut short: speech has no more than a few tokens a second.
whisper_full_params params(int threads, const QByteArray& language, bool translate, const QByteArray& prompt,
                           int audioContext, bool interim, size_t count)
{
    whisper_full_params pass = quietWhisperParams(threads, language.constData(), translate);
    pass.detect_language = false;
    pass.no_context = true;
    pass.initial_prompt = prompt.isEmpty() ? nullptr : prompt.constData();
    pass.no_timestamps = false; // timestamp tokens keep the decoder from running into loops
    pass.single_segment = false;
    pass.suppress_blank = true;
    pass.audio_ctx = audioContext;
    if (interim) {
        pass.temperature_inc = 0.0f;
        pass.max_tokens = kMaxTokensBase + int(count * kMaxTokensPerSecond / kSampleRate);
    } else {
        pass.max_tokens = kKeptMaxTokensBase + int(count * kKeptMaxTokensPerSecond / kSampleRate);
    }
    return pass;
}

QList<LiveTranscript::Segment> readSegments(whisper_state* state, qint64 audioCount)
{
    QList<LiveTranscript::Segment> segments;
    const int n = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < n; ++i) {
        const qint64 end = whisper_full_get_segment_t1_from_state(state, i) * (kSampleRate / 100);
        segments.append(
            {QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i)), std::min<qint64>(end, audioCount)});
    }
    return segments;
}

Timing::Timing() : _start(std::chrono::steady_clock::now()), _times(currentThreadTimes()) {}

void Timing::end()
{
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    const ThreadTimes now = currentThreadTimes();
    running = now.running - _times.running;
    waiting = now.waiting - _times.waiting;
}

void Timing::log(const char* kind, double audioSeconds, int threads, bool stopped) const
{
    qCDebug(lcLivePasses, "%s %.2f s audio, %d threads: %.0f ms, running %.2f, waiting %.2f%s", kind, audioSeconds,
            threads, wall * 1000, wall > 0 ? running / wall : 0.0, wall > 0 ? waiting / wall : 0.0,
            stopped ? " (stopped)" : "");
}

} // namespace live_pass
