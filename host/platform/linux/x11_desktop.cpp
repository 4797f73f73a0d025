#include "x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <memory>

namespace x11_desktop {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Errors of the requests made while it lives are recorded instead of ending the process (a
// window may vanish between two requests).
class ErrorTrap {
public:
    ErrorTrap() : _previous(XSetErrorHandler(&ErrorTrap::record)) { failed = false; }
    ~ErrorTrap() { XSetErrorHandler(_previous); }
    static inline bool failed = false;

private:
    static int record(Display*, XErrorEvent*)
    {
        failed = true;
        return 0;
    }
    XErrorHandler _previous;
};

DisplayHandle openDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    return DisplayHandle(XOpenDisplay(nullptr));
}

// A window property of 32-bit items (windows, cardinals), or empty.
QList<unsigned long> longsProperty(Display* display, Window window, const char* name, Atom type)
{
    QList<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actualType,
                           &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i]);
    }
    if (data)
        XFree(data);
    return values;
}

// The window's WM_CLASS as (instance, class), or none when it has none.
std::optional<std::pair<QString, QString>> classOf(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    std::pair<QString, QString> result{QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class)};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

// The window or its nearest ancestor that names its application.
std::optional<std::pair<QString, QString>> applicationOf(Display* display, Window window)
{
    for (int depth = 0; window != None && depth < 16; ++depth) {
        if (const auto names = classOf(display, window))
            return names;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

// The top-level windows: the window manager's client list, or the root's mapped children.
QList<Window> topLevelWindows(Display* display)
{
    const Window root = DefaultRootWindow(display);
    QList<Window> windows;
    for (unsigned long window : longsProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW))
        windows.append(Window(window));
    if (!windows.isEmpty())
        return windows;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                windows.append(children[i]);
        }
        XFree(children);
    }
    return windows;
}

} // namespace

std::optional<QString> activeAppToken()
{
    const DisplayHandle display = openDisplay();
    if (!display)
        return std::nullopt;
    const ErrorTrap trap;
    Window active = None;
    const QList<unsigned long> net =
        longsProperty(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!net.isEmpty() && net.first() != 0) {
        active = Window(net.first());
    } else {
        int revert = 0;
        XGetInputFocus(display.get(), &active, &revert);
        if (active == PointerRoot)
            active = None;
    }
    const auto names = active != None ? applicationOf(display.get(), active) : std::nullopt;
    if (!names || names->second.isEmpty())
        return std::nullopt;
    return names->second;
}

bool activateApp(const QString& token)
{
    const DisplayHandle display = openDisplay();
    if (!display || token.isEmpty())
        return false;
    Display* d = display.get();
    const ErrorTrap trap;
    for (Window window : topLevelWindows(d)) {
        const auto names = applicationOf(d, window);
        if (!names || (names->second != token && names->first != token))
            continue;
        // Ask the window manager (source: a pager-like tool, so the request is honoured), and
        // for a display without one, raise and focus the window directly.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        XSync(d, False);
        return !ErrorTrap::failed;
    }
    return false;
}

void setOnAllDesktops(WId window, bool onAll)
{
    const DisplayHandle display = openDisplay();
    if (!display || window == 0)
        return;
    Display* d = display.get();
    const ErrorTrap trap;
    const Window root = DefaultRootWindow(d);
    // The window manager's request for a shown window, and the property it reads at mapping.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(d, "_NET_WM_DESKTOP", False);
    event.xclient.format = 32;
    const unsigned long desktop = onAll ? 0xFFFFFFFFul : 0ul;
    event.xclient.data.l[0] = long(desktop);
    event.xclient.data.l[1] = 2;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XChangeProperty(d, Window(window), XInternAtom(d, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    XSync(d, False);
}

void setClickThrough(WId window, bool clickThrough)
{
    const DisplayHandle display = openDisplay();
    if (!display || window == 0)
        return;
    Display* d = display.get();
    int event = 0, error = 0;
    if (!XShapeQueryExtension(d, &event, &error))
        return;
    const ErrorTrap trap;
    if (clickThrough)
        XShapeCombineRectangles(d, Window(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    else
        XShapeCombineMask(d, Window(window), ShapeInput, 0, 0, None, ShapeSet);
    XSync(d, False);
}

std::optional<unsigned long> desktopOf(WId window)
{
    const DisplayHandle display = openDisplay();
    if (!display || window == 0)
        return std::nullopt;
    Display* d = display.get();
    const ErrorTrap trap;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(d, Window(window), XInternAtom(d, "_NET_WM_DESKTOP", False), 0, 1, False,
                                          XA_CARDINAL, &type, &format, &count, &remaining, &data);
    std::optional<unsigned long> desktop;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 1 && data)
        desktop = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul;
    if (data)
        XFree(data);
    return desktop;
}

} // namespace x11_desktop
