/*
 * Registers, suspends and replaces the dictation shortcut while keeping _registered in step with
 * the system. Public operations wait for _facility and hold it through a Turn; the helpers ending
 * in Locked take no lock themselves and expect the caller to hold it. requestChange() tries the
 * candidate, saves it, then registers it for real, and goes back to the previous shortcut when a
 * step fails.
 */
#include "hotkey_registration_policy.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/auth/auth_controller.h"
#include "features/hotkey/hotkey_service.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/settings_controller.h"
#include "features/setup/setup_controller.h"

#include <QPointer>

namespace {

// Holds the facility's turn for one operation, whatever way it ends.
class Turn {
public:
    // Takes over a mutex that is already locked and never locks it itself, so each use directly
    // follows an awaited lock().
    explicit Turn(AsyncMutex& mutex) : _mutex(&mutex) {}
    ~Turn()
    {
        if (_mutex)
            _mutex->unlock();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    // The mutex is a member of the policy. If the policy is destroyed while an operation is
    // suspended, the pointer becomes null and the destructor unlocks nothing.
    QPointer<AsyncMutex> _mutex;
};

} // namespace

HotkeyRegistrationPolicy::HotkeyRegistrationPolicy(Dependencies dependencies, QObject* parent)
    : QObject(parent), _d(std::move(dependencies))
{
}

bool HotkeyRegistrationPolicy::requiresAuthForGateway() const
{
    // Without an auth controller nobody counts as signed in, so gateway mode then always requires
    // sign-in.
    return _d.settings->values().aiMode == AiMode::gateway
           && !(_d.auth && _d.auth->status() == AuthStatus::authenticated);
}

bool HotkeyRegistrationPolicy::registrationAllowed() const
{
    return _d.setup && _d.setup->isReady() && !requiresAuthForGateway();
}

QCoro::Task<void> HotkeyRegistrationPolicy::_registerHotkeyLocked(HotkeyCombination combination)
{
    const HotkeyCombination normalized = normalizeHotKey(combination);
    co_await _d.hotkeys->unregisterAll();
    co_await _d.hotkeys->registerHotkey(normalized, _d.onPressed);
    // Recorded only after the system has accepted the shortcut, and in normalised form, so that
    // registerConfigured() can compare it directly.
    _registered = normalized;
}

QCoro::Task<void> HotkeyRegistrationPolicy::_unregisterLocked()
{
    // Cleared before the await, so registered() reports nothing even if the system call throws.
    _registered.reset();
    co_await _d.hotkeys->unregisterAll();
}

QCoro::Task<void> HotkeyRegistrationPolicy::_restoreLocked(HotkeyCombination previous, bool reregister)
{
    if (reregister)
        co_await _registerHotkeyLocked(previous);
    else
        co_await _unregisterLocked();
}

QCoro::Task<void> HotkeyRegistrationPolicy::suspend()
{
    // Set before waiting for the turn: a registerConfigured() that is still queued then sees the
    // flag and leaves without registering.
    _suspended = true;
    co_await unregisterAll();
}

QCoro::Task<void> HotkeyRegistrationPolicy::resume()
{
    if (!_suspended)
        co_return;
    // Must be cleared first, because registerConfigured() returns early while the flag is set.
    _suspended = false;
    if (registrationAllowed())
        co_await registerConfigured();
}

QCoro::Task<void> HotkeyRegistrationPolicy::registerConfigured()
{
    co_await _facility.lock();
    Turn turn(_facility);
    // The flag and the configured shortcut are read only once the turn is held, since both may
    // change during the wait.
    if (_suspended)
        co_return;
    const HotkeyCombination configured = normalizeHotKey(_d.settings->values().globalHotkey);
    if (_registered && hotKeysEqual(*_registered, configured))
        co_return;
    co_await _registerHotkeyLocked(configured);
}

QCoro::Task<void> HotkeyRegistrationPolicy::unregisterAll()
{
    co_await _facility.lock();
    Turn turn(_facility);
    co_await _unregisterLocked();
}

QCoro::Task<QString> HotkeyRegistrationPolicy::requestChange(HotkeyCombination candidate)
{
    const HotkeyCombination next = normalizeHotKey(candidate);
    const HotkeyCombination previous = normalizeHotKey(_d.settings->values().globalHotkey);
    if (hotKeysEqual(next, previous))
        co_return QString();
    // Decided once, so the rollback and the final registration follow the same answer even if the
    // setup state changes during the awaits.
    const bool allowed = registrationAllowed();

    // Validation: the system takes the candidate (then nothing of it stays registered).
    {
        co_await _facility.lock();
        Turn turn(_facility);
        bool available = true;
        try {
            _registered.reset();
            co_await _d.hotkeys->unregisterAll();
            // The trial uses an empty callback, so a press during validation does not start a
            // dictation.
            auto registering = _d.hotkeys->registerHotkey(next, [] {});
            co_await std::move(registering);
            co_await _d.hotkeys->unregisterAll();
        } catch (...) {
            devlog::writeError(QStringLiteral("Shortcut validation failed: "), std::current_exception());
            // C++ does not allow co_await inside a catch handler, so the failure is only noted
            // here and the restore runs after the block. The later steps use the same pattern.
            available = false;
        }
        if (!available) {
            co_await _restoreLocked(previous, allowed);
            co_return kUnavailable;
        }
    }

    bool saved = true;
    try {
        co_await _d.settings->updateGlobalHotkey(next);
    } catch (...) {
        devlog::writeError(QStringLiteral("Saving the shortcut failed: "), std::current_exception());
        saved = false;
    }
    // The turn was given up during the save, so operations started by the settings notification
    // could use the facility. It is taken again before any further registration.
    co_await _facility.lock();
    Turn turn(_facility);
    if (!saved) {
        co_await _restoreLocked(previous, allowed);
        co_return kSaveFailed;
    }
    if (!allowed) {
        // Saved; registered once the checklist allows it.
        co_await _unregisterLocked();
        co_return QString();
    }

    // A successful trial is no guarantee, as another program may have taken the combination since.
    // Changing A to B then ends with A saved and registered again and kRestored returned.
    bool registered = true;
    try {
        co_await _registerHotkeyLocked(next);
    } catch (...) {
        devlog::writeError(QStringLiteral("Registering the new shortcut failed: "), std::current_exception());
        registered = false;
    }
    if (registered)
        co_return QString();
    try {
        co_await _d.settings->updateGlobalHotkey(previous);
    } catch (...) {
        devlog::writeError(QStringLiteral("Saving the previous shortcut again failed: "), std::current_exception());
    }
    co_await _registerHotkeyLocked(previous);
    co_return kRestored;
}
