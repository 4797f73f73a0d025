#include "launch_at_login_sync.h"

#include "core/foundation/dev_log.h"
#include "core/platform/login_item.h"
#include "features/settings/settings_controller.h"

LaunchAtLoginSync::LaunchAtLoginSync(std::shared_ptr<SettingsController> settings, std::shared_ptr<LoginItem> loginItem)
    : _settings(std::move(settings)), _loginItem(std::move(loginItem))
{
    connect(_settings.get(), &Observable::changed, this, &LaunchAtLoginSync::_apply);
    _apply();
}

void LaunchAtLoginSync::_apply()
{
    const bool wanted = _settings->values().launchAtLogin;
    // Other settings change far more often: the desktop's folder is touched only when this one
    // did (or at start, where an entry the user removed by hand comes back).
    if (_applied == int(wanted))
        return;
    try {
        _loginItem->setEnabled(wanted);
        _applied = int(wanted);
    } catch (...) {
        devlog::writeError(QStringLiteral("[settings] Launch at login could not be changed: "),
                           std::current_exception());
    }
}
