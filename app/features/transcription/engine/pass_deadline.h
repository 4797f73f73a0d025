#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>

struct whisper_full_params;

// How long a recognition pass may run before it is stopped: a damaged or crafted model can
// make whisper crawl for minutes over a second of audio. Generous on purpose, far beyond what
// the slowest machine needs: a base time and a time per second of audio, both scaled by the
// model's size (a large model is many times slower than a tiny one).
struct PassBudget {
    double baseSeconds = 30;
    double secondsPerAudioSecond = 20;

    // The bound for a pass over this much audio with a model file of this size.
    std::chrono::milliseconds limitFor(double audioSeconds, qint64 modelBytes) const;
};

// One pass's bound, handed to whisper as its abort callback: whisper asks between steps of its
// work whether to go on. It stops when the flag it watches is raised (the session stops or
// closes, the engine shuts down) or once the pass has run past its limit.
class PassDeadline {
public:
    PassDeadline(const std::atomic<bool>* stopWhen, std::chrono::milliseconds limit);
    PassDeadline(const PassDeadline&) = delete;
    PassDeadline& operator=(const PassDeadline&) = delete;

    // Points the parameters' abort callback at this deadline, which must outlive the pass.
    void attach(whisper_full_params& params);
    // Whether the pass was stopped for running too long.
    bool expired() const { return _expired.load(std::memory_order_relaxed); }
    std::chrono::milliseconds limit() const { return _limit; }

private:
    static bool _shouldAbort(void* self);

    const std::atomic<bool>* _stopWhen;
    std::chrono::milliseconds _limit;
    std::chrono::steady_clock::time_point _end;
    std::atomic<bool> _expired{false};
};
