#include "update_check_controller.h"

#include "features/updates/app_update_service.h"

#include <QPointer>

namespace {

constexpr int kToastMs = 4000;

} // namespace

UpdateCheckController::UpdateCheckController(std::shared_ptr<AppUpdateService> updates, Toast toast)
    : _updates(std::move(updates)), _toast(std::move(toast))
{
}

QCoro::Task<void> UpdateCheckController::check()
{
    if (_checking)
        co_return;
    _setChecking(true);
    QPointer<UpdateCheckController> self(this);
    const std::shared_ptr<AppUpdateService> updates = _updates;
    const Toast toast = _toast;
    std::exception_ptr failure;
    try {
        auto can = updates->canCheckForUpdates();
        const bool available = co_await std::move(can);
        if (available) {
            auto started = updates->checkForUpdates(false);
            co_await std::move(started);
            if (self && toast)
                toast(QStringLiteral("Checking for updates..."), kToastMs);
        } else if (self && toast) {
            // Installed from a package, the app is updated as the rest of the system is.
            toast(QStringLiteral("Quillora is updated with your system: use your software center or package manager."),
                  kToastMs);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->_setChecking(false);
    if (failure)
        std::rethrow_exception(failure);
}

void UpdateCheckController::_setChecking(bool checking)
{
    _checking = checking;
    notifyListeners();
}
