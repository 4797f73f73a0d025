#pragma once

#include "di/service_registry.h"

#include <qcoro/qcorotask.h>

#include <memory>

class SupabaseClient;

// Fills the service registry at start-up and replaces the settings-dependent services
// (clean-up, prompt refinement, transcription, microphone segmenter, live coordinator and the
// dictation controller) as a group whenever the settings change.
class ServiceLocator {
public:
    ServiceLocator(ServiceRegistry& registry, std::shared_ptr<SupabaseClient> backend);

    // Registers every service in its order and installs the settings listener.
    QCoro::Task<void> setupServiceLocator();

    // Drops the settings-dependent services from the registry (holders keep their instances)
    // and registers new ones built from the current settings.
    void rebuildAiServices();

private:
    void _registerAiServices();
    void _registerDictationController();

    ServiceRegistry& _registry;
    std::shared_ptr<SupabaseClient> _backend;
};
