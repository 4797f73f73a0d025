/*
 * Reads and writes settings through the load and save functions of the table's rows, so it needs
 * no code for any single setting. The store's reads are synchronous, which lets loadSettings()
 * simply return values().
 */
#include "shared_preferences_settings_service.h"

#include "core/services/preferences_store.h"

namespace {
const QString legacyApiKey = QStringLiteral("api_key");
}

SharedPreferencesSettingsService::SharedPreferencesSettingsService(std::shared_ptr<PreferencesStore> preferences,
                                                                   SpeechModel defaultWhisperModel)
    : _preferences(std::move(preferences)), _defaultWhisperModel(std::move(defaultWhisperModel))
{
}

UserSettings SharedPreferencesSettingsService::values() const
{
    // Defaults must be in place before the rows load, as a missing key leaves its member alone.
    // With only "mic_sensitivity" stored as 0.8, everything else keeps its default.
    UserSettings values = UserSettings::withDefaultModel(_defaultWhisperModel);
    for (const SettingRow& row : settingsTable())
        row.load(*_preferences, values);
    return values;
}

QCoro::Task<UserSettings> SharedPreferencesSettingsService::loadSettings()
{
    co_return values();
}

QCoro::Task<void> SharedPreferencesSettingsService::saveSetting(const SettingRow& row, UserSettings values)
{
    co_await row.save(*_preferences, std::move(values));
}

QCoro::Task<QString> SharedPreferencesSettingsService::getApiKey()
{
    co_return _preferences->getString(legacyApiKey).value_or(QString());
}

QCoro::Task<void> SharedPreferencesSettingsService::setApiKey(QString key)
{
    co_await _preferences->setString(legacyApiKey, key);
}
