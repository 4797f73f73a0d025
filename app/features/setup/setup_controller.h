#pragma once

#include "core/foundation/observable.h"
#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_model_download_progress.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AuthController;
class PlatformService;
class RecordingService;
class SettingsController;

// What the setup controller works with. The model operations default to the catalogue's
// (the model folder, the build's repository); tests give their own.
struct SetupControllerDependencies {
    std::shared_ptr<SettingsController> settings;
    std::shared_ptr<RecordingService> recording;
    std::shared_ptr<PlatformService> platform;
    std::shared_ptr<AuthController> auth;
    std::function<QCoro::Task<bool>(SpeechModel model)> modelExists;
    std::function<QCoro::Task<QString>(SpeechModel model,
                                       std::function<void(const WhisperModelDownloadProgress&)> onProgress)>
        downloadModel;
    // Loads the engine's model after a download (not awaited).
    std::function<void()> startWarmup;
};

// The first-run checklist: whether dictation can work end to end (microphone, accessibility for
// the paste, a key for the chosen provider or an account for the gateway, the speech model), the
// readiness rule, and the actions that fix each item. Listeners of changed() re-read it; the
// account's notifications are passed on as its own.
class SetupController : public Observable {
    Q_OBJECT
public:
    explicit SetupController(SetupControllerDependencies dependencies, QObject* parent = nullptr);

    bool microphoneGranted() const { return _microphoneGranted; }
    bool accessibilityGranted() const { return _accessibilityGranted; }
    bool apiKeyPresent() const { return _apiKeyPresent; }
    bool modelDownloaded() const { return _modelDownloaded; }
    bool isDownloading() const { return _downloading; }
    bool isChecking() const { return _checking; }
    // The running download's last progress report.
    const std::optional<WhisperModelDownloadProgress>& downloadProgress() const { return _progress; }

    bool needsAccessibility() const;
    bool needsApiKey() const;
    bool needsLocalModel() const;
    bool isAuthenticated() const;
    bool authReady() const;
    bool isReady() const;

    // The configured model's file name ("ggml-base.en.bin"), or the name itself when the
    // catalogue does not know it.
    QString modelFileName() const;

    // Runs every check; listeners hear at its start and its end.
    QCoro::Task<void> runChecks();
    QCoro::Task<void> requestMicPermission();
    QCoro::Task<void> refreshAccessibility();
    // Starts the system's accessibility request without waiting for it.
    void requestAccessibilityPermission();
    // Downloads the configured model (with progress), then starts the warm-up.
    QCoro::Task<void> downloadModel();

private:
    SetupControllerDependencies _d;
    bool _microphoneGranted = false;
    bool _accessibilityGranted = false;
    bool _apiKeyPresent = false;
    bool _modelDownloaded = false;
    bool _downloading = false;
    bool _checking = true;
    std::optional<WhisperModelDownloadProgress> _progress;
};
