#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

// How many threads the engine's recognition passes use. As many as allowed while a pass's own
// thread rarely waits for a core; fewer as soon as other work on the machine makes it wait,
// because whisper's threads wait for each other at every step and a descheduled thread stalls
// all of them (two threads on two busy cores run several times slower than one). After a while
// with fewer threads, one more is tried again.
class PassThreads {
public:
    using Clock = std::chrono::steady_clock;

    explicit PassThreads(int maxThreads);

    int maxThreads() const { return _max; }
    // Threads for the next pass.
    int current() const { return _current.load(std::memory_order_relaxed); }
    // After a pass on `threads` threads: its wall time and how long its calling thread waited
    // for a core meanwhile.
    void record(int threads, double wallSeconds, double waitingSeconds, Clock::time_point now = Clock::now());

    // Waiting for a core this share of a pass's time or more, the machine is busy.
    static constexpr double busyWaitShare = 0.15;
    // Passes shorter than this say too little about the machine.
    static constexpr double minWallSeconds = 0.05;
    // How long a reduced count holds before one more thread is tried.
    static constexpr std::chrono::seconds retryAfter{4};

private:
    const int _max;
    std::atomic<int> _current;
    std::mutex _mutex;
    Clock::time_point _reducedAt;
};
