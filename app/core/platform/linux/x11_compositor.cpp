#include "x11_compositor.h"

#include "wayland_session.h"

#include <QByteArray>

#include <X11/Xlib.h>

bool X11Compositor::isRunning() const
{
    if (isWaylandSession() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}
