#pragma once

#include "features/settings/settings_service.h"

#include <QJsonObject>

#include <memory>
#include <optional>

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

    // Writes each mirrored member the account's row holds over the local value, in the table's
    // order, through the local store (nothing is pushed back). A member of the wrong type stops
    // the pull there with a FormatException; a failed fetch fails it too.
    QCoro::Task<void> pullFromRemote();

    // The mirrored settings as the account's row holds them, read from the local store.
    QJsonObject mirroredSettings() const;

    QCoro::Task<UserSettings> loadSettings() override;
    QCoro::Task<void> saveSetting(const SettingRow& row, UserSettings values) override;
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
