#include "shared_preferences_settings_service.h"

#include "core/services/preferences_store.h"
#include "features/hotkey/hotkey_utils.h"

namespace keys = settings_keys;
namespace defaults = settings_defaults;

SharedPreferencesSettingsService::SharedPreferencesSettingsService(std::shared_ptr<PreferencesStore> preferences,
                                                                   QString defaultWhisperModel)
    : _preferences(std::move(preferences)), _defaultWhisperModel(std::move(defaultWhisperModel))
{
}

QString SharedPreferencesSettingsService::_text(const QString& key, const QString& fallback) const
{
    return _preferences->getString(key).value_or(fallback);
}

QCoro::Task<HotkeyCombination> SharedPreferencesSettingsService::getGlobalHotkey()
{
    co_return hotKeyFromStoredJson(_text(keys::globalHotkey, {}));
}

QCoro::Task<void> SharedPreferencesSettingsService::setGlobalHotkey(HotkeyCombination hotkey)
{
    co_await _preferences->setString(keys::globalHotkey, hotKeyToStoredJson(hotkey));
}

QCoro::Task<AiMode> SharedPreferencesSettingsService::getAiMode()
{
    co_return aiModeFromName(_text(keys::aiMode, {})).value_or(AiMode::direct);
}

QCoro::Task<void> SharedPreferencesSettingsService::setAiMode(AiMode mode)
{
    co_await _preferences->setString(keys::aiMode, aiModeName(mode));
}

QCoro::Task<LlmProvider> SharedPreferencesSettingsService::getLlmProvider()
{
    co_return llmProviderFromName(_text(keys::llmProvider, {})).value_or(LlmProvider::openAi);
}

QCoro::Task<void> SharedPreferencesSettingsService::setLlmProvider(LlmProvider provider)
{
    co_await _preferences->setString(keys::llmProvider, llmProviderName(provider));
}

QCoro::Task<std::optional<QString>> SharedPreferencesSettingsService::getLlmModel()
{
    co_return _preferences->getString(keys::llmModel);
}

QCoro::Task<void> SharedPreferencesSettingsService::setLlmModel(std::optional<QString> model)
{
    if (model)
        co_await _preferences->setString(keys::llmModel, *model);
    else
        co_await _preferences->remove(keys::llmModel);
}

QCoro::Task<QString> SharedPreferencesSettingsService::getOllamaModel()
{
    co_return _text(keys::ollamaModel, defaults::ollamaModel);
}

QCoro::Task<void> SharedPreferencesSettingsService::setOllamaModel(QString model)
{
    co_await _preferences->setString(keys::ollamaModel, model);
}

QCoro::Task<QString> SharedPreferencesSettingsService::getOllamaBaseUrl()
{
    co_return _text(keys::ollamaBaseUrl, defaults::ollamaBaseUrl);
}

QCoro::Task<void> SharedPreferencesSettingsService::setOllamaBaseUrl(QString url)
{
    co_await _preferences->setString(keys::ollamaBaseUrl, url);
}

QCoro::Task<WhisperMode> SharedPreferencesSettingsService::getWhisperMode()
{
    co_return whisperModeFromName(_text(keys::whisperMode, {})).value_or(WhisperMode::autoFallback);
}

QCoro::Task<void> SharedPreferencesSettingsService::setWhisperMode(WhisperMode mode)
{
    co_await _preferences->setString(keys::whisperMode, whisperModeName(mode));
}

QCoro::Task<QString> SharedPreferencesSettingsService::getWhisperModel()
{
    co_return _text(keys::whisperModel, _defaultWhisperModel.isEmpty() ? defaults::whisperModel : _defaultWhisperModel);
}

QCoro::Task<void> SharedPreferencesSettingsService::setWhisperModel(QString model)
{
    co_await _preferences->setString(keys::whisperModel, model);
}

QCoro::Task<QString> SharedPreferencesSettingsService::getLanguage()
{
    co_return _text(keys::language, defaults::language);
}

QCoro::Task<void> SharedPreferencesSettingsService::setLanguage(QString language)
{
    co_await _preferences->setString(keys::language, language);
}

QCoro::Task<QString> SharedPreferencesSettingsService::getOutputLanguage()
{
    co_return _text(keys::outputLanguage, defaults::outputLanguage);
}

QCoro::Task<void> SharedPreferencesSettingsService::setOutputLanguage(QString language)
{
    co_await _preferences->setString(keys::outputLanguage, language);
}

QCoro::Task<bool> SharedPreferencesSettingsService::getAutoPaste()
{
    co_return _preferences->getBool(keys::autoPaste).value_or(true);
}

QCoro::Task<void> SharedPreferencesSettingsService::setAutoPaste(bool autoPaste)
{
    co_await _preferences->setBool(keys::autoPaste, autoPaste);
}

QCoro::Task<bool> SharedPreferencesSettingsService::getRefineToAiPrompt()
{
    co_return _preferences->getBool(keys::refineToAiPrompt).value_or(false);
}

QCoro::Task<void> SharedPreferencesSettingsService::setRefineToAiPrompt(bool refine)
{
    co_await _preferences->setBool(keys::refineToAiPrompt, refine);
}

QCoro::Task<double> SharedPreferencesSettingsService::getMicSensitivity()
{
    co_return _preferences->getDouble(keys::micSensitivity).value_or(defaults::micSensitivity);
}

QCoro::Task<void> SharedPreferencesSettingsService::setMicSensitivity(double sensitivity)
{
    co_await _preferences->setDouble(keys::micSensitivity, sensitivity);
}

QCoro::Task<bool> SharedPreferencesSettingsService::getLaunchAtLogin()
{
    co_return _preferences->getBool(keys::launchAtLogin).value_or(false);
}

QCoro::Task<void> SharedPreferencesSettingsService::setLaunchAtLogin(bool launch)
{
    co_await _preferences->setBool(keys::launchAtLogin, launch);
}

QCoro::Task<QString> SharedPreferencesSettingsService::getMicrophoneId()
{
    co_return _text(keys::microphoneId, {});
}

QCoro::Task<void> SharedPreferencesSettingsService::setMicrophoneId(QString id)
{
    co_await _preferences->setString(keys::microphoneId, id);
}

QCoro::Task<QString> SharedPreferencesSettingsService::getApiKey()
{
    co_return _text(keys::legacyApiKey, {});
}

QCoro::Task<void> SharedPreferencesSettingsService::setApiKey(QString key)
{
    co_await _preferences->setString(keys::legacyApiKey, key);
}
