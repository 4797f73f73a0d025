#pragma once

#include "core/platform/key_event_poster.h"

#include <QList>

struct _XDisplay;

// Keystrokes through the X server's XTest extension, on a connection of its own. Key codes come
// from the keyboard layout in use when the keys are posted.
class XTestKeyEventPoster final : public KeyEventPoster {
public:
    XTestKeyEventPoster();
    ~XTestKeyEventPoster() override;
    XTestKeyEventPoster(const XTestKeyEventPoster&) = delete;
    XTestKeyEventPoster& operator=(const XTestKeyEventPoster&) = delete;

    // X11 session (not Wayland) whose server offers XTest.
    static bool sessionSupportsPosting();

    bool canPost() override;
    bool modifiersHeld() override;
    void releaseModifiers() override;
    void post(const QList<KeyEvent>& events) override;
    QStringList focusedAppNames() override;

private:
    bool _open();
    QList<unsigned char> _heldModifierCodes();

    _XDisplay* _display = nullptr;
    bool _hasXTest = false;
};
