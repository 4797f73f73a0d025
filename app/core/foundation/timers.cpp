#include "timers.h"

#include <QTimer>

namespace {

class QtOneShot : public OneShotTimer {
public:
    QtOneShot(std::chrono::milliseconds interval, std::function<void()> timeout)
    {
        _timer.setSingleShot(true);
        _timer.setInterval(interval);
        QObject::connect(&_timer, &QTimer::timeout, [timeout = std::move(timeout)] { timeout(); });
    }
    void start() override { _timer.start(); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

class RealTimers : public Timers {
public:
    std::unique_ptr<OneShotTimer> oneShot(std::chrono::milliseconds interval, std::function<void()> timeout) override
    {
        return std::make_unique<QtOneShot>(interval, std::move(timeout));
    }
};

} // namespace

std::shared_ptr<Timers> Timers::real()
{
    static const std::shared_ptr<Timers> timers = std::make_shared<RealTimers>();
    return timers;
}
