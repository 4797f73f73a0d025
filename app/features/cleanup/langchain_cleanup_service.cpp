/*
 * Cleans text with the chat model by handing both to the shared refinement coroutine, with
 * CleanupException as the error type.
 */
#include "langchain_cleanup_service.h"

#include "chat_refinement.h"
#include "core/foundation/app_exceptions.h"
#include "system_prompts.h"

QCoro::Task<QString> LangChainCleanupService::cleanup(QString text)
{
    co_return co_await refineWithChatModel<CleanupException>(_model, system_prompts::cleanup(), std::move(text),
                                                             QStringLiteral("Cleanup failed: "));
}
