#pragma once

#include "prompt_refinement_service.h"

// The pass-through used where no chat model refines (the gateway mode).
class NoopPromptRefinementService final : public PromptRefinementService {
public:
    QCoro::Task<QString> refineToPrompt(QString text) override { co_return text; }
};
