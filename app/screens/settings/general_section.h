#pragma once

#include "features/hotkey/global_shortcut_setting_row.h"

#include <QObject>

#include <functional>
#include <memory>

class AppUpdateService;
class QuilSecondaryButton;
class QuilSettingsSection;
class QuilSwitch;
class SettingsController;
class UpdateCheckController;
struct UserSettings;

// The settings screen's general switches: the dictation shortcut, launch at login, refinement
// into a prompt, and the update check.
class GeneralSection : public QObject {
    Q_OBJECT
public:
    using ShowToast = std::function<void(const QString& message, int durationMs)>;

    // updates: none when the host has no updater channel, and a check says the updater is not
    // available.
    GeneralSection(std::shared_ptr<SettingsController> settings,
                   GlobalShortcutSettingRow::ChangeRequest onHotkeyChangeRequested,
                   std::shared_ptr<AppUpdateService> updates, ShowToast showToast, QObject* owner);

    QuilSettingsSection* view() const { return _section; }
    GlobalShortcutSettingRow* shortcutRow() const { return _shortcutRow; }
    void sync();

private:
    QuilSwitch* _settingSwitch(bool UserSettings::*member, const QString& name, const QString& accessibleName);

    std::shared_ptr<SettingsController> _settings;
    std::shared_ptr<UpdateCheckController> _updateCheck;
    GlobalShortcutSettingRow* _shortcutRow;
    QuilSwitch* _launchAtLogin;
    QuilSwitch* _refine;
    QuilSecondaryButton* _checkUpdates;
    QuilSettingsSection* _section;
};
