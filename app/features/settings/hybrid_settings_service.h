#pragma once

#include "features/settings/settings_service.h"

#include <memory>

class SecureStorageService;
class SharedPreferencesSettingsService;

// The settings service the app uses: every setting on the local store, except the API key,
// which lives in the vault. The current user's id is where the account mirror will attach;
// while none is set nothing leaves this machine.
class HybridSettingsService : public SettingsService {
public:
    HybridSettingsService(std::shared_ptr<SharedPreferencesSettingsService> local,
                          std::shared_ptr<SecureStorageService> vault);

    void setCurrentUserId(std::optional<QString> userId) { _currentUserId = std::move(userId); }

    QCoro::Task<HotkeyCombination> getGlobalHotkey() override;
    QCoro::Task<void> setGlobalHotkey(HotkeyCombination hotkey) override;
    QCoro::Task<AiMode> getAiMode() override;
    QCoro::Task<void> setAiMode(AiMode mode) override;
    QCoro::Task<LlmProvider> getLlmProvider() override;
    QCoro::Task<void> setLlmProvider(LlmProvider provider) override;
    QCoro::Task<std::optional<QString>> getLlmModel() override;
    QCoro::Task<void> setLlmModel(std::optional<QString> model) override;
    QCoro::Task<QString> getOllamaModel() override;
    QCoro::Task<void> setOllamaModel(QString model) override;
    QCoro::Task<QString> getOllamaBaseUrl() override;
    QCoro::Task<void> setOllamaBaseUrl(QString url) override;
    QCoro::Task<WhisperMode> getWhisperMode() override;
    QCoro::Task<void> setWhisperMode(WhisperMode mode) override;
    QCoro::Task<QString> getWhisperModel() override;
    QCoro::Task<void> setWhisperModel(QString model) override;
    QCoro::Task<QString> getLanguage() override;
    QCoro::Task<QString> getOutputLanguage() override;
    QCoro::Task<void> setOutputLanguage(QString language) override;
    QCoro::Task<bool> getAutoPaste() override;
    QCoro::Task<bool> getRefineToAiPrompt() override;
    QCoro::Task<void> setRefineToAiPrompt(bool refine) override;
    QCoro::Task<double> getMicSensitivity() override;
    QCoro::Task<void> setMicSensitivity(double sensitivity) override;
    QCoro::Task<bool> getLaunchAtLogin() override;
    QCoro::Task<void> setLaunchAtLogin(bool launch) override;
    QCoro::Task<QString> getMicrophoneId() override;
    QCoro::Task<void> setMicrophoneId(QString id) override;
    QCoro::Task<QString> getApiKey() override;
    QCoro::Task<void> setApiKey(QString key) override;

private:
    std::shared_ptr<SharedPreferencesSettingsService> _local;
    std::shared_ptr<SecureStorageService> _vault;
    std::optional<QString> _currentUserId;
};
