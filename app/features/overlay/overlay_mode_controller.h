#pragma once

#include "core/foundation/observable.h"

// Whether the window is the floating status pill now. The overlay service writes it; the main
// page listens and shows only the pill while it is on. Notifies only on a change.
class OverlayModeController : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    bool isOverlayMode() const { return _on; }
    void setOverlayMode(bool on)
    {
        if (on == _on)
            return;
        _on = on;
        notifyListeners();
    }

private:
    bool _on = false;
};
