#pragma once

#include "core/platform/desktop_compositor.h"

// The X11 answer: a compositing manager owns the _NET_WM_CM_S<screen> selection of the default
// screen. Asked afresh each time (a compositor may start or stop while the app runs). Outside
// X11 (a Wayland session) the display server composites, so it answers yes.
class X11Compositor final : public DesktopCompositor {
public:
    bool isRunning() const override;
};
