/*
 * Joins three stores behind one settings interface: a local one for the settings, a vault for the
 * API key and an optional remote one for the mirrored rows. Loading reads the local store alone. A
 * save goes to the local store first and then out to the account, while a pull goes the other way,
 * and both need a user id and a remote to reach the account.
 */
#include "hybrid_settings_service.h"

#include "core/foundation/dev_log.h"
#include "core/services/secure_storage_service.h"
#include "features/settings/remote_settings_service.h"
#include "features/settings/shared_preferences_settings_service.h"

HybridSettingsService::HybridSettingsService(std::shared_ptr<SharedPreferencesSettingsService> local,
                                             std::shared_ptr<SecureStorageService> vault,
                                             std::shared_ptr<RemoteSettingsService> remote)
    : _local(std::move(local)), _remote(std::move(remote)), _vault(std::move(vault))
{
}

QCoro::Task<UserSettings> HybridSettingsService::loadSettings()
{
    co_return _local->values();
}

QCoro::Task<void> HybridSettingsService::saveSetting(const SettingRow& row, UserSettings values)
{
    // Awaited first, because _push reads the values back from the local store. If this write
    // throws, nothing is sent.
    co_await _local->saveSetting(row, std::move(values));
    if (row.mirrored)
        co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getApiKey()
{
    co_return co_await _vault->getApiKey();
}

QCoro::Task<void> HybridSettingsService::setApiKey(QString key)
{
    co_await _vault->setApiKey(std::move(key));
}

QJsonObject HybridSettingsService::mirroredSettings() const
{
    const UserSettings values = _local->values();
    QJsonObject settings;
    for (const SettingRow& row : settingsTable()) {
        if (row.mirrored)
            settings.insert(row.key, row.toAccount(values));
    }
    return settings;
}

QCoro::Task<void> HybridSettingsService::_push()
{
    if (!_currentUserId || !_remote)
        co_return;
    try {
        co_await _remote->saveSettings(*_currentUserId, mirroredSettings());
    } catch (...) {
        // Swallowed so that the local save still counts as done. The next push that succeeds
        // carries every mirrored setting, the missed change included.
        devlog::write(QStringLiteral("Remote settings push failed: ") + describeError(std::current_exception()).text);
    }
}

QCoro::Task<void> HybridSettingsService::pullFromRemote()
{
    if (!_currentUserId || !_remote)
        co_return;
    const std::optional<QJsonObject> account = co_await _remote->fetchSettings(*_currentUserId);
    // Without a row in the account, the local values stay as they are.
    if (!account)
        co_return;
    UserSettings values = _local->values();
    for (const SettingRow& row : settingsTable()) {
        if (!row.mirrored || !account->contains(row.key))
            continue;
        row.fromAccount(account->value(row.key), values);
        // The same values object gathers the rows, so each save already holds the members taken
        // before it. If a later row fails, the earlier ones stay saved.
        co_await _local->saveSetting(row, values);
    }
}
