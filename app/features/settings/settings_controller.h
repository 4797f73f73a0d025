#pragma once

#include "core/foundation/observable.h"
#include "features/cleanup/llm_provider.h"
#include "features/hotkey/hotkey_combination.h"
#include "features/transcription/speech_settings.h"
#include "features/transcription/whisper_model_config.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SettingsService;

// The one in-memory holder of the user's settings. Screens and services read the properties
// at any time and listen to changed(). Every update persists through the settings service
// first, then sets the property, then notifies; a failed write changes nothing and notifies
// nobody.
class SettingsController : public Observable {
    Q_OBJECT
public:
    // defaultWhisperModel: the speech model before the first load (it follows the system
    // language); empty means "large-v3-turbo".
    explicit SettingsController(std::shared_ptr<SettingsService> settings, QString defaultWhisperModel = {});

    LlmProvider llmProvider() const { return _llmProvider; }
    const QString& apiKey() const { return _apiKey; }
    const QString& microphoneId() const { return _microphoneId; }
    bool launchAtLogin() const { return _launchAtLogin; }
    const QString& ollamaBaseUrl() const { return _ollamaBaseUrl; }
    const QString& ollamaModel() const { return _ollamaModel; }
    const std::optional<QString>& llmModel() const { return _llmModel; }
    WhisperMode whisperMode() const { return _whisperMode; }
    const QString& whisperModel() const { return _whisperModel; }
    const QString& outputLanguage() const { return _outputLanguage; }
    bool autoPaste() const { return _autoPaste; }
    bool refineToAiPrompt() const { return _refineToAiPrompt; }
    double micSensitivity() const { return _micSensitivity; }
    AiMode aiMode() const { return _aiMode; }
    const HotkeyCombination& globalHotkey() const { return _globalHotkey; }

    // Translation is on whenever an output language is chosen.
    bool shouldTranslate() const { return _outputLanguage != QLatin1String("auto"); }
    // What the transcription service is built from.
    SpeechSettings speechSettings() const { return {_whisperModel, _whisperMode, _outputLanguage}; }

    // Reads every setting, one after the other, then notifies once. A failing read leaves the
    // rest as they were and notifies nobody.
    QCoro::Task<void> loadSettings();

    QCoro::Task<void> updateGlobalHotkey(HotkeyCombination hotkey);
    QCoro::Task<void> updateAiMode(AiMode mode);
    QCoro::Task<void> updateLlmProvider(LlmProvider provider);
    QCoro::Task<void> updateApiKey(QString key);
    QCoro::Task<void> updateLlmModel(std::optional<QString> model);
    QCoro::Task<void> updateOllamaModel(QString model);
    QCoro::Task<void> updateOllamaBaseUrl(QString url);
    QCoro::Task<void> updateWhisperMode(WhisperMode mode);
    QCoro::Task<void> updateWhisperModel(QString model);
    QCoro::Task<void> updateOutputLanguage(QString language);
    QCoro::Task<void> updateRefineToAiPrompt(bool refine);
    QCoro::Task<void> updateLaunchAtLogin(bool launch);
    QCoro::Task<void> updateMicSensitivity(double sensitivity);
    QCoro::Task<void> updateMicrophoneId(QString id);

private:
    std::shared_ptr<SettingsService> _settings;

    LlmProvider _llmProvider = LlmProvider::openAi;
    QString _apiKey;
    QString _microphoneId;
    bool _launchAtLogin = false;
    QString _ollamaBaseUrl;
    QString _ollamaModel;
    std::optional<QString> _llmModel;
    WhisperMode _whisperMode = WhisperMode::autoFallback;
    QString _whisperModel;
    QString _outputLanguage;
    bool _autoPaste = true;
    bool _refineToAiPrompt = false;
    double _micSensitivity = 0.5;
    AiMode _aiMode = AiMode::direct;
    HotkeyCombination _globalHotkey;
};
