#pragma once

#include "hotkey_combination.h"

#include <qcoro/qcorotask.h>

#include <functional>

// Registers the dictation shortcut with the system.
class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Completes once registered; fails when the system refuses the combination. The handler
    // runs on each press (not on key repeat).
    virtual QCoro::Task<void> registerHotkey(HotkeyCombination combination, std::function<void()> onPressed) = 0;
    // Removes every registration this process holds.
    virtual QCoro::Task<void> unregisterAll() = 0;
};
