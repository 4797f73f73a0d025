#pragma once

#include "features/hotkey/global_shortcut_setting_row.h"
#include "screens/main/main_page_services.h"
#include "screens/main/main_screen.h"
#include "screens/pill/recording_overlay.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class AuthController;
class HotkeyRegistrationPolicy;
class QStackedLayout;
class QuilToast;
class TrayWindowHandler;
class WhisperWarmupOverlay;
class SettingsController;
class SetupController;
class TranscriptionHistoryController;

// The one page of the main window. It decides which screen the window shows (loading, the
// setup checklist, the account screens, the main screen with its four sections), and when the
// dictation shortcut is registered: while the checklist is ready and no sign-in is needed for the
// gateway. Until start() it shows the loading screen.
class MainPage : public QWidget {
    Q_OBJECT
public:
    enum class Screen { loading, setup, authSignIn, authSignUp, main };

    explicit MainPage(QWidget* parent = nullptr);
    ~MainPage() override;

    // The start step, once the services are there: listens to the settings, the checklist and
    // the account, and loads the first state (not awaited).
    void start(MainPageServices services);

    Screen screen() const { return _screen; }
    MainSection section() const { return _section; }
    Screen screenBeforeAuth() const { return _screenBeforeAuth; }
    HotkeyRegistrationPolicy* hotkeyPolicy() const { return _policy.get(); }
    QuilToast* toast() const { return _toast; }

    QCoro::Task<void> loadInitialState();
    QCoro::Task<void> transitionScreen();

    void openSignIn(Screen returnTo);
    void openSignUp();
    void backFromAuth();
    void selectMainSection(MainSection section);
    void openSettings();
    // While on, the page shows only the overlay body (the window is the floating pill).
    void setOverlayOnly(bool on);

    bool isOverlayOnly() const { return _overlayOnly; }

Q_SIGNALS:
    void screenChanged();
    void overlayOnlyChanged(bool on);
    // "Quit" from the tray, or the window closed on a desktop without a tray.
    void quitRequested();

private:
    void _onSetupChanged();
    void _onSettingsChanged();
    void _onAuthChanged();
    void _show(Screen screen);
    void _showLoadingFailure(const QString& step, const QString& error);
    QWidget* _buildSection(MainSection section);
    GlobalShortcutSettingRow::ChangeRequest _hotkeyChangeRequest();
    // Toasts for a shortcut row's messages; the shortcut pauses while a new one is recorded.
    void _connectShortcutRow(GlobalShortcutSettingRow* row);
    RecordingOverlay::Inputs _overlayInputs(bool compact) const;
    QWidget* _screenWidget(Screen screen);

    MainPageServices _services;
    std::shared_ptr<SettingsController> _settings;
    std::shared_ptr<SetupController> _setup;
    std::shared_ptr<AuthController> _auth;
    std::shared_ptr<TranscriptionHistoryController> _history;
    std::unique_ptr<HotkeyRegistrationPolicy> _policy;
    Screen _screen = Screen::loading;
    Screen _screenBeforeAuth = Screen::main;
    MainSection _section = MainSection::dashboard;
    bool _overlayOnly = false;
    QStackedLayout* _stack;
    QWidget* _loading;
    QPointer<QWidget> _failure;
    QPointer<QWidget> _overlayBody;
    QPointer<QWidget> _setupScreen;
    QPointer<QWidget> _signInScreen;
    QPointer<QWidget> _signUpScreen;
    QPointer<MainScreen> _mainScreen;
    QuilToast* _toast;
    QPointer<WhisperWarmupOverlay> _warmupBanner;
    std::unique_ptr<TrayWindowHandler> _tray;
};
