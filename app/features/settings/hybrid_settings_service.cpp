#include "hybrid_settings_service.h"

#include "core/services/secure_storage_service.h"
#include "features/settings/shared_preferences_settings_service.h"

HybridSettingsService::HybridSettingsService(std::shared_ptr<SharedPreferencesSettingsService> local,
                                             std::shared_ptr<SecureStorageService> vault)
    : _local(std::move(local)), _vault(std::move(vault))
{
}

QCoro::Task<HotkeyCombination> HybridSettingsService::getGlobalHotkey()
{
    co_return co_await _local->getGlobalHotkey();
}

QCoro::Task<void> HybridSettingsService::setGlobalHotkey(HotkeyCombination hotkey)
{
    co_await _local->setGlobalHotkey(std::move(hotkey));
}

QCoro::Task<AiMode> HybridSettingsService::getAiMode()
{
    co_return co_await _local->getAiMode();
}

QCoro::Task<void> HybridSettingsService::setAiMode(AiMode mode)
{
    co_await _local->setAiMode(std::move(mode));
}

QCoro::Task<LlmProvider> HybridSettingsService::getLlmProvider()
{
    co_return co_await _local->getLlmProvider();
}

QCoro::Task<void> HybridSettingsService::setLlmProvider(LlmProvider provider)
{
    co_await _local->setLlmProvider(std::move(provider));
}

QCoro::Task<std::optional<QString>> HybridSettingsService::getLlmModel()
{
    co_return co_await _local->getLlmModel();
}

QCoro::Task<void> HybridSettingsService::setLlmModel(std::optional<QString> model)
{
    co_await _local->setLlmModel(std::move(model));
}

QCoro::Task<QString> HybridSettingsService::getOllamaModel()
{
    co_return co_await _local->getOllamaModel();
}

QCoro::Task<void> HybridSettingsService::setOllamaModel(QString model)
{
    co_await _local->setOllamaModel(std::move(model));
}

QCoro::Task<QString> HybridSettingsService::getOllamaBaseUrl()
{
    co_return co_await _local->getOllamaBaseUrl();
}

QCoro::Task<void> HybridSettingsService::setOllamaBaseUrl(QString url)
{
    co_await _local->setOllamaBaseUrl(std::move(url));
}

QCoro::Task<WhisperMode> HybridSettingsService::getWhisperMode()
{
    co_return co_await _local->getWhisperMode();
}

QCoro::Task<void> HybridSettingsService::setWhisperMode(WhisperMode mode)
{
    co_await _local->setWhisperMode(std::move(mode));
}

QCoro::Task<QString> HybridSettingsService::getWhisperModel()
{
    co_return co_await _local->getWhisperModel();
}

QCoro::Task<void> HybridSettingsService::setWhisperModel(QString model)
{
    co_await _local->setWhisperModel(std::move(model));
}

QCoro::Task<QString> HybridSettingsService::getLanguage()
{
    co_return co_await _local->getLanguage();
}

QCoro::Task<QString> HybridSettingsService::getOutputLanguage()
{
    co_return co_await _local->getOutputLanguage();
}

QCoro::Task<void> HybridSettingsService::setOutputLanguage(QString language)
{
    co_await _local->setOutputLanguage(std::move(language));
}

QCoro::Task<bool> HybridSettingsService::getAutoPaste()
{
    co_return co_await _local->getAutoPaste();
}

QCoro::Task<bool> HybridSettingsService::getRefineToAiPrompt()
{
    co_return co_await _local->getRefineToAiPrompt();
}

QCoro::Task<void> HybridSettingsService::setRefineToAiPrompt(bool refine)
{
    co_await _local->setRefineToAiPrompt(std::move(refine));
}

QCoro::Task<double> HybridSettingsService::getMicSensitivity()
{
    co_return co_await _local->getMicSensitivity();
}

QCoro::Task<void> HybridSettingsService::setMicSensitivity(double sensitivity)
{
    co_await _local->setMicSensitivity(std::move(sensitivity));
}

QCoro::Task<bool> HybridSettingsService::getLaunchAtLogin()
{
    co_return co_await _local->getLaunchAtLogin();
}

QCoro::Task<void> HybridSettingsService::setLaunchAtLogin(bool launch)
{
    co_await _local->setLaunchAtLogin(std::move(launch));
}

QCoro::Task<QString> HybridSettingsService::getMicrophoneId()
{
    co_return co_await _local->getMicrophoneId();
}

QCoro::Task<void> HybridSettingsService::setMicrophoneId(QString id)
{
    co_await _local->setMicrophoneId(std::move(id));
}

QCoro::Task<QString> HybridSettingsService::getApiKey()
{
    co_return co_await _vault->getApiKey();
}

QCoro::Task<void> HybridSettingsService::setApiKey(QString key)
{
    co_await _vault->setApiKey(std::move(key));
}
