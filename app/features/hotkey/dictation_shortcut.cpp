#include "dictation_shortcut.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "di/service_registry.h"
#include "features/dictation/dictation_controller.h"
#include "features/dictation/toggle_dictation_held.h"
#include "features/settings/settings_controller.h"
#include "hotkey_service.h"
#include "hotkey_utils.h"

#include <QPointer>

DictationShortcut::DictationShortcut(ServiceRegistry& registry, QObject* parent) : QObject(parent), _registry(registry) {}

QCoro::Task<void> DictationShortcut::start()
{
    const std::shared_ptr<SettingsController> settings = _registry.get<SettingsController>();
    connect(settings.get(), &Observable::changed, this, [this] { runDetached(_registerConfigured()); });
    co_await _registerConfigured();
}

QCoro::Task<void> DictationShortcut::_registerConfigured()
{
    QPointer<DictationShortcut> self(this);
    const HotkeyCombination configured = normalizeHotKey(_registry.get<SettingsController>()->globalHotkey());
    if (_registered && hotKeysEqual(*_registered, configured))
        co_return;
    const std::shared_ptr<HotkeyService> hotkeys = _registry.get<HotkeyService>();
    ServiceRegistry* registry = &_registry;
    try {
        co_await hotkeys->unregisterAll();
        co_await hotkeys->registerHotkey(configured, [registry] {
            // The controller is looked up at each press (settings changes replace it) and held
            // until the press's work is done.
            if (registry->isRegistered<DictationController>())
                runDetached(toggleDictationHeld(registry->get<DictationController>()));
        });
        if (self)
            _registered = configured;
    } catch (...) {
        devlog::writeError(QStringLiteral("Global shortcut registration failed: "), std::current_exception());
        if (self)
            _registered.reset();
    }
}
