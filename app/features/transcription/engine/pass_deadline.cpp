/*
 * Works out a time limit for a recognition pass and stops whisper through its abort callback. The
 * clock starts when the PassDeadline is constructed, not when it is attached, and whisper then
 * holds a plain pointer to it. Only running out of time marks it expired; a raised flag does not.
 */
#include "pass_deadline.h"

#include <whisper.h>

#include <algorithm>

namespace {

// The size of the smallest published model: a file this size or smaller gets the base budget.
constexpr double kSmallestModelBytes = 75.0 * 1024 * 1024;

} // namespace

std::chrono::milliseconds PassBudget::limitFor(double audioSeconds, qint64 modelBytes) const
{
    const double scale = std::max(1.0, double(modelBytes) / kSmallestModelBytes);
    // For 10 s of audio and a 150 MiB model, (30 + 200) * 2 gives 460 s.
    const double seconds = (baseSeconds + secondsPerAudioSecond * std::max(0.0, audioSeconds)) * scale;
    return std::chrono::milliseconds(qint64(std::min(seconds, 24.0 * 3600) * 1000));
}

PassDeadline::PassDeadline(const std::atomic<bool>* stopWhen, std::chrono::milliseconds limit)
    : _stopWhen(stopWhen), _limit(limit), _end(std::chrono::steady_clock::now() + limit)
{
}

void PassDeadline::attach(whisper_full_params& params)
{
    params.abort_callback = &PassDeadline::_shouldAbort;
    params.abort_callback_user_data = this;
}

bool PassDeadline::_shouldAbort(void* self)
{
    auto* deadline = static_cast<PassDeadline*>(self);
    if (deadline->_stopWhen && deadline->_stopWhen->load(std::memory_order_relaxed))
        return true;
    if (std::chrono::steady_clock::now() < deadline->_end)
        return false;
    deadline->_expired.store(true, std::memory_order_relaxed);
    return true;
}
