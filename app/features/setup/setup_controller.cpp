/*
 * Works out whether the app is ready to dictate from stored check results and the current
 * settings. runChecks() and the single-item requests store what they find and notify; isReady()
 * combines those results with the needs of the settings at that moment, so a changed setting can
 * alter the answer without a new check. Coroutines hold a QPointer to the controller and stop
 * after an await if it is gone.
 */
#include "setup_controller.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/services/platform_service.h"
#include "features/auth/auth_controller.h"
#include "features/recording/recording_service.h"
#include "features/settings/settings_controller.h"
#include "features/transcription/whisper_ggml_model_helper.h"

#include <QPointer>

SetupController::SetupController(SetupControllerDependencies dependencies, QObject* parent)
    : Observable(parent), _d(std::move(dependencies))
{
    // An empty function means the real helper is used; a caller may supply its own for either
    // operation.
    if (!_d.modelExists)
        _d.modelExists = [](SpeechModel model) { return WhisperGgmlModelHelper::modelExists(std::move(model)); };
    if (!_d.downloadModel) {
        _d.downloadModel = [](SpeechModel model, std::function<void(const WhisperModelDownloadProgress&)> onProgress) {
            return WhisperGgmlModelHelper::downloadModelWithProgress(std::move(model), {}, std::move(onProgress));
        };
    }
    // authReady() reads the sign-in status live, so a change there can change isReady() and has to
    // reach this controller's listeners too.
    if (_d.auth)
        connect(_d.auth.get(), &Observable::changed, this, [this] { notifyListeners(); });
}

bool SetupController::needsAccessibility() const
{
    return _d.settings->values().autoPaste;
}

bool SetupController::needsApiKey() const
{
    // Gateway mode and the Ollama provider each do without a key. Direct mode with openAi needs
    // one.
    return _d.settings->values().aiMode != AiMode::gateway && _d.settings->values().llmProvider != LlmProvider::ollama;
}

bool SetupController::needsLocalModel() const
{
    return _d.settings->values().whisperMode != WhisperMode::cloud;
}

bool SetupController::isAuthenticated() const
{
    return _d.auth && _d.auth->status() == AuthStatus::authenticated;
}

bool SetupController::authReady() const
{
    return !(_d.settings->values().aiMode == AiMode::gateway && !isAuthenticated());
}

bool SetupController::isReady() const
{
    // Each item passes when it is fulfilled or not needed. In cloud mode a missing model does not
    // matter, but the microphone is required under all settings.
    return _microphoneGranted && (_accessibilityGranted || !needsAccessibility()) && (_apiKeyPresent || !needsApiKey())
           && (_modelDownloaded || !needsLocalModel()) && authReady();
}

QString SetupController::modelFileName() const
{
    const SpeechModel& model = _d.settings->values().whisperModel;
    // A model outside the catalogue is shown by its name instead of a file name.
    return model.known() ? model.fileName() : model.name();
}

namespace {

// The answers of the two permission checks; a failed check is logged and counts as refused.
QCoro::Task<bool> askMicrophone(std::shared_ptr<RecordingService> recording)
{
    // The service is passed as a shared pointer held in the coroutine's frame, so it stays alive
    // during the check even if the controller is destroyed.
    try {
        co_return co_await recording->hasPermission();
    } catch (...) {
        devlog::write(QStringLiteral("Mic permission check failed: ") + describeError(std::current_exception()).text);
    }
    co_return false;
}

QCoro::Task<bool> askAccessibility(std::shared_ptr<PlatformService> platform)
{
    try {
        co_return co_await platform->hasAccessibilityPermission();
    } catch (...) {
        devlog::write(QStringLiteral("Accessibility check failed: ") + describeError(std::current_exception()).text);
    }
    co_return false;
}

} // namespace

QCoro::Task<void> SetupController::runChecks()
{
    QPointer<SetupController> self(this);
    // The first notification shows the running check; the results are announced together by the
    // one at the end.
    _checking = true;
    notifyListeners();

    const bool microphone = co_await askMicrophone(_d.recording);
    if (!self)
        co_return;
    _microphoneGranted = microphone;

    // With autoPaste off the system is not asked and the item counts as fulfilled. The model check
    // below treats cloud mode the same way.
    bool accessibility = true;
    if (_d.settings->values().autoPaste) {
        accessibility = co_await askAccessibility(_d.platform);
        if (!self)
            co_return;
    }
    _accessibilityGranted = accessibility;

    // apiKey() is the settings controller's copy in memory, so the settings must have been loaded
    // before this result means anything.
    _apiKeyPresent = _d.settings->values().aiMode == AiMode::gateway
                     || _d.settings->values().llmProvider == LlmProvider::ollama || !_d.settings->apiKey().isEmpty();

    bool model = true;
    if (_d.settings->values().whisperMode != WhisperMode::cloud) {
        try {
            // Called inside the try block, so an exception thrown by the call itself is handled
            // like one from the awaited task: the model counts as missing.
            auto checking = _d.modelExists(_d.settings->values().whisperModel);
            model = co_await std::move(checking);
        } catch (...) {
            devlog::write(QStringLiteral("Model check failed: ") + describeError(std::current_exception()).text);
            model = false;
        }
        if (!self)
            co_return;
    }
    _modelDownloaded = model;

    _checking = false;
    notifyListeners();
}

QCoro::Task<void> SetupController::requestMicPermission()
{
    QPointer<SetupController> self(this);
    const bool granted = co_await askMicrophone(_d.recording);
    if (!self)
        co_return;
    _microphoneGranted = granted;
    notifyListeners();
}

// Asks the system whatever autoPaste says, unlike runChecks().
QCoro::Task<void> SetupController::refreshAccessibility()
{
    QPointer<SetupController> self(this);
    const bool granted = co_await askAccessibility(_d.platform);
    if (!self)
        co_return;
    _accessibilityGranted = granted;
    notifyListeners();
}

void SetupController::requestAccessibilityPermission()
{
    const std::shared_ptr<PlatformService> platform = _d.platform;
    // The service is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement, before the
    // task has finished.
    runDetached([](std::shared_ptr<PlatformService> service) -> QCoro::Task<void> {
        co_await service->requestAccessibilityPermission();
    }(platform));
}

QCoro::Task<void> SetupController::downloadModel()
{
    // A second call during a download returns at once; it neither starts another nor waits for the
    // running one.
    if (_downloading)
        co_return;
    QPointer<SetupController> self(this);
    _downloading = true;
    _progress.reset();
    notifyListeners();
    // Copied, because values() returns a reference to settings that may change while the download
    // runs.
    const SpeechModel model = _d.settings->values().whisperModel;
    try {
        // The callback has its own guarded pointer, so progress that arrives after the controller
        // is destroyed is dropped.
        auto downloading = _d.downloadModel(model, [self](const WhisperModelDownloadProgress& progress) {
            if (!self)
                return;
            self->_progress = progress;
            self->notifyListeners();
        });
        co_await std::move(downloading);
        if (!self)
            co_return;
        _modelDownloaded = true;
        if (_d.startWarmup)
            _d.startWarmup();
    } catch (...) {
        devlog::write(QStringLiteral("Model download failed: ") + describeError(std::current_exception()).text);
        if (!self)
            co_return;
        _modelDownloaded = false;
    }
    // Success and failure both end here. Clearing the flag is what allows another attempt after a
    // failed download.
    _downloading = false;
    _progress.reset();
    notifyListeners();
}
