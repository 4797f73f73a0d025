#pragma once

#include <QString>

// The fixed instructions given to the chat model as its system message.
namespace system_prompts {
QString cleanup();
QString promptRefinement();
} // namespace system_prompts
