/*
 * Passes the text and the prompt-refinement system prompt to the shared chat call, with this
 * feature's own exception type and failure message.
 */
#include "langchain_prompt_refinement_service.h"

#include "features/cleanup/chat_refinement.h"
#include "features/cleanup/system_prompts.h"

QCoro::Task<QString> LangChainPromptRefinementService::refineToPrompt(QString text)
{
    co_return co_await refineWithChatModel<PromptRefinementException>(
        _model, system_prompts::promptRefinement(), std::move(text), QStringLiteral("Prompt refinement failed: "));
}
