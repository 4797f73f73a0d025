#pragma once

#include "features/transcription/engine/live_transcript.h"

#include "core/platform/thread_times.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>

#include <whisper.h>

#include <chrono>
#include <cstddef>

// "ondrelis.live.passes" (off unless enabled, for example with
// QT_LOGGING_RULES=ondrelis.live.passes.debug=true) logs each pass's kind, audio, threads, time
// and the shares of it that its thread ran and waited for a core; never any text.
Q_DECLARE_LOGGING_CATEGORY(lcLivePasses)

// How a live session's passes call whisper: the encoder's context, the decoding parameters,
// and the segments read back.
namespace live_pass {

// The encoder's context for a window of 16 kHz samples (0: the full 30 s). It follows the
// window's length (50 frames a second) instead of always covering 30 seconds, never shorter
// than minFrames: passes over short windows cost a fraction of a full one.
int audioContextFor(size_t samples, int minFrames);

// The decoding parameters of one pass over count samples; language and prompt must outlive
// the pass. An interim pass decodes once and stops early, one whose text stays may retry.
whisper_full_params params(int threads, const QByteArray& language, bool translate, const QByteArray& prompt,
                           int audioContext, bool interim, size_t count);

// The segments of the state's last decode, each ending within the audio it was given.
QList<LiveTranscript::Segment> readSegments(whisper_state* state, qint64 audioCount);

// The time one pass takes, from its construction to end(): on the clock, and the seconds its
// thread ran and waited for a core meanwhile.
class Timing {
public:
    Timing();
    void end();
    void log(const char* kind, double audioSeconds, int threads, bool stopped) const;

    double wall = 0;
    double running = 0;
    double waiting = 0;

private:
    std::chrono::steady_clock::time_point _start;
    ThreadTimes _times;
};

} // namespace live_pass
