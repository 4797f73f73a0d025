#pragma once

#include "core/foundation/async_mutex.h"
#include "features/hotkey/hotkey_combination.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AuthController;
class HotkeyService;
class SettingsController;
class SetupController;

// When the dictation shortcut is registered with the system, and how a new one is validated,
// saved and rolled back. The shortcut may be registered while the setup checklist is ready and
// no sign-in is needed for the gateway. Calls to the system's facility take turns, so
// overlapping changes end with exactly one registration.
class HotkeyRegistrationPolicy : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<SettingsController> settings;
        std::shared_ptr<SetupController> setup;
        std::shared_ptr<AuthController> auth;
        std::shared_ptr<HotkeyService> hotkeys;
        // Runs on each press of the registered shortcut.
        std::function<void()> onPressed;
    };

    static inline const QString kUnavailable = QStringLiteral("Shortcut unavailable. Choose a different combination.");
    static inline const QString kSaveFailed = QStringLiteral("Failed to save shortcut. Please try again.");
    static inline const QString kRestored = QStringLiteral("Shortcut unavailable. Previous shortcut restored.");

    explicit HotkeyRegistrationPolicy(Dependencies dependencies, QObject* parent = nullptr);

    bool requiresAuthForGateway() const;
    bool registrationAllowed() const;
    const std::optional<HotkeyCombination>& registered() const { return _registered; }

    // Registers the configured shortcut unless it is the registered one already.
    QCoro::Task<void> registerConfigured();
    // Unregisters everything; nothing is registered afterwards.
    QCoro::Task<void> unregisterAll();
    // The whole change: no text when accepted (or unchanged), else the message to show.
    QCoro::Task<QString> requestChange(HotkeyCombination candidate);

    // While a new shortcut is being recorded the app's own grab is lifted, so its keys reach the
    // recorder; afterwards the configured shortcut is registered again when allowed.
    QCoro::Task<void> suspend();
    QCoro::Task<void> resume();
    bool isSuspended() const { return _suspended; }

private:
    QCoro::Task<void> _registerHotkeyLocked(HotkeyCombination combination);
    QCoro::Task<void> _unregisterLocked();
    QCoro::Task<void> _restoreLocked(HotkeyCombination previous, bool reregister);

    Dependencies _d;
    std::optional<HotkeyCombination> _registered;
    bool _suspended = false;
    AsyncMutex _facility;
};
