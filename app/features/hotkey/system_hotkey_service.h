#pragma once

#include "features/hotkey/global_hotkey_facility.h"
#include "hotkey_service.h"

#include <memory>

// The hotkey service over the platform's global-shortcut facility; it keeps no state of its own.
class SystemHotkeyService final : public HotkeyService {
public:
    explicit SystemHotkeyService(std::shared_ptr<GlobalHotkeyFacility> facility) : _facility(std::move(facility)) {}

    QCoro::Task<void> registerHotkey(HotkeyCombination combination, std::function<void()> onPressed) override
    {
        _facility->registerHotkey(combination, std::move(onPressed));
        co_return;
    }

    QCoro::Task<void> unregisterAll() override
    {
        _facility->unregisterAll();
        co_return;
    }

private:
    std::shared_ptr<GlobalHotkeyFacility> _facility;
};
