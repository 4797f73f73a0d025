/*
 * Looks up a channel's handler and runs it inside send(), passing a Reply whose copies share one
 * State. The first answer marks that State, and if none came, its destructor delivers nullopt when
 * the last copy goes.
 */
#include "binary_messenger.h"

struct BinaryMessenger::Reply::State {
    ReplyCallback callback;
    bool answered = false;

    ~State()
    {
        if (!answered && callback)
            callback(std::nullopt);
    }
};

BinaryMessenger::Reply::Reply(ReplyCallback callback) : _state(std::make_shared<State>())
{
    _state->callback = std::move(callback);
}

void BinaryMessenger::Reply::send(std::optional<QByteArray> reply) const
{
    if (_state->answered)
        return;
    // Set before the callback runs, so an answer sent from within the callback is ignored.
    _state->answered = true;
    if (_state->callback)
        _state->callback(std::move(reply));
}

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler)
        _handlers.insert(channel, std::move(handler));
    else
        _handlers.remove(channel);
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, ReplyCallback onReply) const
{
    const auto it = _handlers.constFind(channel);
    if (it == _handlers.cend()) {
        if (onReply)
            onReply(std::nullopt);
        return;
    }
    // Copy the handler: it may replace itself while it runs.
    const Handler handler = it.value();
    handler(message, Reply(std::move(onReply)));
}
