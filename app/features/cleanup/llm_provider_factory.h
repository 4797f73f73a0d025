#pragma once

#include "chat_model.h"
#include "llm_endpoints.h"
#include "llm_provider.h"

#include <memory>
#include <optional>

// Builds the chat model of the chosen provider: OpenAI, Anthropic and Gemini with the user's API
// key, Ollama with the server root from the settings and no credentials.
class LlmProviderFactory {
public:
    explicit LlmProviderFactory(LlmEndpoints endpoints = LlmEndpoints::fromBuildSettings());

    // The provider's default model is used when no model is given.
    std::shared_ptr<ChatModel> create(const QString& apiKey, const QString& ollamaBaseUrl,
                                      const std::optional<QString>& model, LlmProvider provider) const;

    static QString defaultModel(LlmProvider provider);

private:
    LlmEndpoints _endpoints;
};
