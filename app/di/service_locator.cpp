#include "service_locator.h"

#include "core/backend/supabase_client.h"
#include "features/cleanup/cleanup_service.h"
#include "features/dictation/dictation_controller.h"
#include "features/prompt_refinement/prompt_refinement_service.h"
#include "features/recording/audio_stream_segmenter.h"
#include "features/transcription/live_transcription_coordinator.h"

ServiceLocator::ServiceLocator(ServiceRegistry& registry, std::shared_ptr<SupabaseClient> backend)
    : _registry(registry), _backend(std::move(backend))
{
}

QCoro::Task<void> ServiceLocator::setupServiceLocator()
{
    // Each service is registered here, in start-up order, as it becomes available in this
    // library; the settings-dependent group comes last.
    _registerAiServices();
    _registerDictationController();
    co_return;
}

void ServiceLocator::rebuildAiServices()
{
    _registry.unregister<DictationController>();
    _registry.unregister<LiveTranscriptionCoordinator>();
    _registry.unregister<AudioStreamSegmenter>();
    _registry.unregister<CleanupService>();
    _registry.unregister<PromptRefinementService>();
    _registerAiServices();
    _registerDictationController();
}

void ServiceLocator::_registerAiServices()
{
    // Clean-up, prompt refinement and transcription are registered here once their
    // implementations exist; until then nothing pretends to provide them.
}

void ServiceLocator::_registerDictationController()
{
    // The segmenter, the live coordinator and the dictation controller are registered here once
    // the microphone, the engine and the desktop services they need exist.
}
