#pragma once

#include "features/settings/settings_service.h"

#include <QJsonObject>

#include <memory>

class RemoteSettingsService;
class SecureStorageService;
class SharedPreferencesSettingsService;

// The settings service the app uses: every setting on the local store, except the API key,
// which lives in the vault. While a user is signed in (the current user id is set), every change
// of a mirrored setting is pushed to the account's row, and pullFromRemote copies the row over
// the local values; while none is set nothing leaves this machine.
class HybridSettingsService : public SettingsService {
public:
    HybridSettingsService(std::shared_ptr<SharedPreferencesSettingsService> local,
                          std::shared_ptr<SecureStorageService> vault,
                          std::shared_ptr<RemoteSettingsService> remote = nullptr);

    void setCurrentUserId(std::optional<QString> userId) { _currentUserId = std::move(userId); }
    const std::optional<QString>& currentUserId() const { return _currentUserId; }

    // Writes each member the account's row holds over the local value, in a fixed order, through
    // the local store (nothing is pushed back). A member of the wrong type stops the pull there
    // with a FormatException; a failed fetch fails it too.
    QCoro::Task<void> pullFromRemote();

    // The mirrored settings as the account's row holds them, read from the local store.
    QCoro::Task<QJsonObject> mirroredSettings();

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
    // After a mirrored setter: send the whole object; a failure is logged, never thrown.
    QCoro::Task<void> _push();

    std::shared_ptr<SharedPreferencesSettingsService> _local;
    std::shared_ptr<RemoteSettingsService> _remote;
    std::shared_ptr<SecureStorageService> _vault;
    std::optional<QString> _currentUserId;
};
