#pragma once

#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/settings/quil_mic_monitor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppUpdateService;
class AudioRecorder;
class AuthController;
class QuilLabel;
class QuilMicMonitor;
class QuilPrimaryButton;
class QuilSecondaryButton;
class QuilSelect;
class QuilSettingsRow;
class QuilSettingsSection;
class QuilSwitch;
class SettingsController;
class UpdateCheckController;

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

    GlobalShortcutSettingRow* shortcutRow() const { return _shortcutRow; }
    QuilMicMonitor* micMonitor() const { return _monitor; }
    bool isLoadingMicrophones() const { return _loadingMicrophones; }

private:
    static QCoro::Task<void> _loadMicrophones(QPointer<SettingsScreen> self);
    void _sync();
    void _syncAccount();
    void _syncMicrophones();

    Inputs _inputs;
    std::shared_ptr<UpdateCheckController> _updateCheck;
    QList<QPair<QString, QString>> _microphones; // identifier, label
    bool _loadingMicrophones = true;

    QuilSettingsSection* _signedIn;
    QuilLabel* _accountText;
    QuilSettingsSection* _signedOut;
    QuilSelect* _microphone;
    QuilMicMonitor* _monitor = nullptr;
    GlobalShortcutSettingRow* _shortcutRow;
    QuilSwitch* _launchAtLogin;
    QuilSwitch* _refine;
    QuilSecondaryButton* _checkUpdates;
};
