#pragma once

// Whether a compositing manager runs on the desktop now: without one a window's transparent
// parts show as black, so a see-through window must be cut to the shape of what it shows.
class DesktopCompositor {
public:
    virtual ~DesktopCompositor() = default;
    virtual bool isRunning() const = 0;
};
