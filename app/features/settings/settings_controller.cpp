#include "settings_controller.h"

#include "features/hotkey/hotkey_utils.h"
#include "features/settings/settings_service.h"

#include <QPointer>

SettingsController::SettingsController(std::shared_ptr<SettingsService> settings, QString defaultWhisperModel)
    : _settings(std::move(settings)), _ollamaBaseUrl(settings_defaults::ollamaBaseUrl),
      _ollamaModel(settings_defaults::ollamaModel),
      _whisperModel(defaultWhisperModel.isEmpty() ? settings_defaults::whisperModel : defaultWhisperModel),
      _outputLanguage(settings_defaults::outputLanguage), _micSensitivity(settings_defaults::micSensitivity),
      _globalHotkey(defaultGlobalHotKey())
{
}

QCoro::Task<void> SettingsController::loadSettings()
{
    QPointer<SettingsController> self(this);
    // Each value is kept as soon as it arrives; the controller outlives every await in practice
    // (it lives as long as the app), but a destroyed one is not touched.
#define ONDRELIS_LOAD(member, call)                                                                                    \
    {                                                                                                                  \
        auto value = co_await _settings->call();                                                                       \
        if (!self)                                                                                                     \
            co_return;                                                                                                 \
        member = std::move(value);                                                                                     \
    }
    ONDRELIS_LOAD(_llmProvider, getLlmProvider)
    ONDRELIS_LOAD(_apiKey, getApiKey)
    ONDRELIS_LOAD(_microphoneId, getMicrophoneId)
    ONDRELIS_LOAD(_launchAtLogin, getLaunchAtLogin)
    ONDRELIS_LOAD(_ollamaBaseUrl, getOllamaBaseUrl)
    ONDRELIS_LOAD(_ollamaModel, getOllamaModel)
    ONDRELIS_LOAD(_llmModel, getLlmModel)
    ONDRELIS_LOAD(_whisperMode, getWhisperMode)
    ONDRELIS_LOAD(_whisperModel, getWhisperModel)
    ONDRELIS_LOAD(_outputLanguage, getOutputLanguage)
    ONDRELIS_LOAD(_autoPaste, getAutoPaste)
    ONDRELIS_LOAD(_refineToAiPrompt, getRefineToAiPrompt)
    ONDRELIS_LOAD(_micSensitivity, getMicSensitivity)
    ONDRELIS_LOAD(_aiMode, getAiMode)
    ONDRELIS_LOAD(_globalHotkey, getGlobalHotkey)
#undef ONDRELIS_LOAD
    notifyListeners();
}

// Persist, then set, then notify. A failing setter throws before anything changed here.
#define ONDRELIS_UPDATE(Name, Type, member, setter)                                                                    \
    QCoro::Task<void> SettingsController::Name(Type value)                                                             \
    {                                                                                                                  \
        QPointer<SettingsController> self(this);                                                                       \
        co_await _settings->setter(value);                                                                             \
        if (!self)                                                                                                     \
            co_return;                                                                                                 \
        member = std::move(value);                                                                                     \
        notifyListeners();                                                                                             \
    }

ONDRELIS_UPDATE(updateAiMode, AiMode, _aiMode, setAiMode)
ONDRELIS_UPDATE(updateLlmProvider, LlmProvider, _llmProvider, setLlmProvider)
ONDRELIS_UPDATE(updateApiKey, QString, _apiKey, setApiKey)
ONDRELIS_UPDATE(updateLlmModel, std::optional<QString>, _llmModel, setLlmModel)
ONDRELIS_UPDATE(updateOllamaModel, QString, _ollamaModel, setOllamaModel)
ONDRELIS_UPDATE(updateOllamaBaseUrl, QString, _ollamaBaseUrl, setOllamaBaseUrl)
ONDRELIS_UPDATE(updateWhisperMode, WhisperMode, _whisperMode, setWhisperMode)
ONDRELIS_UPDATE(updateWhisperModel, QString, _whisperModel, setWhisperModel)
ONDRELIS_UPDATE(updateOutputLanguage, QString, _outputLanguage, setOutputLanguage)
ONDRELIS_UPDATE(updateRefineToAiPrompt, bool, _refineToAiPrompt, setRefineToAiPrompt)
ONDRELIS_UPDATE(updateLaunchAtLogin, bool, _launchAtLogin, setLaunchAtLogin)
ONDRELIS_UPDATE(updateMicSensitivity, double, _micSensitivity, setMicSensitivity)
ONDRELIS_UPDATE(updateMicrophoneId, QString, _microphoneId, setMicrophoneId)
#undef ONDRELIS_UPDATE

QCoro::Task<void> SettingsController::updateGlobalHotkey(HotkeyCombination hotkey)
{
    QPointer<SettingsController> self(this);
    const HotkeyCombination normal = normalizeHotKey(hotkey);
    co_await _settings->setGlobalHotkey(normal);
    if (!self)
        co_return;
    _globalHotkey = normal;
    notifyListeners();
}
