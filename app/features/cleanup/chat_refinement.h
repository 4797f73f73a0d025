#pragma once

#include "chat_model.h"
#include "core/foundation/app_exceptions.h"

#include <memory>

QString emptyReplyMessage(const QString& failurePrefix, const QString& modelName);

// The one exchange both text steps make: the instructions as the system message, the dictated
// text (untrimmed) as the user message, the reply trimmed. A blank text makes no request.
// Failures end as the step's own exception kind: its own kind passes unchanged, any other
// error becomes the prefix followed by that error's text form.
template <typename StepException>
QCoro::Task<QString> refineWithChatModel(std::shared_ptr<ChatModel> model, QString instructions, QString text,
                                         QString failurePrefix)
{
    if (text.trimmed().isEmpty())
        co_return QString();
    QList<ChatMessage> messages;
    messages.append(ChatMessage{ChatMessage::Role::system, instructions});
    messages.append(ChatMessage{ChatMessage::Role::user, text});
    QString reply;
    try {
        reply = co_await model->invoke(std::move(messages));
    } catch (const StepException&) {
        throw;
    } catch (...) {
        throw StepException(failurePrefix + describeError(std::current_exception()).text);
    }
    reply = reply.trimmed();
    if (reply.isEmpty())
        throw StepException(emptyReplyMessage(failurePrefix, model->modelName()));
    co_return reply;
}
