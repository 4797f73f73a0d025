/*
 * Carries method calls over a BinaryMessenger in both directions. invokeMethod encodes a call,
 * suspends in ReplyAwaiter until the reply is there and turns the envelope into a MethodReply; the
 * handler side decodes the call and answers through MethodResult. The channel holds a plain
 * pointer to the messenger, which must outlive it and its pending sends.
 */
#include "method_channel.h"

#include <coroutine>

namespace {

MethodReply errorReply(const QString& code, const QString& message)
{
    MethodReply reply;
    reply.kind = MethodReply::Kind::Error;
    reply.code = code;
    reply.message = message;
    return reply;
}

// Awaits the one reply of a message; the reply may arrive before the caller suspends.
class ReplyAwaiter {
public:
    ReplyAwaiter(const BinaryMessenger* messenger, QString channel, QByteArray message)
        : _messenger(messenger), _channel(std::move(channel)), _message(std::move(message)),
          _state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        _state->handle = handle;
        // The callback owns a share of the state because resuming the coroutine can destroy the
        // awaiter while the callback is still running.
        _messenger->send(_channel, _message, [state = _state](std::optional<QByteArray> reply) {
            state->reply = std::move(reply);
            state->done = true;
            // A reply that arrives inside send() is only stored, as suspended is still false;
            // await_suspend then returns false and the coroutine carries on. A later reply resumes
            // it here. The flags are plain bools, so the reply has to come on the thread that sent
            // the message.
            if (state->suspended)
                state->handle.resume();
        });
        if (_state->done)
            return false;
        _state->suspended = true;
        return true;
    }

    std::optional<QByteArray> await_resume() { return std::move(_state->reply); }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::optional<QByteArray> reply;
        bool done = false;
        bool suspended = false;
    };

    const BinaryMessenger* _messenger;
    QString _channel;
    QByteArray _message;
    std::shared_ptr<State> _state;
};

} // namespace

void MethodResult::success(const QVariant& result) const
{
    auto envelope = standard_codec::encodeSuccessEnvelope(result);
    if (!envelope) {
        // The caller still gets an answer: this error consists of texts, which can be encoded.
        error(QStringLiteral("encoding_failed"), QStringLiteral("The result cannot be encoded"));
        return;
    }
    _reply.send(std::move(envelope));
}

void MethodResult::error(const QString& code, const QString& message, const QVariant& details) const
{
    auto envelope = standard_codec::encodeErrorEnvelope(code, message, details);
    // Only the details can be of a type that does not encode, so dropping them leaves an envelope
    // that does.
    if (!envelope)
        envelope = standard_codec::encodeErrorEnvelope(code, message, QVariant());
    _reply.send(std::move(envelope));
}

void MethodResult::notImplemented() const
{
    _reply.send(std::nullopt);
}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger) : _name(std::move(name)), _messenger(messenger)
{
}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    // Has to be caught here: the lambda below is never empty, so wrapping an empty handler would
    // register it instead of removing the old one.
    if (!handler) {
        _messenger->setMessageHandler(_name, {});
        return;
    }
    _messenger->setMessageHandler(
        _name, [handler = std::move(handler)](const QByteArray& message, const BinaryMessenger::Reply& reply) {
            MethodResult result(reply);
            auto call = standard_codec::decodeMethodCall(message);
            if (!call) {
                result.error(QStringLiteral("bad_message"), QStringLiteral("The method call cannot be decoded"));
                return;
            }
            handler(*call, result);
        });
}

QCoro::Task<MethodReply> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    auto message = standard_codec::encodeMethodCall({method, arguments});
    if (!message)
        co_return errorReply(QStringLiteral("encoding_failed"), QStringLiteral("The arguments cannot be encoded"));

    const std::optional<QByteArray> raw = co_await ReplyAwaiter(_messenger, _name, *message);
    // No reply and an empty one both end as the default MethodReply, whose kind is NotImplemented.
    if (!raw || raw->isEmpty())
        co_return MethodReply{};

    auto envelope = standard_codec::decodeEnvelope(*raw);
    if (!envelope)
        co_return errorReply(QStringLiteral("bad_reply"), QStringLiteral("The reply cannot be decoded"));

    MethodReply reply;
    if (envelope->isError) {
        reply.kind = MethodReply::Kind::Error;
        reply.code = envelope->code;
        reply.message = envelope->message;
        reply.details = envelope->details;
    } else {
        reply.kind = MethodReply::Kind::Success;
        reply.result = envelope->result;
    }
    co_return reply;
}
