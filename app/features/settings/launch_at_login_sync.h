#pragma once

#include <QObject>

#include <memory>

class LoginItem;
class SettingsController;

// Keeps the desktop's login item in step with the "Launch at Login" setting: at once, and after
// every change of the settings (the switch, or a setting pulled from the account). A login item
// that cannot be changed is logged and tried again at the next change.
class LaunchAtLoginSync : public QObject {
    Q_OBJECT
public:
    LaunchAtLoginSync(std::shared_ptr<SettingsController> settings, std::shared_ptr<LoginItem> loginItem);

private:
    void _apply();

    std::shared_ptr<SettingsController> _settings;
    std::shared_ptr<LoginItem> _loginItem;
    // What the login item was last set to (none before the first success).
    int _applied = -1;
};
