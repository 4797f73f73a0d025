#pragma once

#include "features/updates/app_update_service.h"

#include <memory>

class MethodChannel;

// The update service over the host's updater channel. A missing answer to "can check" reads
// as no and to a check as started; an error answer reads as no. A call nobody handles fails.
class SystemAppUpdateService : public AppUpdateService {
public:
    explicit SystemAppUpdateService(std::shared_ptr<MethodChannel> channel);

    QCoro::Task<bool> canCheckForUpdates() override;
    QCoro::Task<bool> checkForUpdates(bool background = false) override;

private:
    QCoro::Task<bool> _ask(QString method, bool whenNull);

    std::shared_ptr<MethodChannel> _channel;
};
