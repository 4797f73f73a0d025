#pragma once

#include "di/service_registry.h"
#include "features/transcription/speech_settings.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class SpeechEngine;
class SupabaseClient;
class TranscriptionService;

// Fills the service registry at start-up and replaces the settings-dependent services
// (clean-up, prompt refinement, transcription, microphone segmenter, live coordinator and the
// dictation controller) as a group whenever the settings change.
class ServiceLocator {
public:
    using SpeechSettingsProvider = std::function<SpeechSettings()>;

    ServiceLocator(ServiceRegistry& registry, std::shared_ptr<SupabaseClient> backend,
                   std::shared_ptr<SpeechEngine> speechEngine, SpeechSettingsProvider speechSettings);

    // Registers every service in its order and installs the settings listener.
    QCoro::Task<void> setupServiceLocator();

    // Drops the settings-dependent services from the registry (holders keep their instances),
    // registers new ones built from the current settings and restarts the engine warm-up.
    void rebuildAiServices();

    // The transcription service for the current settings.
    std::shared_ptr<TranscriptionService> _createTranscriptionService(const SpeechSettings& settings) const;

private:
    void _registerAiServices();
    void _registerDictationController();

    ServiceRegistry& _registry;
    std::shared_ptr<SupabaseClient> _backend;
    std::shared_ptr<SpeechEngine> _speechEngine;
    SpeechSettingsProvider _speechSettings;
};
