#pragma once

#include "features/models/model_files.h"

#include <functional>
#include <memory>

class AppUpdateService;
class AudioRecorder;
class AuthController;
class CurrentDictationController;
class DesktopCompositor;
class HotkeyService;
class LlmModelsService;
class OverlayModeController;
class OverlayWindowService;
class SettingsController;
class SetupController;
class TranscriptionHistoryRepository;
class TrayService;
class WhisperWarmupController;

// Everything the main page and its screens work with, filled once by the service registry.
// The first group is always there (a service the app lacks is a do-nothing object); the second
// group is what a desktop may not offer, and its absence is part of what the user sees (no
// update check, no tray, no floating pill, no global shortcut).
struct MainPageServices {
    std::shared_ptr<SettingsController> settings;
    std::shared_ptr<AuthController> auth;
    std::shared_ptr<TranscriptionHistoryRepository> history;
    // The dictation controller of the moment (settings changes replace it), followed by the
    // dashboard and the pill.
    std::shared_ptr<CurrentDictationController> dictation;
    // What a press of the dictation shortcut does.
    std::function<void()> toggleDictation;
    std::shared_ptr<WhisperWarmupController> warmup;
    ModelFiles models;
    std::shared_ptr<LlmModelsService> llmModels;
    // Switches the window between the page and the floating pill.
    std::shared_ptr<OverlayModeController> overlayMode;

    // None: the desktop has neither a microphone nor keys to post, and no checklist is shown.
    std::shared_ptr<SetupController> setup;
    // None: the desktop has no global shortcuts.
    std::shared_ptr<HotkeyService> hotkeys;
    // None: no microphone level monitor on the settings screen.
    std::function<std::shared_ptr<AudioRecorder>()> makeRecorder;
    // None: the pill's window is never cut to shape.
    std::shared_ptr<DesktopCompositor> compositor;
    // None: the window's close button quits.
    std::shared_ptr<TrayService> tray;
    std::shared_ptr<OverlayWindowService> overlayWindow;
    // None: no update check is offered.
    std::shared_ptr<AppUpdateService> updates;
};
