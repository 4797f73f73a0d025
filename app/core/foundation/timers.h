#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A single-shot timer on the event loop. Views that hold something for a while (the pill's
// error, its silent-microphone sign) take their timers from a Timers object, so a test moves
// time on by hand instead of waiting for it.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Starts the interval again from now; the timeout runs once at its end unless stopped.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Timers {
public:
    virtual ~Timers() = default;
    // The timer never runs its timeout after it is destroyed.
    virtual std::unique_ptr<OneShotTimer> oneShot(std::chrono::milliseconds interval,
                                                  std::function<void()> timeout) = 0;

    // Timers on real time (QTimer).
    static std::shared_ptr<Timers> real();
};
