#pragma once

#include <qcoro/qcorotask.h>

// Pasting into the application the user works in, and the permission that needs.
class PlatformService {
public:
    virtual ~PlatformService() = default;
    virtual QCoro::Task<bool> hasAccessibilityPermission() = 0;
    // Asks the system to prompt the user and opens the relevant settings.
    virtual QCoro::Task<bool> requestAccessibilityPermission() = 0;
    // Pastes the clipboard into the frontmost application, or fails with a
    // PlatformServiceException.
    virtual QCoro::Task<void> simulatePaste() = 0;
};
