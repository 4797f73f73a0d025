#pragma once

#include <qcoro/qcorotask.h>

// Asks the host's updater for checks: in the background at every start, and on demand.
class AppUpdateService {
public:
    virtual ~AppUpdateService() = default;

    // Whether the host has an updater that can check now.
    virtual QCoro::Task<bool> canCheckForUpdates() = 0;
    // Starts a check (the updater shows its own windows unless in the background).
    virtual QCoro::Task<bool> checkForUpdates(bool background = false) = 0;
};
