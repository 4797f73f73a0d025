#pragma once

#include "features/cleanup/llm_provider.h"
#include "features/hotkey/hotkey_combination.h"
#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_model_config.h"

#include <QString>

#include <optional>

// Every user setting but the API key (which lives in the vault), as a fresh installation has
// it. Where each one is stored, and whether it follows the account, is in the settings table.
struct UserSettings {
    UserSettings();

    HotkeyCombination globalHotkey; // Control+Shift+Space
    AiMode aiMode = AiMode::direct;
    LlmProvider llmProvider = LlmProvider::openAi;
    std::optional<QString> llmModel;
    QString ollamaModel = QStringLiteral("llama3");
    QString ollamaBaseUrl = QStringLiteral("http://127.0.0.1:11434");
    WhisperMode whisperMode = WhisperMode::autoFallback;
    SpeechModel whisperModel; // large-v3-turbo
    QString language = QStringLiteral("auto");
    QString outputLanguage = QStringLiteral("auto");
    bool autoPaste = true;
    bool refineToAiPrompt = false;
    double micSensitivity = 0.5;
    bool launchAtLogin = false;
    QString microphoneId;

    // A fresh installation's settings with the speech model that follows the system language.
    static UserSettings withDefaultModel(SpeechModel whisperModel);
};
