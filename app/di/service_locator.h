#pragma once

#include "di/service_registry.h"
#include "features/cleanup/llm_endpoints.h"
#include "features/models/model_files.h"
#include "features/transcription/speech_settings.h"
#include "features/transcription/whisper_warmup_helper.h"

#include <QMetaObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioRecorder;
class AuthController;
class ClipboardService;
class DictationController;
class HotkeyService;
class HybridSettingsService;
class LoginItem;
class DesktopCompositor;
class TrayService;
class AppUpdateService;
class OverlayModeController;
class OverlayWindowService;
class PlatformPaths;
class PlatformService;
class PreferencesStore;
class RecordingService;
class SecretStore;
class SettingsController;
class SpeechEngine;
class SupabaseClient;
class TranscriptionService;
class VoiceActivityModelFetcher;
class WhisperModelChecker;

// What the service locator builds the services from: the platform's facilities and the
// defaults of this machine.
struct ServiceLocatorDependencies {
    std::shared_ptr<SupabaseClient> backend;
    std::shared_ptr<SpeechEngine> speechEngine;
    std::shared_ptr<PlatformPaths> paths;
    std::shared_ptr<SecretStore> secrets;
    // The preferences store; opened from the paths' preferences file when none is given.
    std::shared_ptr<PreferencesStore> preferences;
    // The speech model of an installation that chose none (it follows the system language).
    SpeechModel defaultWhisperModel;
    // Where the language-model providers are reached.
    LlmEndpoints llmEndpoints = LlmEndpoints::fromBuildSettings();
    // The desktop's facilities (clipboard, paste, global shortcuts, microphone check) and a
    // microphone recorder for each new segmenter. Without a recorder factory no segmenter or
    // dictation controller is built.
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<PlatformService> platform;
    std::shared_ptr<HotkeyService> hotkeys;
    std::shared_ptr<RecordingService> recording;
    std::function<std::shared_ptr<AudioRecorder>()> makeRecorder;
    // The floating status pill and the flag the window's page follows while it shows; without
    // them the dictation shows no overlay.
    std::shared_ptr<OverlayWindowService> overlayWindow;
    std::shared_ptr<OverlayModeController> overlayMode;
    // Whether the desktop composites windows (the pill's window is cut to shape when not).
    std::shared_ptr<DesktopCompositor> compositor;
    // The icon in the desktop's tray; without it the window's close button quits.
    std::shared_ptr<TrayService> tray;
    // The host's updater; without it no update check is offered.
    std::shared_ptr<AppUpdateService> updates;
    // The speech model files the models screen shows, downloads and deletes; none: the app's
    // catalogue in the per-user model folder.
    std::optional<ModelFiles> modelFiles;
    // The desktop's login item, kept in step with "Launch at Login"; without it the setting is
    // only stored.
    std::shared_ptr<LoginItem> loginItem;
    // Opens the provider's sign-in page in the system browser (false when it could not).
    std::function<bool(const QUrl&)> openBrowser;
    // How long start-up waits for a restored sign-in's settings before it goes on without them.
    std::chrono::milliseconds accountPullWait{3000};
    // How the engine's model is loaded ahead of the first dictation (tests count or hold it);
    // empty: the default warm-up.
    WhisperWarmupRoutine warmupRoutine;
    // Tells whether a speech model's file is there; none: the model folder's files.
    std::shared_ptr<WhisperModelChecker> modelChecker;
    // Fetches the voice-activity model beside the speech model after each warm-up; none: the
    // engine works without it.
    std::shared_ptr<VoiceActivityModelFetcher> voiceActivityModel;
};

// Fills the service registry at start-up and replaces the settings-dependent services
// (clean-up, prompt refinement, transcription, microphone segmenter, live coordinator and the
// dictation controller) as a group whenever the settings change.
class ServiceLocator {
public:
    ServiceLocator(ServiceRegistry& registry, ServiceLocatorDependencies dependencies);
    ~ServiceLocator();

    // Opens the stores, registers every service in its order and installs the settings
    // listener. A store that cannot be opened fails it.
    QCoro::Task<void> setupServiceLocator();

    // Drops the settings-dependent services from the registry (holders keep their instances),
    // registers new ones built from the current settings and restarts the engine warm-up. While
    // a dictation is under way this waits until it is over.
    void rebuildAiServices();

    // The transcription service for the given settings.
    std::shared_ptr<TranscriptionService> createTranscriptionService(const SpeechSettings& settings) const;

    // The settings the speech services are built from: the settings controller's once it is
    // registered, the defaults before.
    SpeechSettings currentSpeechSettings() const;

    // After a sign-in: the account's user id to the settings service, its row pulled over the
    // local settings, the settings controller reloaded. Failures are logged, never thrown.
    QCoro::Task<void> signInRoutine();
    void signOutRoutine();

private:
    void _registerDesktopFacilities();
    void _registerDesktopViews();
    void _registerWarmupAndChecklist(const std::shared_ptr<SettingsController>& settings,
                                     const std::shared_ptr<AuthController>& auth);
    void _registerAiServices();
    void _registerDictationController(const DictationController* replaced = nullptr);

    ServiceRegistry& _registry;
    ServiceLocatorDependencies _dependencies;
    // The settings service as built here: the account's routines set whose settings it mirrors.
    std::shared_ptr<HybridSettingsService> _hybridSettings;
    QMetaObject::Connection _settingsListener;
    QMetaObject::Connection _pendingRebuild;
    // Cleared when the locator goes: a routine that outlives it stops at its next step.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
