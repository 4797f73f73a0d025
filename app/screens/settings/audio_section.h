/*
 * Declares the owner of the microphone select and the optional level monitor, which lists the
 * input devices once in the background and applies the stored settings through sync().
 */
#pragma once

#include "features/settings/quil_mic_monitor.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QuilSelect;
class QuilSettingsSection;
class SettingsController;

// The settings screen's audio input: the microphone, with its live level and sensitivity when
// a recorder is there.
class AudioSection : public QObject {
    Q_OBJECT
public:
    AudioSection(std::shared_ptr<SettingsController> settings, QuilMicMonitor::RecorderFactory makeRecorder,
                 MicLevelMeter::Clock clock, QObject* owner);

    QuilSettingsSection* view() const { return _section; }
    // Null when the section was made without a recorder factory.
    QuilMicMonitor* monitor() const { return _monitor; }
    bool isLoadingMicrophones() const { return _loadingMicrophones; }
    void sync();

private:
    // Takes a guarded pointer, as the section may be destroyed during the wait for the devices.
    static QCoro::Task<void> _loadMicrophones(QPointer<AudioSection> self);
    void _syncMicrophones();

    std::shared_ptr<SettingsController> _settings;
    QuilMicMonitor::RecorderFactory _makeRecorder;
    QList<QPair<QString, QString>> _microphones; // identifier, label
    // True from construction until the listing ends, whether or not it succeeded.
    bool _loadingMicrophones = true;
    QuilSelect* _microphone;
    QuilMicMonitor* _monitor = nullptr;
    QuilSettingsSection* _section;
};
