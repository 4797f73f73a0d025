#include "system_app_update_service.h"

#include "core/channels/method_channel.h"
#include "core/foundation/app_exceptions.h"

SystemAppUpdateService::SystemAppUpdateService(std::shared_ptr<MethodChannel> channel) : _channel(std::move(channel)) {}

QCoro::Task<bool> SystemAppUpdateService::canCheckForUpdates()
{
    return _ask(QStringLiteral("canCheckForUpdates"), false);
}

QCoro::Task<bool> SystemAppUpdateService::checkForUpdates(bool background)
{
    return _ask(background ? QStringLiteral("checkForUpdatesInBackground") : QStringLiteral("checkForUpdates"), true);
}

QCoro::Task<bool> SystemAppUpdateService::_ask(QString method, bool whenNull)
{
    std::shared_ptr<MethodChannel> channel = _channel;
    if (!channel)
        throw PlatformServiceException(QStringLiteral("The updater channel is not available"));
    auto call = channel->invokeMethod(method);
    const MethodReply reply = co_await std::move(call);
    if (reply.isNotImplemented())
        throw PlatformServiceException(QStringLiteral("The host does not answer ") + method);
    if (reply.isError())
        co_return false;
    if (reply.result.isNull() || !reply.result.isValid())
        co_return whenNull;
    co_return reply.result.toBool();
}
