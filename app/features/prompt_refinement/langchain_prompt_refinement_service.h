#pragma once

#include "features/cleanup/chat_model.h"
#include "prompt_refinement_service.h"

#include <memory>

// Rewrites dictated text into a prompt for an AI assistant with the user's chosen chat model.
class LangChainPromptRefinementService final : public PromptRefinementService {
public:
    explicit LangChainPromptRefinementService(std::shared_ptr<ChatModel> model) : _model(std::move(model)) {}

    // A blank text yields "" without a request; an empty reply counts as a failure.
    QCoro::Task<QString> refineToPrompt(QString text) override;

private:
    std::shared_ptr<ChatModel> _model;
};
