#pragma once

#include "features/settings/settings_service.h"

#include <memory>

class PreferencesStore;

// The settings on the local preferences store, one key each (the settings table says which).
class SharedPreferencesSettingsService : public SettingsService {
public:
    // defaultWhisperModel: the speech model of an installation that chose none (it follows
    // the system language).
    SharedPreferencesSettingsService(std::shared_ptr<PreferencesStore> preferences,
                                     SpeechModel defaultWhisperModel = {});

    // What loadSettings() gives, at once.
    UserSettings values() const;

    QCoro::Task<UserSettings> loadSettings() override;
    QCoro::Task<void> saveSetting(const SettingRow& row, UserSettings values) override;
    // The legacy location of the API key, in the clear; the assembled app keeps it in the vault.
    QCoro::Task<QString> getApiKey() override;
    QCoro::Task<void> setApiKey(QString key) override;

private:
    std::shared_ptr<PreferencesStore> _preferences;
    SpeechModel _defaultWhisperModel;
};
