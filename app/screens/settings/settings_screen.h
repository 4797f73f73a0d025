#pragma once

#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/settings/quil_mic_monitor.h"

#include <QWidget>

#include <functional>
#include <memory>

class AccountSection;
class AppUpdateService;
class AudioSection;
class AuthController;
class GeneralSection;
class SettingsController;

// The settings screen: the account, the microphone with its live level and sensitivity, and the
// general switches (shortcut, launch at login, refinement into a prompt, updates). Every choice
// is written through the settings controller at once.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SettingsController> settings;
        std::shared_ptr<AuthController> auth;
        std::function<void()> onSignIn;
        GlobalShortcutSettingRow::ChangeRequest onHotkeyChangeRequested;
        // A microphone recorder for the device list and the level monitor (none: no monitor).
        QuilMicMonitor::RecorderFactory makeRecorder;
        // None: the host has no updater channel, and a check says the updater is not available.
        std::shared_ptr<AppUpdateService> updates;
        std::function<void(const QString& message, int durationMs)> showToast;
        MicLevelMeter::Clock clock;
    };

    explicit SettingsScreen(Inputs inputs, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    GlobalShortcutSettingRow* shortcutRow() const;
    QuilMicMonitor* micMonitor() const;
    bool isLoadingMicrophones() const;

private:
    void _sync();

    std::shared_ptr<SettingsController> _settings;
    AccountSection* _account;
    AudioSection* _audio;
    GeneralSection* _general;
};
