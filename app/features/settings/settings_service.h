#pragma once

#include "features/cleanup/llm_provider.h"
#include "features/hotkey/hotkey_combination.h"
#include "features/transcription/whisper_model_config.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Every user setting, read and written asynchronously. A write completes when the value is
// stored (and, for mirrored settings of a signed-in user, pushed to the account).
class SettingsService {
public:
    virtual ~SettingsService() = default;

    virtual QCoro::Task<HotkeyCombination> getGlobalHotkey() = 0;
    virtual QCoro::Task<void> setGlobalHotkey(HotkeyCombination hotkey) = 0;
    virtual QCoro::Task<AiMode> getAiMode() = 0;
    virtual QCoro::Task<void> setAiMode(AiMode mode) = 0;
    virtual QCoro::Task<LlmProvider> getLlmProvider() = 0;
    virtual QCoro::Task<void> setLlmProvider(LlmProvider provider) = 0;
    virtual QCoro::Task<std::optional<QString>> getLlmModel() = 0;
    virtual QCoro::Task<void> setLlmModel(std::optional<QString> model) = 0;
    virtual QCoro::Task<QString> getOllamaModel() = 0;
    virtual QCoro::Task<void> setOllamaModel(QString model) = 0;
    virtual QCoro::Task<QString> getOllamaBaseUrl() = 0;
    virtual QCoro::Task<void> setOllamaBaseUrl(QString url) = 0;
    virtual QCoro::Task<WhisperMode> getWhisperMode() = 0;
    virtual QCoro::Task<void> setWhisperMode(WhisperMode mode) = 0;
    virtual QCoro::Task<QString> getWhisperModel() = 0;
    virtual QCoro::Task<void> setWhisperModel(QString model) = 0;
    virtual QCoro::Task<QString> getLanguage() = 0;
    virtual QCoro::Task<QString> getOutputLanguage() = 0;
    virtual QCoro::Task<void> setOutputLanguage(QString language) = 0;
    virtual QCoro::Task<bool> getAutoPaste() = 0;
    virtual QCoro::Task<bool> getRefineToAiPrompt() = 0;
    virtual QCoro::Task<void> setRefineToAiPrompt(bool refine) = 0;
    virtual QCoro::Task<double> getMicSensitivity() = 0;
    virtual QCoro::Task<void> setMicSensitivity(double sensitivity) = 0;
    virtual QCoro::Task<bool> getLaunchAtLogin() = 0;
    virtual QCoro::Task<void> setLaunchAtLogin(bool launch) = 0;
    virtual QCoro::Task<QString> getMicrophoneId() = 0;
    virtual QCoro::Task<void> setMicrophoneId(QString id) = 0;
    virtual QCoro::Task<QString> getApiKey() = 0;
    virtual QCoro::Task<void> setApiKey(QString key) = 0;
};

// Keys of the preferences store and the defaults of an absent key.
namespace settings_keys {
inline const QString globalHotkey = QStringLiteral("global_hotkey");
inline const QString aiMode = QStringLiteral("ai_mode");
inline const QString llmProvider = QStringLiteral("llm_provider");
inline const QString llmModel = QStringLiteral("llm_model");
inline const QString ollamaModel = QStringLiteral("ollama_model");
inline const QString ollamaBaseUrl = QStringLiteral("ollama_base_url");
inline const QString whisperMode = QStringLiteral("whisper_mode");
inline const QString whisperModel = QStringLiteral("whisper_model");
inline const QString language = QStringLiteral("language");
inline const QString outputLanguage = QStringLiteral("output_language");
inline const QString autoPaste = QStringLiteral("auto_paste");
inline const QString refineToAiPrompt = QStringLiteral("refine_to_ai_prompt");
inline const QString micSensitivity = QStringLiteral("mic_sensitivity");
inline const QString launchAtLogin = QStringLiteral("launch_at_login");
inline const QString microphoneId = QStringLiteral("microphone_id");
inline const QString legacyApiKey = QStringLiteral("api_key");
} // namespace settings_keys

namespace settings_defaults {
inline const QString ollamaModel = QStringLiteral("llama3");
inline const QString ollamaBaseUrl = QStringLiteral("http://127.0.0.1:11434");
inline const QString whisperModel = QStringLiteral("large-v3-turbo");
inline const QString language = QStringLiteral("auto");
inline const QString outputLanguage = QStringLiteral("auto");
inline constexpr double micSensitivity = 0.5;
} // namespace settings_defaults
