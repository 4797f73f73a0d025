#pragma once

#include "core/state/dictation_state.h"

#include <qcoro/qcorotask.h>

// Turns the main window into the floating status pill while a dictation is under way.
class OverlayWindowService {
public:
    virtual ~OverlayWindowService() = default;
    // Shows the overlay for recording, transcribing, cleaning and error; hides it for idle
    // and pasting.
    virtual QCoro::Task<void> onDictationStateChanged(DictationState state) = 0;
    // Ends the overlay even when none is on, and leaves the window visible (the tray icon).
    virtual QCoro::Task<void> disableOverlay() = 0;
};
