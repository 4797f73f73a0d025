#pragma once

#include "features/settings/settings_service.h"

#include <memory>

class PreferencesStore;

// The settings on the local preferences store, one key each. A stored value that cannot be
// used (an unknown enumeration name, a damaged hotkey, a value of another type) reads as the
// default and stays as it is until the user changes that setting.
class SharedPreferencesSettingsService : public SettingsService {
public:
    // defaultWhisperModel: the speech model of an installation that chose none (it follows
    // the system language); empty means "large-v3-turbo".
    SharedPreferencesSettingsService(std::shared_ptr<PreferencesStore> preferences, QString defaultWhisperModel = {});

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
    // The legacy location of the API key, in the clear; the assembled app keeps it in the vault.
    QCoro::Task<QString> getApiKey() override;
    QCoro::Task<void> setApiKey(QString key) override;

    // Written only by the pull from the account.
    QCoro::Task<void> setLanguage(QString language);
    QCoro::Task<void> setAutoPaste(bool autoPaste);

private:
    QString _text(const QString& key, const QString& fallback) const;

    std::shared_ptr<PreferencesStore> _preferences;
    QString _defaultWhisperModel;
};
