#pragma once

#include "features/settings/user_settings.h"

#include <QJsonValue>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <stdexcept>
#include <vector>

class PreferencesStore;

// One setting: its key in the preferences file (and, for one that follows the account, in the
// account's row), and how its value is read and written in both places.
struct SettingRow {
    QString key;
    // Follows the account of a signed-in user.
    bool mirrored = false;
    // The member of UserSettings (a `T UserSettings::*`).
    std::any member;
    // Reads the stored value into values. An absent value, or one that cannot be used (an
    // unknown name, a damaged shortcut, a value of another type), leaves the default, and what
    // is stored stays as it is until the user changes that setting.
    std::function<void(const PreferencesStore& store, UserSettings& values)> load;
    // Stores this setting's value of values (an absent optional removes the key).
    std::function<QCoro::Task<void>(PreferencesStore& store, UserSettings values)> save;
    // The value as the account's row holds it (mirrored settings only).
    std::function<QJsonValue(const UserSettings& values)> toAccount;
    // Takes the account's value into values; a value of the wrong type throws a FormatException.
    // An enumeration's name this version does not know reads as the default.
    std::function<void(const QJsonValue& value, UserSettings& values)> fromAccount;
};

// Every setting once, in the order a pull from the account writes them.
const std::vector<SettingRow>& settingsTable();

// The row of a member of UserSettings.
template <typename T>
const SettingRow& settingRow(T UserSettings::*member)
{
    for (const SettingRow& row : settingsTable()) {
        const auto* candidate = std::any_cast<T UserSettings::*>(&row.member);
        if (candidate && *candidate == member)
            return row;
    }
    throw std::logic_error("A member of UserSettings has no row in the settings table");
}
