#include "service_locator.h"

#include "core/backend/supabase_client.h"
#include "core/backend/vault_session_storage.h"
#include "core/foundation/await_at_most.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/network/http_client.h"
#include "core/platform/desktop_compositor.h"
#include "core/services/clipboard_service.h"
#include "core/services/json_file_preferences.h"
#include "core/services/platform_paths.h"
#include "core/services/platform_service.h"
#include "core/services/secure_storage_service.h"
#include "features/auth/auth_controller.h"
#include "features/auth/supabase_auth_service.h"
#include "features/cleanup/cleanup_service.h"
#include "features/cleanup/gateway_ai_service.h"
#include "features/cleanup/langchain_cleanup_service.h"
#include "features/cleanup/llm_provider_factory.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/history/transcription_history_repository.h"
#include "features/hotkey/hotkey_service.h"
#include "features/models/llm_models_service.h"
#include "features/overlay/overlay_mode_controller.h"
#include "features/overlay/overlay_window_service.h"
#include "features/prompt_refinement/langchain_prompt_refinement_service.h"
#include "features/prompt_refinement/noop_prompt_refinement_service.h"
#include "features/prompt_refinement/prompt_refinement_service.h"
#include "features/recording/audio_recorder.h"
#include "features/recording/audio_stream_segmenter_impl.h"
#include "features/recording/recording_service.h"
#include "features/settings/hybrid_settings_service.h"
#include "features/settings/launch_at_login_sync.h"
#include "features/settings/remote_settings_service.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/setup/setup_controller.h"
#include "features/transcription/live_transcription_coordinator_impl.h"
#include "features/transcription/speech_engine.h"
#include "features/transcription/voice_activity_model_fetcher.h"
#include "features/transcription/whisper_ggml_service.h"
#include "features/transcription/whisper_model_checker.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "features/tray/tray_service.h"
#include "features/updates/app_update_service.h"

#include <QTimer>

namespace {

// Without a window to turn into the pill (tests, a host without one): nothing to show.
class NoOverlayWindowService final : public OverlayWindowService {
public:
    QCoro::Task<void> onDictationStateChanged(DictationState) override { co_return; }
    QCoro::Task<void> disableOverlay() override { co_return; }
};

} // namespace

ServiceLocator::ServiceLocator(ServiceRegistry& registry, ServiceLocatorDependencies dependencies)
    : _registry(registry), _dependencies(std::move(dependencies))
{
}

ServiceLocator::~ServiceLocator()
{
    *_alive = false;
    QObject::disconnect(_settingsListener);
    QObject::disconnect(_pendingRebuild);
}

SpeechSettings ServiceLocator::currentSpeechSettings() const
{
    if (_registry.isRegistered<SettingsController>())
        return _registry.get<SettingsController>()->speechSettings();
    SpeechSettings defaults;
    defaults.whisperModel = _dependencies.defaultWhisperModel;
    return defaults;
}

QCoro::Task<void> ServiceLocator::setupServiceLocator()
{
    // The preferences store, then the vault over it (its key comes from the secret store).
    const std::shared_ptr<PreferencesStore> preferences =
        _dependencies.preferences ? _dependencies.preferences
                                  : JsonFilePreferences::open(_dependencies.paths->preferencesFile());
    auto vault = std::make_shared<SecureStorageService>(_dependencies.paths, _dependencies.secrets);
    co_await vault->initialize(preferences);
    _registry.registerSingleton<SecureStorageService>(vault);

    _registerDesktopFacilities();

    // The account's session lives in the vault beside the API key.
    co_await _dependencies.backend->attachSessionStorage(std::make_shared<VaultSessionStorage>(vault));
    auto remote = std::make_shared<RemoteSettingsService>(_dependencies.backend);
    _registry.registerSingleton<RemoteSettingsService>(remote);

    auto local = std::make_shared<SharedPreferencesSettingsService>(preferences, _dependencies.defaultWhisperModel);
    _hybridSettings = std::make_shared<HybridSettingsService>(local, vault, remote);
    _registry.registerSingleton<SettingsService>(_hybridSettings);

    auto history = makeShared<TranscriptionHistoryRepository>(preferences);
    co_await history->load();
    _registry.registerSingleton<TranscriptionHistoryRepository>(history);

    auto settings = makeShared<SettingsController>(_registry.get<SettingsService>(), _dependencies.defaultWhisperModel);
    co_await settings->loadSettings();
    _registry.registerSingleton<SettingsController>(settings);
    if (_dependencies.loginItem)
        _registry.registerSingleton<LaunchAtLoginSync>(
            makeShared<LaunchAtLoginSync>(settings, _dependencies.loginItem));

    _registerDesktopViews();

    auto authService = std::make_shared<SupabaseAuthService>(_dependencies.backend, _dependencies.openBrowser);
    _registry.registerSingleton<AuthService>(authService);
    auto auth = makeShared<AuthController>(authService);
    _registry.registerSingleton<AuthController>(auth);
    auth->onSignedIn = [this]() -> QCoro::Task<void> { co_await signInRoutine(); };
    auth->onSignedOut = [this]() -> QCoro::Task<void> {
        signOutRoutine();
        co_return;
    };
    // A sign-in restored from the vault: the account's settings are pulled now. A backend that
    // is slow to answer does not hold up the start: past a short wait the pull goes on in the
    // background and its settings apply when they arrive.
    if (auth->status() == AuthStatus::authenticated)
        co_await awaitAtMost(signInRoutine(), _dependencies.accountPullWait,
                             QStringLiteral("Pulling the account's settings failed: "));

    _registerWarmupAndChecklist(settings, auth);

    _registerAiServices();
    _registerDictationController();

    _settingsListener =
        QObject::connect(settings.get(), &Observable::changed, settings.get(), [this] { rebuildAiServices(); });
}

// The desktop's facilities the dictation works with.
void ServiceLocator::_registerDesktopFacilities()
{
    if (_dependencies.clipboard)
        _registry.registerSingleton<ClipboardService>(_dependencies.clipboard);
    if (_dependencies.platform)
        _registry.registerSingleton<PlatformService>(_dependencies.platform);
    if (_dependencies.hotkeys)
        _registry.registerSingleton<HotkeyService>(_dependencies.hotkeys);
    if (_dependencies.recording)
        _registry.registerSingleton<RecordingService>(_dependencies.recording);
    if (_dependencies.makeRecorder)
        _registry.registerSingleton<AudioRecorderFactory>(
            std::make_shared<AudioRecorderFactory>(AudioRecorderFactory{_dependencies.makeRecorder}));
}

// The floating pill, the tray, the updater and what the models screen lists.
void ServiceLocator::_registerDesktopViews()
{
    if (_dependencies.overlayWindow && _dependencies.overlayMode) {
        _registry.registerSingleton<OverlayWindowService>(_dependencies.overlayWindow);
        _registry.registerSingleton<OverlayModeController>(_dependencies.overlayMode);
    }
    if (_dependencies.compositor)
        _registry.registerSingleton<DesktopCompositor>(_dependencies.compositor);
    if (_dependencies.tray)
        _registry.registerSingleton<TrayService>(_dependencies.tray);
    if (_dependencies.updates)
        _registry.registerSingleton<AppUpdateService>(_dependencies.updates);
    _registry.registerSingleton<ModelFiles>(std::make_shared<ModelFiles>(
        _dependencies.modelFiles ? *_dependencies.modelFiles : ModelFiles::fromCatalogue()));
    _registry.registerSingleton<LlmModelsService>(
        std::make_shared<LlmModelsService>(std::make_shared<HttpClient>(), _dependencies.llmEndpoints));
}

// The engine's warm-up with its model check, and the setup checklist (which needs a
// microphone and a paste facility).
void ServiceLocator::_registerWarmupAndChecklist(const std::shared_ptr<SettingsController>& settings,
                                                 const std::shared_ptr<AuthController>& auth)
{
    std::shared_ptr<WhisperModelChecker> checker = _dependencies.modelChecker;
    if (!checker)
        checker = std::make_shared<WhisperModelCheckerImpl>();
    _registry.registerSingleton<WhisperModelChecker>(checker);
    auto warmup =
        makeShared<WhisperWarmupController>([registry = &_registry] { return registry->find<TranscriptionService>(); },
                                            checker, [this] { return currentSpeechSettings().whisperModel; },
                                            WhisperWarmupController::kReadyTimeout, _dependencies.warmupRoutine);
    if (_dependencies.voiceActivityModel) {
        warmup->onReady = [fetcher = _dependencies.voiceActivityModel] {
            runDetached(fetcher->ensure(), QStringLiteral("Fetching the voice-activity model failed: "));
        };
    }
    _registry.registerSingleton<WhisperWarmupController>(warmup);

    if (_dependencies.recording && _dependencies.platform) {
        SetupControllerDependencies setup;
        setup.settings = settings;
        setup.recording = _dependencies.recording;
        setup.platform = _dependencies.platform;
        setup.auth = auth;
        setup.startWarmup = [registry = &_registry] {
            if (registry->isRegistered<WhisperWarmupController>())
                runDetached(registry->get<WhisperWarmupController>()->warmup());
        };
        _registry.registerSingleton<SetupController>(makeShared<SetupController>(std::move(setup)));
    }
}

QCoro::Task<void> ServiceLocator::signInRoutine()
{
    const std::shared_ptr<AuthController> auth = _registry.get<AuthController>();
    const std::shared_ptr<HybridSettingsService> hybrid = _hybridSettings;
    const std::shared_ptr<SettingsController> settings = _registry.get<SettingsController>();
    if (!auth->user() || !hybrid)
        co_return;
    hybrid->setCurrentUserId(auth->user()->id);
    const std::shared_ptr<bool> alive = _alive;
    try {
        co_await hybrid->pullFromRemote();
    } catch (...) {
        // The local settings stay as they are; the next mirrored change pushes them.
        devlog::writeError(QStringLiteral("Pulling the account's settings failed: "), std::current_exception());
    }
    if (!*alive)
        co_return;
    try {
        co_await settings->loadSettings();
    } catch (...) {
        // The settings in memory stay as they were; the app goes on with them.
        devlog::writeError(QStringLiteral("Reloading the settings after the account's pull failed: "),
                           std::current_exception());
    }
}

void ServiceLocator::signOutRoutine()
{
    if (_hybridSettings)
        _hybridSettings->setCurrentUserId(std::nullopt);
}

void ServiceLocator::rebuildAiServices()
{
    // A dictation under way finishes with the services it started with, and the shortcut's next
    // press still reaches it (to stop it); the group is replaced once it is over.
    if (_registry.isRegistered<DictationController>()) {
        const std::shared_ptr<DictationController> current = _registry.get<DictationController>();
        if (current->isBusy()) {
            if (!_pendingRebuild) {
                _pendingRebuild = QObject::connect(current.get(), &Observable::changed, current.get(),
                                                   [this, controller = current.get()] {
                                                       if (controller->isBusy())
                                                           return;
                                                       QObject::disconnect(_pendingRebuild);
                                                       _pendingRebuild = {};
                                                       // The change that ends the dictation may
                                                       // bring an error for the views: it reaches
                                                       // them before the services are replaced.
                                                       QTimer::singleShot(0, controller, [this, alive = _alive] {
                                                           if (*alive)
                                                               rebuildAiServices();
                                                       });
                                                   });
            }
            return;
        }
    }
    QObject::disconnect(_pendingRebuild);
    _pendingRebuild = {};

    const std::shared_ptr<DictationController> replaced =
        _registry.isRegistered<DictationController>() ? _registry.get<DictationController>() : nullptr;
    _registry.unregister<DictationController>();
    _registry.unregister<LiveTranscriptionCoordinator>();
    _registry.unregister<AudioStreamSegmenter>();
    _registry.unregister<TranscriptionService>();
    _registry.unregister<CleanupService>();
    _registry.unregister<PromptRefinementService>();
    _registerAiServices();
    _registerDictationController(replaced.get());
    if (_registry.isRegistered<WhisperWarmupController>())
        runDetached(_registry.get<WhisperWarmupController>()->warmupIfModelChanged());
}

std::shared_ptr<TranscriptionService> ServiceLocator::createTranscriptionService(const SpeechSettings& settings) const
{
    // The engine loads the catalogue's model of the chosen language and size (an alias or an
    // unknown name loads multilingual turbo).
    const LocalWhisperConfig config = settings.whisperModel.config();
    if (settings.whisperMode != WhisperMode::local)
        devlog::write(QStringLiteral("Live transcription is locked to local Whisper; ignoring mode ")
                      + whisperModeName(settings.whisperMode) + QLatin1Char('.'));
    return makeShared<WhisperGgmlService>(settings.shouldTranslate(), config.engineLanguage(), SpeechModel::of(config),
                                          _dependencies.speechEngine);
}

void ServiceLocator::_registerAiServices()
{
    std::shared_ptr<CleanupService> cleanup;
    std::shared_ptr<PromptRefinementService> refinement;
    const std::shared_ptr<SettingsController> settings =
        _registry.isRegistered<SettingsController>() ? _registry.get<SettingsController>() : nullptr;
    if (settings && settings->values().aiMode == AiMode::gateway) {
        cleanup = std::make_shared<GatewayAiService>(_dependencies.backend);
        refinement = std::make_shared<NoopPromptRefinementService>();
    } else {
        const LlmProvider provider = settings ? settings->values().llmProvider : LlmProvider::openAi;
        std::optional<QString> model;
        if (settings)
            model = provider == LlmProvider::ollama ? std::optional<QString>(settings->values().ollamaModel)
                                                    : settings->values().llmModel;
        const std::shared_ptr<ChatModel> chat =
            LlmProviderFactory(_dependencies.llmEndpoints)
                .create(settings ? settings->apiKey() : QString(),
                        settings ? settings->values().ollamaBaseUrl : QString(), model, provider);
        cleanup = std::make_shared<LangChainCleanupService>(chat);
        refinement = std::make_shared<LangChainPromptRefinementService>(chat);
    }
    _registry.registerSingleton<CleanupService>(cleanup);
    _registry.registerSingleton<PromptRefinementService>(refinement);
    _registry.registerSingleton<TranscriptionService>(createTranscriptionService(currentSpeechSettings()));
}

void ServiceLocator::_registerDictationController(const DictationController* replaced)
{
    std::shared_ptr<AudioStreamSegmenter> segmenter;
    if (_dependencies.makeRecorder) {
        // Dictation records from the microphone chosen in the settings.
        segmenter = makeShared<AudioStreamSegmenterImpl>(_dependencies.makeRecorder(), [registry = &_registry] {
            return registry->isRegistered<SettingsController>()
                       ? registry->get<SettingsController>()->values().microphoneId
                       : QString();
        });
        _registry.registerSingleton<AudioStreamSegmenter>(segmenter);
    }

    LiveTranscriptionCoordinatorImpl::BeforeStartHook beforeStart;
    if (_registry.isRegistered<WhisperWarmupController>()) {
        beforeStart = [registry = &_registry]() -> QCoro::Task<void> {
            co_await registry->get<WhisperWarmupController>()->waitUntilReady();
        };
    }
    auto coordinator =
        makeShared<LiveTranscriptionCoordinatorImpl>(_registry.get<TranscriptionService>(), std::move(beforeStart));
    _registry.registerSingleton<LiveTranscriptionCoordinator>(coordinator);

    if (!segmenter || !_registry.isRegistered<SettingsController>() || !_dependencies.clipboard
        || !_dependencies.platform)
        return;
    const std::shared_ptr<SettingsController> settings = _registry.get<SettingsController>();
    std::shared_ptr<OverlayWindowService> overlay =
        _dependencies.overlayWindow ? _dependencies.overlayWindow : std::make_shared<NoOverlayWindowService>();
    DictationController::ModelMissingLookup modelMissing;
    if (_registry.isRegistered<WhisperWarmupController>()) {
        modelMissing = [warmup = std::weak_ptr<WhisperWarmupController>(_registry.get<WhisperWarmupController>())] {
            const auto controller = warmup.lock();
            return controller && controller->modelMissing();
        };
    }
    auto controller = makeShared<DictationController>(
        settings->values().autoPaste, _registry.get<CleanupService>(), _dependencies.clipboard, overlay,
        _dependencies.platform, _registry.get<PromptRefinementService>(), settings->values().refineToAiPrompt,
        segmenter, _registry.get<TranscriptionHistoryRepository>(), coordinator, std::move(modelMissing));
    if (replaced)
        controller->takeOverShownError(*replaced);
    _registry.registerSingleton<DictationController>(controller);
    if (!_registry.isRegistered<CurrentDictationController>())
        _registry.registerSingleton<CurrentDictationController>(makeShared<CurrentDictationController>());
    _registry.get<CurrentDictationController>()->set(controller);
}
