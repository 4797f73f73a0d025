#include "pass_threads.h"

#include <algorithm>

PassThreads::PassThreads(int maxThreads) : _max(std::max(1, maxThreads)), _current(_max) {}

void PassThreads::record(int threads, double wallSeconds, double waitingSeconds, Clock::time_point now)
{
    if (wallSeconds < minWallSeconds)
        return;
    std::lock_guard lock(_mutex);
    if (waitingSeconds >= busyWaitShare * wallSeconds) {
        if (threads > 1) {
            _current = std::min(_current.load(), threads - 1);
            _reducedAt = now;
        }
        return;
    }
    // A pass that had its core: after a while with fewer threads, try one more.
    if (threads == _current && threads < _max && now - _reducedAt >= retryAfter) {
        _current = threads + 1;
        _reducedAt = now;
    }
}
