#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// In-process messenger between the application library and the host: encoded messages go to
// the handler registered under a channel name and come back as one reply. A channel without a
// handler, and a handler that drops its reply without answering, give the empty reply
// (nullopt), which callers read as "not implemented".
class BinaryMessenger {
public:
    using ReplyCallback = std::function<void(std::optional<QByteArray> reply)>;

    // A one-shot reply. Copies share it; only the first answer is delivered.
    class Reply {
    public:
        explicit Reply(ReplyCallback callback);
        void send(std::optional<QByteArray> reply) const;

    private:
        struct State;
        std::shared_ptr<State> _state;
    };

    using Handler = std::function<void(const QByteArray& message, const Reply& reply)>;

    // Installs the handler of a channel, replacing any earlier one; an empty handler removes it.
    void setMessageHandler(const QString& channel, Handler handler);

    // Delivers a message on the caller's thread. The reply may come at once or later.
    void send(const QString& channel, const QByteArray& message, ReplyCallback onReply) const;

private:
    QHash<QString, Handler> _handlers;
};
