#include "screen_services.h"

#include "core/foundation/detached_task.h"
#include "core/platform/desktop_compositor.h"
#include "di/service_registry.h"
#include "features/auth/auth_controller.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/dictation/toggle_dictation_held.h"
#include "features/history/transcription_history_repository.h"
#include "features/hotkey/hotkey_service.h"
#include "features/models/llm_models_service.h"
#include "features/overlay/overlay_mode_controller.h"
#include "features/overlay/overlay_window_service.h"
#include "features/recording/audio_recorder.h"
#include "features/settings/settings_controller.h"
#include "features/setup/setup_controller.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "features/tray/tray_service.h"
#include "features/updates/app_update_service.h"

std::function<void()> currentDictationToggle(ServiceRegistry& registry)
{
    return [registry = &registry] {
        if (std::shared_ptr<DictationController> controller = registry->find<DictationController>())
            runDetached(toggleDictationHeld(std::move(controller)));
    };
}

MainPageServices mainPageServices(ServiceRegistry& registry)
{
    MainPageServices services;
    services.settings = registry.get<SettingsController>();
    services.auth = registry.get<AuthController>();
    services.setup = registry.find<SetupController>();
    services.history = registry.get<TranscriptionHistoryRepository>();
    services.dictation = registry.find<CurrentDictationController>();
    if (!services.dictation) // no microphone: a dashboard that follows no dictation
        services.dictation = makeShared<CurrentDictationController>();
    services.toggleDictation = currentDictationToggle(registry);
    services.warmup = registry.get<WhisperWarmupController>();
    services.models = *registry.get<ModelFiles>();
    services.llmModels = registry.get<LlmModelsService>();
    services.overlayMode = registry.find<OverlayModeController>();
    if (!services.overlayMode) // no floating pill: a mode that never switches
        services.overlayMode = makeShared<OverlayModeController>();

    services.hotkeys = registry.find<HotkeyService>();
    if (const std::shared_ptr<AudioRecorderFactory> recorders = registry.find<AudioRecorderFactory>())
        services.makeRecorder = recorders->make;
    services.compositor = registry.find<DesktopCompositor>();
    services.tray = registry.find<TrayService>();
    services.overlayWindow = registry.find<OverlayWindowService>();
    services.updates = registry.find<AppUpdateService>();
    return services;
}
