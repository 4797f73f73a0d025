#pragma once

#include "core/foundation/observable.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AppUpdateService;

// The settings screen's "Check for updates": one check at a time, and a toast that says what
// happened. Listeners of changed() re-read isChecking().
class UpdateCheckController : public Observable {
    Q_OBJECT
public:
    using Toast = std::function<void(const QString& message, int durationMs)>;

    UpdateCheckController(std::shared_ptr<AppUpdateService> updates, Toast toast);

    bool isChecking() const { return _checking; }
    // Does nothing while a check runs. A failure ends the check and is passed on, not shown.
    QCoro::Task<void> check();

private:
    void _setChecking(bool checking);

    std::shared_ptr<AppUpdateService> _updates;
    Toast _toast;
    bool _checking = false;
};
