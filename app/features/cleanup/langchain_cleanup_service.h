#pragma once

#include "chat_model.h"
#include "cleanup_service.h"

#include <memory>

// Clean-up by the user's chosen chat model with the fixed clean-up instructions.
class LangChainCleanupService final : public CleanupService {
public:
    explicit LangChainCleanupService(std::shared_ptr<ChatModel> model) : _model(std::move(model)) {}

    // A blank text yields "" without a request. The reply comes back trimmed; an empty reply
    // counts as a failure, so that the caller keeps the text it has.
    QCoro::Task<QString> cleanup(QString text) override;

private:
    std::shared_ptr<ChatModel> _model;
};
