#pragma once

#include "features/settings/settings_table.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <type_traits>

// Every user setting, read and written asynchronously. A write completes when the value is
// stored (and, for mirrored settings of a signed-in user, pushed to the account).
class SettingsService {
public:
    virtual ~SettingsService() = default;

    // Every setting of the table; what is absent or cannot be used reads as its default.
    virtual QCoro::Task<UserSettings> loadSettings() = 0;
    // Stores the row's setting as values hold it.
    virtual QCoro::Task<void> saveSetting(const SettingRow& row, UserSettings values) = 0;
    virtual QCoro::Task<QString> getApiKey() = 0;
    virtual QCoro::Task<void> setApiKey(QString key) = 0;
};

// Stores one setting.
template <typename T>
QCoro::Task<void> storeSetting(SettingsService& settings, T UserSettings::*member, std::type_identity_t<T> value)
{
    UserSettings values;
    values.*member = std::move(value);
    co_await settings.saveSetting(settingRow(member), std::move(values));
}
