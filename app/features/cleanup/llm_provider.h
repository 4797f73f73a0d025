#pragma once

#include <QString>

#include <optional>

// Who polishes transcripts: the user's own provider ("direct") or the hosted gateway.
enum class AiMode { direct, gateway };

// The chat providers of the direct mode.
enum class LlmProvider { openAi, anthropic, google, ollama };

// Value names as stored ("direct", "openAi" …); reading is exact and case-sensitive.
QString aiModeName(AiMode mode);
std::optional<AiMode> aiModeFromName(const QString& name);
QString llmProviderName(LlmProvider provider);
std::optional<LlmProvider> llmProviderFromName(const QString& name);
// The provider as the user knows it ("OpenAI", "Anthropic", "Google", "Ollama").
QString llmProviderDisplayName(LlmProvider provider);
