#pragma once

#include <QList>
#include <QStringList>

// Posting keystrokes into the application that has the keyboard, as if typed.
class KeyEventPoster {
public:
    enum class Key { control, shift, v, insert };

    struct KeyEvent {
        Key key;
        bool down;
        bool controlFlag; // the event carries the Control modifier

        bool operator==(const KeyEvent&) const = default;
    };

    virtual ~KeyEventPoster() = default;

    // Whether keystrokes can be posted in this session (X11 with XTest; not Wayland).
    virtual bool canPost() = 0;
    // Whether the user still holds a modifier key (Shift, Control, Alt, Super).
    virtual bool modifiersHeld() = 0;
    // Lets go of every modifier key that is down, as if the user released it.
    virtual void releaseModifiers() = 0;
    // Posts the events in order, without pauses. Fails with a PlatformServiceException when a
    // key has no key code in the current keyboard layout.
    virtual void post(const QList<KeyEvent>& events) = 0;
    // The names of the application whose window has the keyboard (its window class and
    // instance), empty when the session cannot say.
    virtual QStringList focusedAppNames() { return {}; }
};
