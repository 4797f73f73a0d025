#include "service_locator.h"

#include "core/backend/supabase_client.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "features/cleanup/cleanup_service.h"
#include "features/dictation/dictation_controller.h"
#include "features/prompt_refinement/prompt_refinement_service.h"
#include "features/recording/audio_stream_segmenter.h"
#include "features/transcription/live_transcription_coordinator_impl.h"
#include "features/transcription/speech_engine.h"
#include "features/transcription/whisper_ggml_service.h"
#include "features/transcription/whisper_model_checker.h"
#include "features/transcription/whisper_warmup_controller.h"

ServiceLocator::ServiceLocator(ServiceRegistry& registry, std::shared_ptr<SupabaseClient> backend,
                               std::shared_ptr<SpeechEngine> speechEngine, SpeechSettingsProvider speechSettings)
    : _registry(registry)
    , _backend(std::move(backend))
    , _speechEngine(std::move(speechEngine))
    , _speechSettings(std::move(speechSettings))
{
}

QCoro::Task<void> ServiceLocator::setupServiceLocator()
{
    // Each service is registered here, in start-up order, as it becomes available in this
    // library; the settings-dependent group comes last.
    _registry.registerSingleton<WhisperModelChecker>(std::make_shared<WhisperModelCheckerImpl>());
    _registry.registerSingleton<WhisperWarmupController>(
        makeShared<WhisperWarmupController>(_registry, [this] { return _speechSettings().whisperModel; }));

    _registerAiServices();
    _registerDictationController();
    co_return;
}

void ServiceLocator::rebuildAiServices()
{
    _registry.unregister<DictationController>();
    _registry.unregister<LiveTranscriptionCoordinator>();
    _registry.unregister<AudioStreamSegmenter>();
    _registry.unregister<TranscriptionService>();
    _registry.unregister<CleanupService>();
    _registry.unregister<PromptRefinementService>();
    _registerAiServices();
    _registerDictationController();
    if (_registry.isRegistered<WhisperWarmupController>())
        runDetached(_registry.get<WhisperWarmupController>()->warmup());
}

std::shared_ptr<TranscriptionService> ServiceLocator::_createTranscriptionService(const SpeechSettings& settings) const
{
    const LocalWhisperConfig config = LocalWhisperConfig::fromModelName(settings.whisperModel);
    if (settings.whisperMode != WhisperMode::local)
        devlog::write(QStringLiteral("Live transcription is locked to local Whisper; ignoring mode ")
                      + whisperModeName(settings.whisperMode) + QLatin1Char('.'));
    return makeShared<WhisperGgmlService>(settings.shouldTranslate(), config.engineLanguage(), config.toModelName(),
                                          _speechEngine);
}

void ServiceLocator::_registerAiServices()
{
    // Clean-up and prompt refinement are registered here once their implementations exist;
    // until then nothing pretends to provide them.
    _registry.registerSingleton<TranscriptionService>(_createTranscriptionService(_speechSettings()));
}

void ServiceLocator::_registerDictationController()
{
    // The segmenter and the dictation controller are registered here once the microphone and
    // the desktop services they need exist.
    LiveTranscriptionCoordinatorImpl::BeforeStartHook beforeStart;
    if (_registry.isRegistered<WhisperWarmupController>()) {
        beforeStart = [registry = &_registry]() -> QCoro::Task<void> {
            co_await registry->get<WhisperWarmupController>()->waitUntilReady();
        };
    }
    _registry.registerSingleton<LiveTranscriptionCoordinator>(makeShared<LiveTranscriptionCoordinatorImpl>(
        _registry.get<TranscriptionService>(), std::move(beforeStart)));
}
