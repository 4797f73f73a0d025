/*
 * Turns the chosen provider, key and model name into a ready chat model. The connection is filled
 * with what the providers share, then gets the root of the chosen one and is moved into the model,
 * so each model has an HTTP client of its own.
 */
#include "llm_provider_factory.h"

#include "provider_chat_model.h"

LlmProviderFactory::LlmProviderFactory(LlmEndpoints endpoints) : _endpoints(std::move(endpoints)) {}

QString LlmProviderFactory::defaultModel(LlmProvider provider)
{
    switch (provider) {
    case LlmProvider::openAi: return QStringLiteral("gpt-4o-mini");
    case LlmProvider::anthropic: return QStringLiteral("claude-3-5-haiku-latest");
    case LlmProvider::google: return QStringLiteral("gemini-2.0-flash");
    case LlmProvider::ollama: return QStringLiteral("llama3");
    }
    return {};
}

std::shared_ptr<ChatModel> LlmProviderFactory::create(const QString& apiKey, const QString& ollamaBaseUrl,
                                                      const std::optional<QString>& model, LlmProvider provider) const
{
    // Only an absent model selects the default; an empty string that is present is used as given.
    const QString name = model.has_value() ? *model : defaultModel(provider);
    ProviderConnection connection{std::make_shared<HttpClient>(), QUrl(), apiKey, _endpoints.timeouts};
    switch (provider) {
    case LlmProvider::openAi:
        connection.root = _endpoints.openAi;
        return std::make_shared<OpenAiChatModel>(std::move(connection), name);
    case LlmProvider::anthropic:
        connection.root = _endpoints.anthropic;
        return std::make_shared<AnthropicChatModel>(std::move(connection), name);
    case LlmProvider::google:
        connection.root = _endpoints.gemini;
        return std::make_shared<GeminiChatModel>(std::move(connection), name);
    case LlmProvider::ollama:
        connection.root = QUrl(ollamaBaseUrl.trimmed());
        // The key given by the caller is dropped, so it cannot reach the user's own server.
        connection.apiKey.clear();
        return std::make_shared<OllamaChatModel>(std::move(connection), name);
    }
    // Reached only by a value outside the enum.
    return nullptr;
}
