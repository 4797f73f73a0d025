#pragma once

#include "hotkey_combination.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class ServiceRegistry;

// Keeps the configured dictation shortcut registered with the system: each press toggles the
// dictation controller that the registry holds at that moment, and a changed shortcut setting
// is registered anew. The previous shortcut is released before the new one is registered, so a
// refused registration is logged and leaves no shortcut registered until the setting changes.
class DictationShortcut : public QObject {
    Q_OBJECT
public:
    explicit DictationShortcut(ServiceRegistry& registry, QObject* parent = nullptr);

    // Registers the configured shortcut and follows the settings from then on.
    QCoro::Task<void> start();

private:
    QCoro::Task<void> _registerConfigured();

    ServiceRegistry& _registry;
    std::optional<HotkeyCombination> _registered;
};
