/*
 * Builds the microphone choice and, given a recorder factory, the live monitor below it. The
 * constructor starts one detached listing of input devices, and its result stays in _microphones
 * for the life of the section. Both the end of that listing and sync() go through
 * _syncMicrophones(), which joins the list with the stored choice. User choices are written to the
 * settings, and sync() carries the stored values back to the select and the monitor.
 */
#include "audio_section.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/theme/quil_theme.h"
#include "features/recording/audio_recorder.h"
#include "features/settings/settings_controller.h"

#include <QVBoxLayout>

namespace {
const QString kSystemDefault = QStringLiteral("System Default");
}

AudioSection::AudioSection(std::shared_ptr<SettingsController> settings, QuilMicMonitor::RecorderFactory makeRecorder,
                           MicLevelMeter::Clock clock, QObject* owner)
    : QObject(owner), _settings(std::move(settings)), _makeRecorder(std::move(makeRecorder))
{
    const UserSettings& values = _settings->values();
    auto* audio = new QWidget;
    auto* audioLayout = new QVBoxLayout(audio);
    audioLayout->setContentsMargins(0, QuilUiTokens::spaceXs, 0, 0);
    audioLayout->setSpacing(QuilUiTokens::spaceM);
    // Until the listing ends, the empty id is the only item; it stands for the system default in
    // the stored setting too.
    _microphone =
        new QuilSelect({{QString(), kSystemDefault}}, values.microphoneId, QStringLiteral("Loading microphones…"));
    _microphone->setObjectName(QStringLiteral("microphoneSelect"));
    _microphone->setAccessibleName(QStringLiteral("Microphone"));
    connect(_microphone, &QuilSelect::valueChosen, this,
            [this](const QString& id) { runDetached(_settings->update(&UserSettings::microphoneId, id)); });
    audioLayout->addWidget(_microphone);
    // The factory is passed on without a move, because _loadMicrophones() still needs the member.
    if (_makeRecorder) {
        _monitor = new QuilMicMonitor(
            _makeRecorder, values.microphoneId, values.micSensitivity,
            [this](double sensitivity) { runDetached(_settings->update(&UserSettings::micSensitivity, sensitivity)); },
            std::move(clock));
        audioLayout->addWidget(_monitor);
    }
    auto* microphoneRow = new QuilSettingsRow(QStringLiteral("Microphone"));
    microphoneRow->setSubtitleView(audio);
    _section = new QuilSettingsSection(QStringLiteral("Audio Input"), {microphoneRow});
    // This comes last because a QCoro task runs at once up to its first wait. Without a factory
    // there is no wait, so _syncMicrophones() runs inside the constructor and needs the select to
    // exist.
    runDetached(_loadMicrophones(this));
}

// Devices are not listed again here; only the stored choice and sensitivity are applied.
void AudioSection::sync()
{
    _syncMicrophones();
    if (_monitor) {
        _monitor->setDeviceId(_settings->values().microphoneId);
        _monitor->setSensitivity(_settings->values().micSensitivity);
    }
}

QCoro::Task<void> AudioSection::_loadMicrophones(QPointer<AudioSection> self)
{
    QList<QPair<QString, QString>> items;
    if (self->_makeRecorder) {
        try {
            // Held in the coroutine so that the recorder stays alive until its listing has
            // finished.
            std::shared_ptr<AudioRecorder> recorder = self->_makeRecorder();
            auto list = recorder->listInputDevices();
            const QList<AudioInputDevice> devices = co_await std::move(list);
            for (const AudioInputDevice& device : devices) {
                // A blank id would be confused with the system default, so such a device is left
                // out.
                if (!device.id.trimmed().isEmpty())
                    items.append({device.id, device.label});
            }
        } catch (...) {
            // A failed listing ends like an empty one, and the system default can still be chosen.
            items.clear();
        }
    }
    if (!self)
        co_return;
    self->_microphones = items;
    // Cleared after a failure as well, or the select would stay disabled.
    self->_loadingMicrophones = false;
    self->_syncMicrophones();
}

void AudioSection::_syncMicrophones()
{
    const QString chosen = _settings->values().microphoneId;
    QList<QuilSelectItem> items{{QString(), kSystemDefault}};
    // The empty id is the first item, so it counts as listed from the start. With "usb-1" stored
    // and only "built-in" found, the items are System Default, built-in and "Microphone (usb-1)".
    bool listed = chosen.isEmpty();
    for (const auto& [id, label] : _microphones) {
        items.append({id, label});
        listed = listed || id == chosen;
    }
    // A chosen microphone that is not connected stays chosen, as its own item.
    if (!listed)
        items.append({chosen, QStringLiteral("Microphone (") + chosen + QLatin1Char(')')});
    // The items go in before the value, so the chosen id is among them when it is set.
    _microphone->setItems(items);
    _microphone->setValue(chosen);
    _microphone->setPlaceholder(_loadingMicrophones ? QStringLiteral("Loading microphones…") : kSystemDefault);
    _microphone->setEnabled(!_loadingMicrophones);
}
