#include "main_page.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/platform/desktop_compositor.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_toast.h"
#include "features/auth/auth_controller.h"
#include "features/auth/sign_in_page.h"
#include "features/auth/sign_up_page.h"
#include "features/history/history_section.h"
#include "features/history/transcription_history_controller.h"
#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/hotkey/hotkey_service.h"
#include "features/models/llm_models_service.h"
#include "features/overlay/overlay_mode_controller.h"
#include "features/overlay/overlay_window_shape.h"
#include "features/settings/settings_controller.h"
#include "features/setup/hotkey_registration_policy.h"
#include "features/setup/setup_controller.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "features/tray/tray_window_handler.h"
#include "features/updates/app_update_service.h"
#include "screens/main/dashboard_component.h"
#include "screens/main/loading_screen.h"
#include "screens/main/whisper_warmup_overlay.h"
#include "screens/models/models_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/setup/setup_component.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

MainPage::MainPage(QWidget* parent) : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("mainPage"));
    _loading = new LoadingScreen(this);
    _loading->setObjectName(QStringLiteral("loadingScreen"));
    _stack->addWidget(_loading);
    _stack->setCurrentWidget(_loading);
    _toast = new QuilToast(this);
}

MainPage::~MainPage()
{
    if (_policy) {
        // The end step: the shortcut goes with the page.
        runDetached([](std::shared_ptr<HotkeyService> service) -> QCoro::Task<void> {
            co_await service->unregisterAll();
        }(_services.hotkeys));
    }
}

void MainPage::start(MainPageServices services)
{
    _services = std::move(services);
    _settings = _services.settings;
    _auth = _services.auth;
    _setup = _services.setup;
    _history = std::make_shared<TranscriptionHistoryController>(_services.history);
    if (_services.hotkeys) {
        HotkeyRegistrationPolicy::Dependencies d{_settings, _setup, _auth, _services.hotkeys,
                                                 _services.toggleDictation};
        _policy = std::make_unique<HotkeyRegistrationPolicy>(std::move(d));
    }
    connect(_settings.get(), &Observable::changed, this, &MainPage::_onSettingsChanged);
    if (_setup)
        connect(_setup.get(), &Observable::changed, this, &MainPage::_onSetupChanged);
    connect(_auth.get(), &Observable::changed, this, &MainPage::_onAuthChanged);
    connect(_services.overlayMode.get(), &Observable::changed, this,
            [this, mode = _services.overlayMode.get()] { setOverlayOnly(mode->isOverlayMode()); });
    if (_services.tray) {
        TrayWindowHandler::Inputs tray;
        tray.tray = _services.tray;
        tray.overlay = _services.overlayWindow;
        tray.window = window();
        tray.openSettings = [this] { openSettings(); };
        tray.quit = [this] { Q_EMIT quitRequested(); };
        _tray = std::make_unique<TrayWindowHandler>(std::move(tray));
    }
    _warmupBanner = new WhisperWarmupOverlay(_services.warmup, this);
    runDetached(loadInitialState(), QStringLiteral("Loading the window's first state failed: "));
}

QCoro::Task<void> MainPage::loadInitialState()
{
    QPointer<MainPage> self(this);
    QString step = QStringLiteral("Loading the settings");
    try {
        co_await _settings->loadSettings();
        if (!self)
            co_return;
        step = QStringLiteral("Loading the history");
        auto loading = _history->initialize();
        co_await std::move(loading);
        if (!self)
            co_return;
        step = QStringLiteral("Checking the setup");
        if (_setup) {
            auto checking = _setup->runChecks();
            co_await std::move(checking);
        }
        if (!self)
            co_return;
    } catch (...) {
        const QString error = describeError(std::current_exception()).text;
        devlog::write(step + QStringLiteral(" failed: ") + error);
        if (self)
            _showLoadingFailure(step, error);
        co_return;
    }
    co_await transitionScreen();
}

QCoro::Task<void> MainPage::transitionScreen()
{
    QPointer<MainPage> self(this);
    const bool ready = _setup && _setup->isReady();
    if (_policy) {
        try {
            if (ready && _policy->registrationAllowed())
                co_await _policy->registerConfigured();
            else
                co_await _policy->unregisterAll();
        } catch (...) {
            devlog::writeError(QStringLiteral("Global shortcut registration failed: "), std::current_exception());
        }
    }
    if (!self)
        co_return;
    _show(ready ? Screen::main : Screen::setup);
}

void MainPage::_onSetupChanged()
{
    if (_setup && _setup->isReady() && _screen == Screen::setup)
        runDetached(transitionScreen());
}

void MainPage::_onSettingsChanged()
{
    if (_setup)
        runDetached(_setup->runChecks());
    if (_policy && _policy->registrationAllowed())
        runDetached(_policy->registerConfigured(), QStringLiteral("Global shortcut registration failed: "));
    if (_mainScreen) {
        if (auto* row = _mainScreen->findChild<GlobalShortcutSettingRow*>())
            row->setCurrentShortcut(_settings->values().globalHotkey);
    }
}

void MainPage::_onAuthChanged()
{
    const bool authenticated = _auth->status() == AuthStatus::authenticated;
    if (authenticated && (_screen == Screen::authSignIn || _screen == Screen::authSignUp)) {
        _show(_screenBeforeAuth);
        return;
    }
    const bool gatewayNeedsSignIn = _settings->values().aiMode == AiMode::gateway && !authenticated;
    if (gatewayNeedsSignIn && _screen == Screen::main) {
        _screenBeforeAuth = Screen::main;
        _show(Screen::authSignIn);
    }
}

void MainPage::openSignIn(Screen returnTo)
{
    _screenBeforeAuth = returnTo;
    _show(Screen::authSignIn);
}

void MainPage::openSignUp()
{
    _show(Screen::authSignUp);
}

void MainPage::backFromAuth()
{
    _show(_screenBeforeAuth);
}

void MainPage::selectMainSection(MainSection section)
{
    _section = section;
    _show(Screen::main);
}

void MainPage::openSettings()
{
    selectMainSection(MainSection::settings);
}

void MainPage::setOverlayOnly(bool on)
{
    if (on == _overlayOnly)
        return;
    _overlayOnly = on;
    if (on) {
        if (!_overlayBody) {
            _overlayBody = new RecordingOverlay(_overlayInputs(true), this);
            _overlayBody->setObjectName(QStringLiteral("overlayBody"));
            if (_services.compositor)
                new OverlayWindowShape(_overlayBody, _services.compositor);
            _stack->addWidget(_overlayBody);
        }
        _stack->setCurrentWidget(_overlayBody);
    } else {
        _show(_screen);
    }
    if (_warmupBanner)
        _warmupBanner->setSuppressed(on);
    Q_EMIT overlayOnlyChanged(on);
}

RecordingOverlay::Inputs MainPage::_overlayInputs(bool compact) const
{
    RecordingOverlay::Inputs inputs;
    inputs.controller = _services.dictation;
    inputs.warmup = _services.warmup;
    inputs.compact = compact;
    return inputs;
}

GlobalShortcutSettingRow::ChangeRequest MainPage::_hotkeyChangeRequest()
{
    return [policy = _policy.get()](HotkeyCombination candidate) -> QCoro::Task<QString> {
        if (!policy)
            co_return QStringLiteral("Global shortcuts are not available on this desktop.");
        co_return co_await policy->requestChange(std::move(candidate));
    };
}

void MainPage::_connectShortcutRow(GlobalShortcutSettingRow* row)
{
    connect(row, &GlobalShortcutSettingRow::messageRaised, _toast,
            [this](const QString& message) { _toast->showMessage(message); });
    // The shortcut itself must not start a dictation while a new one is being recorded.
    connect(row, &GlobalShortcutSettingRow::recordingChanged, this, [this](bool recording) {
        if (!_policy)
            return;
        runDetached(recording ? _policy->suspend() : _policy->resume());
    });
}

QWidget* MainPage::_buildSection(MainSection section)
{
    switch (section) {
    case MainSection::dashboard: {
        DashboardComponent::Inputs inputs;
        inputs.controller = _services.dictation;
        inputs.hotkey = _settings->values().globalHotkey;
        inputs.onHotkeyChangeRequested = _hotkeyChangeRequest();
        inputs.onConfigureModels = [this] { selectMainSection(MainSection::models); };
        inputs.makeInlineOverlay = [this](QWidget* parent) -> QWidget* {
            return new RecordingOverlay(_overlayInputs(false), parent);
        };
        auto* dashboard = new DashboardComponent(std::move(inputs));
        _connectShortcutRow(dashboard->shortcutRow());
        return dashboard;
    }
    case MainSection::history: return new HistorySection(_history);
    case MainSection::models: {
        ModelsScreen::Inputs inputs;
        inputs.settings = _settings;
        inputs.auth = _auth;
        inputs.onHotkeyChangeRequested = _hotkeyChangeRequest();
        inputs.models = _services.models;
        // The providers' model listing, at the endpoints the clean-up uses.
        inputs.fetchModels = [service = _services.llmModels](QString apiKey, QString ollamaBaseUrl,
                                                             LlmProvider provider) {
            return service->fetchAvailableModels(std::move(apiKey), std::move(ollamaBaseUrl), provider);
        };
        inputs.startWarmup = [warmup = _services.warmup] { runDetached(warmup->warmup()); };
        inputs.showToast = [toast = QPointer<QuilToast>(_toast)](const QString& message) {
            if (toast)
                toast->showMessage(message);
        };
        auto* screen = new ModelsScreen(std::move(inputs));
        _connectShortcutRow(screen->shortcutRow());
        return screen;
    }
    case MainSection::settings: {
        SettingsScreen::Inputs inputs;
        inputs.settings = _settings;
        inputs.auth = _auth;
        inputs.onSignIn = [this] { openSignIn(Screen::main); };
        inputs.onHotkeyChangeRequested = _hotkeyChangeRequest();
        inputs.makeRecorder = _services.makeRecorder;
        inputs.updates = _services.updates;
        inputs.showToast = [toast = QPointer<QuilToast>(_toast)](const QString& message, int durationMs) {
            if (toast)
                toast->showMessage(message, durationMs);
        };
        auto* screen = new SettingsScreen(std::move(inputs));
        _connectShortcutRow(screen->shortcutRow());
        return screen;
    }
    }
    return nullptr;
}

QWidget* MainPage::_screenWidget(Screen screen)
{
    switch (screen) {
    case Screen::loading: return _loading;
    case Screen::setup:
        if (!_setupScreen && _setup) {
            _setupScreen = new SetupComponent(
                _setup, _settings,
                SetupComponent::Actions{[this] { openSettings(); }, [this] { openSignIn(Screen::setup); }}, this);
            _stack->addWidget(_setupScreen);
        }
        return _setupScreen;
    case Screen::authSignIn:
    case Screen::authSignUp: {
        const bool signIn = screen == Screen::authSignIn;
        QPointer<QWidget>& page = signIn ? _signInScreen : _signUpScreen;
        if (!page) {
            if (signIn)
                page = new SignInPage(
                    _auth, [this] { openSignUp(); }, [this] { backFromAuth(); }, this);
            else
                page = new SignUpPage(
                    _auth, [this] { _show(Screen::authSignIn); }, [this] { backFromAuth(); }, this);
            _stack->addWidget(page);
        }
        return page;
    }
    case Screen::main:
        if (!_mainScreen) {
            _mainScreen = new MainScreen([this](MainSection section) { return _buildSection(section); }, this);
            connect(_mainScreen, &MainScreen::sectionRequested, this, &MainPage::selectMainSection);
            _stack->addWidget(_mainScreen);
        }
        _mainScreen->showSection(_section);
        return _mainScreen;
    }
    return _loading;
}

void MainPage::_show(Screen screen)
{
    if (_screen == Screen::loading && screen != Screen::loading)
        devlog::write(screen == Screen::main ? QStringLiteral("Window: the main screen is shown")
                                             : QStringLiteral("Window: the setup checklist is shown"));
    const Screen previous = _screen;
    _screen = screen;
    QWidget* widget = _screenWidget(screen);
    if (!_overlayOnly && widget)
        _stack->setCurrentWidget(widget);
    // Leaving an account screen ends it: it starts with empty fields the next time.
    for (auto [accountScreen, page] :
         {std::pair{Screen::authSignIn, &_signInScreen}, std::pair{Screen::authSignUp, &_signUpScreen}}) {
        if (previous == accountScreen && screen != accountScreen && *page) {
            _stack->removeWidget(*page);
            (*page)->deleteLater();
            *page = nullptr;
        }
    }
    _toast->raise();
    if (_warmupBanner)
        _warmupBanner->raise();
    Q_EMIT screenChanged();
}

void MainPage::_showLoadingFailure(const QString& step, const QString& error)
{
    if (_failure)
        _failure->deleteLater();
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("loadingFailure"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(new QuilPageHeader(step + QStringLiteral(" failed"), error, page));
    auto* retry = new QuilPrimaryButton(QStringLiteral("Try again"), page);
    retry->setObjectName(QStringLiteral("retryLoading"));
    connect(retry, &QAbstractButton::clicked, this, [this] {
        _stack->setCurrentWidget(_loading);
        runDetached(loadInitialState());
    });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    _failure = page;
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}
