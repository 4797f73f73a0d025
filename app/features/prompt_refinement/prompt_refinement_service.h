#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Rewrites dictated text into a well-structured prompt for an AI assistant.
// Fails with a PromptRefinementException.
class PromptRefinementService {
public:
    virtual ~PromptRefinementService() = default;
    virtual QCoro::Task<QString> refineToPrompt(QString text) = 0;
};
