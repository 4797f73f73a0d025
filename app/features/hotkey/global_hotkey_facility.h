#pragma once

#include "features/hotkey/hotkey_combination.h"

#include <functional>

// The operating system's global shortcuts: a handler runs once per press of a combination,
// whichever application has the keyboard.
class GlobalHotkeyFacility {
public:
    virtual ~GlobalHotkeyFacility() = default;

    // Fails with a HotkeyRegistrationException when the system refuses the combination (another
    // application holds it, the key is not on the keyboard, or the session has no facility).
    virtual void registerHotkey(const HotkeyCombination& combination, std::function<void()> onPressed) = 0;
    // Removes every registration of this process.
    virtual void unregisterAll() = 0;
};
