#include "ondrelis_app.h"

#include "core/backend/supabase_client.h"
#include "core/config/env.h"
#include "core/foundation/dev_log.h"
#include "core/platform/linux/portal_appearance.h"
#include "core/services/keychain_secret_store.h"
#include "core/services/platform_paths.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "features/auth/account_switch_prompt.h"
#include "features/auth/auth_controller.h"
#include "features/transcription/published_files.h"
#include "features/transcription/speech_engine_info.h"
#include "features/transcription/voice_activity_model_fetcher.h"
#include "features/transcription/whisper_speech_engine.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "features/updates/app_update_service.h"
#include "main/desktop_services.h"
#include "main/quillora_app.h"
#include "main/startup_window.h"
#include "screens/main/main_page.h"

#include "core/foundation/detached_task.h"

#include <QCoreApplication>
#include <QMainWindow>

OndrelisApp::OndrelisApp(HostContext host, QObject* parent)
    : QObject(parent), _host(host), _backend(makeShared<SupabaseClient>()),
      _appearance(std::make_unique<PortalAppearance>())
{
}

OndrelisApp::~OndrelisApp()
{
    // Quitting during a warm-up or a transcription: the engine's work ends before the process
    // does (detached tasks that hold the engine never resume once the event loop is gone).
    if (_speechEngine)
        _speechEngine->waitForWork();
}

SpeechSettings OndrelisApp::speechSettings() const
{
    if (_serviceLocator)
        return _serviceLocator->currentSpeechSettings();
    SpeechSettings settings;
    settings.whisperModel = _defaults.defaultWhisperModel;
    return settings;
}

void OndrelisApp::handleDeepLink(const QUrl& link)
{
    if (!_servicesReady) {
        _pendingLinks.append(link);
        return;
    }
    if (!_backend->handleDeepLink(link))
        devlog::write(QStringLiteral("Ignored a link this app does not handle: ")
                      + link.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment));
}

QCoro::Task<void> OndrelisApp::run()
{
    QPointer<OndrelisApp> self(this);
    try {
        co_await _startUp();
    } catch (...) {
        const ErrorReport report = describeError(std::current_exception());
        if (!self)
            co_return;
        devlog::writeError(QStringLiteral("Start-up failed: "), report);
        if (!_rootView) {
            _rootView = new QuilloraApp(_appearance.get());
            _host.mainWindow->setCentralWidget(_rootView);
            _rootView->show();
        }
        // The user reads what went wrong and what to do; the exception's kind is for the log.
        QString shown = report.text;
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const AppException& error) {
            shown = error.message();
        } catch (...) {
        }
        _rootView->showStartupFailure(shown);
        Q_EMIT started();
    }
}

QCoro::Task<void> OndrelisApp::_startUp()
{
    QPointer<OndrelisApp> self(this);

    devlog::write(QStringLiteral("Speech engine: ") + speechEngineDescription());

    // The default speech model follows the platform's language.
    _defaults = AppDefaults::fromLocaleLanguage(AppDefaults::platformLanguageCode());

    applyStartupWindowOptions(_host.mainWindow);
    // The loading screen is up before the first awaited step: the keyring may be asking the
    // user for a password, and the account's backend may be slow to answer.
    _rootView = new QuilloraApp(_appearance.get());
    _host.mainWindow->setCentralWidget(_rootView);
    _rootView->show();

    _backend->initialize(QString::fromUtf8(env::supabaseUrl), QString::fromUtf8(env::supabaseAnonKey));

    ServiceLocatorDependencies dependencies;
    dependencies.backend = _backend;
    _speechEngine = std::make_shared<WhisperSpeechEngine>();
    // Only the published model files are loaded: each is checked once, then remembered.
    _speechEngine->engine().setFileCheck(published_files::catalogueCheck());
    dependencies.speechEngine = _speechEngine;
    dependencies.paths = std::make_shared<XdgPlatformPaths>();
    dependencies.secrets = std::make_shared<KeychainSecretStore>();
    dependencies.defaultWhisperModel = _defaults.defaultWhisperModel;
    dependencies.voiceActivityModel =
        std::make_shared<VoiceActivityModelFetcher>(VoiceActivityModelFetcher::fromBuild());
    addDesktopServices(dependencies, _host);
    _serviceLocator = std::make_unique<ServiceLocator>(_registry, std::move(dependencies));
    co_await _serviceLocator->setupServiceLocator();
    if (!self)
        co_return;

    // One background update check at every start; what it finds is the updater's business.
    if (const std::shared_ptr<AppUpdateService> updates = _registry.find<AppUpdateService>())
        runDetached(updates->checkForUpdates(true), QStringLiteral("Background update check failed: "));

    const WhisperMode mode = speechSettings().whisperMode;
    if (mode == WhisperMode::local || mode == WhisperMode::autoFallback)
        runDetached(_registry.get<WhisperWarmupController>()->warmup());

    _accountSwitchPrompt = std::make_unique<AccountSwitchPrompt>(_registry.get<AuthController>(), _host.mainWindow);
    _servicesReady = true;
    for (const QUrl& link : std::exchange(_pendingLinks, {}))
        handleDeepLink(link);

    // The page decides the screen and when the dictation shortcut is registered.
    connect(_rootView->mainPage(), &MainPage::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    _rootView->mainPage()->start(mainPageServices(_registry));

    Q_EMIT started();
}
