/*
 * Keeps the settings and the API key in memory and changes them only after the settings service
 * has finished its part. Each coroutine awaits the service first, checks that the controller still
 * exists, then assigns and notifies.
 */
#include "settings_controller.h"

#include "features/hotkey/hotkey_utils.h"

SettingsController::SettingsController(std::shared_ptr<SettingsService> settings, SpeechModel defaultWhisperModel)
    : _settings(std::move(settings)), _values(UserSettings::withDefaultModel(std::move(defaultWhisperModel)))
{
}

QCoro::Task<void> SettingsController::loadSettings()
{
    // The controller outlives every await in practice (it lives as long as the app), but a
    // destroyed one is not touched.
    QPointer<SettingsController> self(this);
    UserSettings values = co_await _settings->loadSettings();
    if (!self)
        co_return;
    QString apiKey = co_await _settings->getApiKey();
    if (!self)
        co_return;
    // Both reads have succeeded by now, so listeners never see new settings beside an old API key,
    // and an exception from either read leaves both members untouched.
    _values = std::move(values);
    _apiKey = std::move(apiKey);
    notifyListeners();
}

QCoro::Task<void> SettingsController::updateGlobalHotkey(HotkeyCombination hotkey)
{
    co_await update(&UserSettings::globalHotkey, normalizeHotKey(hotkey));
}

QCoro::Task<void> SettingsController::updateApiKey(QString key)
{
    QPointer<SettingsController> self(this);
    co_await _settings->setApiKey(key);
    if (!self)
        co_return;
    _apiKey = std::move(key);
    notifyListeners();
}
