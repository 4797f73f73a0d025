/*
 * Translates the AI mode and the chat provider to and from their stored names, and gives providers
 * a display name. Reading a name searches the values with the writing function, so each spelling
 * stands in one place only.
 */
#include "llm_provider.h"

QString aiModeName(AiMode mode)
{
    return mode == AiMode::gateway ? QStringLiteral("gateway") : QStringLiteral("direct");
}

std::optional<AiMode> aiModeFromName(const QString& name)
{
    // An unknown name, or "Gateway" with a capital, matches nothing and gives nullopt.
    for (AiMode mode : {AiMode::direct, AiMode::gateway})
        if (aiModeName(mode) == name)
            return mode;
    return std::nullopt;
}

QString llmProviderName(LlmProvider provider)
{
    switch (provider) {
    case LlmProvider::openAi: return QStringLiteral("openAi");
    case LlmProvider::anthropic: return QStringLiteral("anthropic");
    case LlmProvider::google: return QStringLiteral("google");
    case LlmProvider::ollama: return QStringLiteral("ollama");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("openAi");
}

QString llmProviderDisplayName(LlmProvider provider)
{
    switch (provider) {
    case LlmProvider::openAi: return QStringLiteral("OpenAI");
    case LlmProvider::anthropic: return QStringLiteral("Anthropic");
    case LlmProvider::google: return QStringLiteral("Google");
    case LlmProvider::ollama: return QStringLiteral("Ollama");
    }
    return QStringLiteral("OpenAI");
}

std::optional<LlmProvider> llmProviderFromName(const QString& name)
{
    // A new provider must be added to this list too, or its stored name cannot be read back.
    for (LlmProvider provider : {LlmProvider::openAi, LlmProvider::anthropic, LlmProvider::google, LlmProvider::ollama})
        if (llmProviderName(provider) == name)
            return provider;
    return std::nullopt;
}
