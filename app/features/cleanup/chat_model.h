#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

struct ChatMessage {
    enum class Role { system, user };
    Role role;
    QString content;
};

// One language model of one provider: sends a conversation and yields the reply's text.
// Fails with an HttpException (no answer, an error status) or a FormatException (an answer
// of an unexpected shape).
class ChatModel {
public:
    virtual ~ChatModel() = default;
    virtual QString modelName() const = 0;
    virtual QCoro::Task<QString> invoke(QList<ChatMessage> messages) = 0;
};
