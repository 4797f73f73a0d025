/*
 * Turns shortcuts into passive key grabs on the X11 root window and calls their handlers when the
 * keys are pressed. The constructor opens a display connection, or records why it cannot, and
 * registerHotkey() then throws that reason. Successful registrations are kept in _grabs; _drain()
 * takes events off the connection and passes key events to _handle(), which matches them against
 * _grabs and queues the handlers. Xlib and XCB share the one connection: Xlib looks up key codes,
 * XCB makes the grabs and reads the events.
 */
#include "x11_global_hotkeys.h"

#include "core/foundation/app_exceptions.h"
#include "core/platform/linux/wayland_session.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/hotkey/keyboard_keys.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

// The modifiers a shortcut may hold, as X11 state bits; anything else in an event's state (lock
// keys, mouse buttons) is ignored when matching a press.
constexpr uint16_t kShortcutModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Text for the error messages: Control and Shift with Space give "⌃+⇧+Space".
QString describe(const HotkeyCombination& combination)
{
    QStringList parts = hotKeyModifierLabels(combination);
    parts.append(hotKeyKeyLabel(combination.key));
    return parts.join(QLatin1Char('+'));
}

// A physical key's code is already a usage code; a logical key gets one from its table entry, so
// logical 32 leads to the Space bar and XK_space. An unknown key leaves the usage at 0, which has
// no entry, and the result is 0.
quint32 keysymOf(const KeyIdentity& key)
{
    quint32 usage = 0;
    if (key.kind == KeyIdentity::Kind::physical) {
        usage = quint32(key.code);
    } else if (const std::optional<LogicalKeyInfo> logical = keyboard_keys::logicalKey(key.code)) {
        usage = logical->usageCode;
    }
    const std::optional<PhysicalKeyInfo> physical = keyboard_keys::physicalKey(usage);
    return physical ? physical->x11Keysym : 0;
}

} // namespace

X11GlobalHotkeys::X11GlobalHotkeys(QObject* parent) : QObject(parent)
{
    // Both early returns leave _connection null. That marks the object as unavailable:
    // registerHotkey() throws the reason, while unregisterAll() and _drain() return at once.
    if (isWaylandSession()) {
        _unavailableReason = QStringLiteral("Global shortcuts are not available on Wayland yet. Log in with an X11 "
                                            "session to use the dictation shortcut.");
        return;
    }
    _display = XOpenDisplay(nullptr);
    if (!_display) {
        _unavailableReason = QStringLiteral("Global shortcuts need an X11 display, and none could be opened.");
        return;
    }
    // Held keys then repeat as presses only, never as release-and-press pairs.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(_display, True, &detectable);
    // The XCB connection belongs to the display, so XCloseDisplay() ends it and it is not
    // disconnected separately.
    _connection = XGetXCBConnection(_display);
    // Has to come before any event is read: from here on events are taken with XCB calls and not
    // through Xlib's queue.
    XSetEventQueueOwner(_display, XCBOwnsEventQueue);
    _root = DefaultRootWindow(_display);

    if (XModifierKeymap* map = XGetModifierMapping(_display)) {
        const KeyCode numLock = XKeysymToKeycode(_display, XK_Num_Lock);
        // Num Lock has no fixed modifier bit, so it is looked up in the map, which has eight rows
        // of max_keypermod key codes. Found in row 4, it gives 1 << 4 = 0x10. Unused slots hold 0,
        // so a keyboard without Num Lock (key code 0) must skip the search or it would match them.
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                    _numLockMask = uint16_t(1 << modifier);
            }
        }
        XFreeModifiermap(map);
    }

    _notifier = new QSocketNotifier(xcb_get_file_descriptor(_connection), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] { _drain(true); });
    // Replies read on this connection may have queued events without waking the notifier.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { _drain(false); });
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    if (!_display)
        return;
    unregisterAll();
    // The notifier watches the connection's descriptor, so it goes before the display is closed.
    // Left to the QObject parent, it would be deleted only after this destructor body.
    delete _notifier;
    XCloseDisplay(_display);
}

QList<uint16_t> X11GlobalHotkeys::_lockVariants() const
{
    // X11 compares a grab's modifiers exactly, so each lock state needs its own grab. With Num
    // Lock at 0x10 the variants are 0, 0x02, 0x10 and 0x12; without a Num Lock bit only the first
    // two remain.
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (_numLockMask != 0)
        variants << _numLockMask << uint16_t(XCB_MOD_MASK_LOCK | _numLockMask);
    return variants;
}

// Throws HotkeyRegistrationException when the combination cannot be grabbed, and then leaves
// _grabs as it was. Registrations add up: an earlier shortcut stays active until unregisterAll().
void X11GlobalHotkeys::registerHotkey(const HotkeyCombination& input, std::function<void()> onPressed)
{
    if (!_connection)
        throw HotkeyRegistrationException(_unavailableReason);
    const HotkeyCombination combination = normalizeHotKey(input);

    uint16_t modifiers = 0;
    for (ModifierKey modifier : combination.modifiers.value_or(QList<ModifierKey>())) {
        // Alt and Meta are taken as Mod1 and Mod4, the usual X11 assignment. A bit set here must
        // also be in kShortcutModifiers, or _handle() would mask it out of the event and never
        // find a match.
        switch (modifier) {
        case ModifierKey::control: modifiers |= XCB_MOD_MASK_CONTROL; break;
        case ModifierKey::shift: modifiers |= XCB_MOD_MASK_SHIFT; break;
        case ModifierKey::alt: modifiers |= XCB_MOD_MASK_1; break;
        case ModifierKey::meta: modifiers |= XCB_MOD_MASK_4; break;
        case ModifierKey::fn:
        case ModifierKey::capsLock:
            throw HotkeyRegistrationException(
                QStringLiteral("The shortcut ") + describe(combination)
                + QStringLiteral(" cannot be used: Fn and Caps Lock cannot be part of a global shortcut on Linux."));
        }
    }
    const quint32 keysym = keysymOf(combination.key);
    const KeyCode keycode = keysym != 0 ? XKeysymToKeycode(_display, keysym) : 0;
    // Key code 0 must not reach the grab request, where it stands for any key.
    if (keycode == 0)
        throw HotkeyRegistrationException(QStringLiteral("The shortcut ") + describe(combination)
                                          + QStringLiteral(" cannot be used: its key is not on this keyboard."));

    // All requests are sent before the first check, so the replies are not waited for one variant
    // at a time. Asynchronous grab modes keep the keyboard from freezing while a grab is active.
    QList<xcb_void_cookie_t> cookies;
    for (uint16_t variant : _lockVariants())
        cookies.append(xcb_grab_key_checked(_connection, 1, _root, uint16_t(modifiers | variant), keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Some variants may have been granted before another was refused. Ungrabbing all of them
        // is fine, since the server ignores the ones this client does not hold.
        _ungrab(keycode, modifiers);
        throw HotkeyRegistrationException(QStringLiteral("The shortcut ") + describe(combination)
                                          + QStringLiteral(" is already used by another application."));
    }
    _grabs.append(Grab{keycode, modifiers, std::move(onPressed)});
    // The checks above may have moved key events into XCB's queue, so that queue is emptied once
    // control is back in the event loop.
    QTimer::singleShot(0, this, [this] { _drain(false); });
}

// Releases the same set of lock variants that was grabbed; _numLockMask is set only in the
// constructor, so the two sets agree. The flush is needed because XCB buffers requests.
void X11GlobalHotkeys::_ungrab(uint8_t keycode, uint16_t modifiers)
{
    for (uint16_t variant : _lockVariants())
        xcb_ungrab_key(_connection, keycode, _root, uint16_t(modifiers | variant));
    xcb_flush(_connection);
}

void X11GlobalHotkeys::unregisterAll()
{
    if (!_connection)
        return;
    // The list is emptied before the grabs are released. A handler already queued by _handle()
    // holds its own copy and can still run after this.
    const QList<Grab> grabs = std::exchange(_grabs, {});
    for (const Grab& grab : grabs)
        _ungrab(grab.keycode, grab.modifiers);
    // Wait until the server has handled the ungrabs, so the combination is free on return.
    std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

// With readSocket true this also reads what has arrived on the socket; with false it takes only
// events XCB has already queued.
void X11GlobalHotkeys::_drain(bool readSocket)
{
    if (!_connection)
        return;
    for (;;) {
        xcb_generic_event_t* event =
            readSocket ? xcb_poll_for_event(_connection) : xcb_poll_for_queued_event(_connection);
        if (!event)
            break;
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            _handle(type, key->detail, key->state);
        }
        std::free(event);
    }
}

void X11GlobalHotkeys::_handle(uint8_t type, uint8_t keycode, uint16_t state)
{
    // The loop goes on after a match, so every grab on the same key code has its pressed flag kept
    // up to date. Control+Shift with Num Lock on may arrive as state 0x15; the mask leaves 0x05,
    // which equals the stored modifiers.
    for (Grab& grab : _grabs) {
        if (grab.keycode != keycode || (state & kShortcutModifiers) != grab.modifiers) {
            // A release counts whatever modifiers are still down.
            if (type == XCB_KEY_RELEASE && grab.keycode == keycode)
                grab.pressed = false;
            continue;
        }
        if (type == XCB_KEY_RELEASE) {
            grab.pressed = false;
            continue;
        }
        if (grab.pressed)
            continue; // key repeat
        grab.pressed = true;
        // The handler runs on the event loop, outside this connection's event handling.
        QTimer::singleShot(0, this, [handler = grab.onPressed] {
            // Calling an empty std::function would throw. The captured copy also lets a handler
            // register or unregister shortcuts without changing _grabs during the loop above.
            if (handler)
                handler();
        });
    }
}
