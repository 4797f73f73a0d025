#pragma once

#include "core/foundation/observable.h"
#include "features/settings/settings_service.h"
#include "features/transcription/speech_settings.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

// The one in-memory holder of the user's settings. Screens and services read values() at any
// time and listen to changed(). Every update persists through the settings service first, then
// sets the value, then notifies; a failed write changes nothing and notifies nobody.
class SettingsController : public Observable {
    Q_OBJECT
public:
    // defaultWhisperModel: the speech model before the first load (it follows the system
    // language).
    explicit SettingsController(std::shared_ptr<SettingsService> settings, SpeechModel defaultWhisperModel = {});

    const UserSettings& values() const { return _values; }
    const QString& apiKey() const { return _apiKey; }

    // Translation is on whenever an output language is chosen.
    bool shouldTranslate() const { return _values.outputLanguage != QLatin1String("auto"); }
    // What the transcription service is built from.
    SpeechSettings speechSettings() const
    {
        return {_values.whisperModel, _values.whisperMode, _values.outputLanguage};
    }

    // Reads every setting, then the API key, then notifies once. A failing read changes
    // nothing and notifies nobody.
    QCoro::Task<void> loadSettings();

    // Stores one setting, then sets it, then notifies:
    // `co_await settings->update(&UserSettings::micSensitivity, 0.8);`
    template <typename T>
    QCoro::Task<void> update(T UserSettings::*member, std::type_identity_t<T> value);
    // The shortcut is stored normalised (modifiers in order, once each, system scope).
    QCoro::Task<void> updateGlobalHotkey(HotkeyCombination hotkey);
    QCoro::Task<void> updateApiKey(QString key);

private:
    std::shared_ptr<SettingsService> _settings;
    UserSettings _values;
    QString _apiKey;
};

template <typename T>
QCoro::Task<void> SettingsController::update(T UserSettings::*member, std::type_identity_t<T> value)
{
    QPointer<SettingsController> self(this);
    UserSettings next = _values;
    next.*member = value;
    co_await _settings->saveSetting(settingRow(member), std::move(next));
    if (!self)
        co_return;
    // Only this member: another update may have landed while this one was stored.
    _values.*member = std::move(value);
    notifyListeners();
}
