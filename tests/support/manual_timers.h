/*
 * Hands out one-shot timers that each share an entry with their owner, which keeps weak references
 * and a clock that starts at zero. Starting a handle sets its entry's due time from that clock,
 * and advance() fires what is due and moves the clock on. Destroying a handle lets its entry
 * expire, so its timeout no longer runs.
 */
#pragma once

#include "core/foundation/timers.h"

#include <algorithm>
#include <optional>
#include <vector>

// Timers whose time moves only when a test says so: advance() runs every timeout that falls due
// in the interval, in order of their due times.
class ManualTimers : public Timers {
public:
    std::unique_ptr<OneShotTimer> oneShot(std::chrono::milliseconds interval, std::function<void()> timeout) override
    {
        auto entry = std::make_shared<Entry>(Entry{interval, std::move(timeout), std::nullopt});
        _entries.push_back(entry);
        return std::make_unique<Handle>(this, entry);
    }

    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds until = _now + by;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const std::weak_ptr<Entry>& weak : _entries) {
                const std::shared_ptr<Entry> entry = weak.lock();
                // The strict comparison gives equal due times to the timer created first.
                if (entry && entry->due && *entry->due <= until && (!next || *entry->due < *next->due))
                    next = entry;
            }
            if (!next)
                break;
            _now = *next->due;
            // Cleared before the call, so that the callback may start the timer again: with an
            // interval of 10 ms, started at 0, advance(30) then fires at 10, 20 and 30.
            next->due.reset();
            next->timeout();
        }
        _now = until;
        std::erase_if(_entries, [](const std::weak_ptr<Entry>& weak) { return weak.expired(); });
    }

private:
    struct Entry {
        std::chrono::milliseconds interval;
        std::function<void()> timeout;
        std::optional<std::chrono::milliseconds> due;
    };
    class Handle : public OneShotTimer {
    public:
        Handle(ManualTimers* owner, std::shared_ptr<Entry> entry) : _owner(owner), _entry(std::move(entry)) {}
        void start() override { _entry->due = _owner->_now + _entry->interval; }
        void stop() override { _entry->due.reset(); }
        bool isActive() const override { return _entry->due.has_value(); }

    private:
        ManualTimers* _owner;
        std::shared_ptr<Entry> _entry;
    };

    std::chrono::milliseconds _now{0};
    std::vector<std::weak_ptr<Entry>> _entries;
};
