#include "xtest_key_event_poster.h"

#include "core/foundation/app_exceptions.h"
#include "core/platform/linux/wayland_session.h"

#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const KeySym kModifierKeysyms[] = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L,           XK_Alt_R,
                                   XK_Meta_L,  XK_Meta_R,  XK_Super_L,   XK_Super_R,   XK_ISO_Level3_Shift};

} // namespace

XTestKeyEventPoster::XTestKeyEventPoster() = default;

XTestKeyEventPoster::~XTestKeyEventPoster()
{
    if (_display)
        XCloseDisplay(_display);
}

bool XTestKeyEventPoster::sessionSupportsPosting()
{
    XTestKeyEventPoster probe;
    return probe.canPost();
}

bool XTestKeyEventPoster::_open()
{
    if (_display)
        return _hasXTest;
    if (isWaylandSession())
        return false;
    _display = XOpenDisplay(nullptr);
    if (!_display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    _hasXTest = XTestQueryExtension(_display, &event, &error, &major, &minor);
    return _hasXTest;
}

bool XTestKeyEventPoster::canPost()
{
    return _open();
}

QList<unsigned char> XTestKeyEventPoster::_heldModifierCodes()
{
    QList<unsigned char> held;
    if (!_open())
        return held;
    char keys[32] = {};
    XQueryKeymap(_display, keys);
    for (KeySym keysym : kModifierKeysyms) {
        const KeyCode code = XKeysymToKeycode(_display, keysym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) && !held.contains(code))
            held.append(code);
    }
    return held;
}

bool XTestKeyEventPoster::modifiersHeld()
{
    return !_heldModifierCodes().isEmpty();
}

void XTestKeyEventPoster::releaseModifiers()
{
    for (unsigned char code : _heldModifierCodes())
        XTestFakeKeyEvent(_display, code, False, CurrentTime);
    if (_display)
        XSync(_display, False);
}

void XTestKeyEventPoster::post(const QList<KeyEvent>& events)
{
    if (!_open())
        throw PlatformServiceException(
            QStringLiteral("Keystrokes cannot be sent in this session (X11 with XTest is needed)."));
    // Every key code is found before the first event goes out, so a missing one never leaves
    // a key held down.
    QList<KeyCode> codes;
    for (const KeyEvent& event : events) {
        KeySym keysym = XK_v;
        switch (event.key) {
        case Key::control: keysym = XK_Control_L; break;
        case Key::shift: keysym = XK_Shift_L; break;
        case Key::v: keysym = XK_v; break;
        case Key::insert: keysym = XK_Insert; break;
        }
        const KeyCode code = XKeysymToKeycode(_display, keysym);
        if (code == 0)
            throw PlatformServiceException(QStringLiteral("The keyboard layout has no key for ")
                                           + QString::fromLatin1(XKeysymToString(keysym)));
        codes.append(code);
    }
    for (qsizetype i = 0; i < events.size(); ++i)
        XTestFakeKeyEvent(_display, codes[i], events[i].down ? True : False, CurrentTime);
    XSync(_display, False);
}

QStringList XTestKeyEventPoster::focusedAppNames()
{
    QStringList names;
    if (!_open())
        return names;
    Window window = None;
    int revert = 0;
    XGetInputFocus(_display, &window, &revert);
    // The focus may sit on a child of the application's top-level window: the nearest window
    // that names its application answers.
    for (int depth = 0; window != None && window != PointerRoot && depth < 16; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(_display, window, &hint)) {
            names << QString::fromLocal8Bit(hint.res_class) << QString::fromLocal8Bit(hint.res_name);
            XFree(hint.res_name);
            XFree(hint.res_class);
            break;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(_display, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        window = parent;
    }
    return names;
}
