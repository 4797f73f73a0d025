#pragma once

#include "core/network/http_client.h"
#include "features/cleanup/llm_endpoints.h"
#include "features/cleanup/llm_provider.h"

#include <QStringList>

#include <memory>

// Suggestions for the clean-up model field: the model identifiers the chosen provider offers.
// Never fails: any problem yields an empty list, except for Anthropic, which then offers a
// fixed list of its well-known models.
class LlmModelsService {
public:
    explicit LlmModelsService(std::shared_ptr<HttpClient> http,
                              LlmEndpoints endpoints = LlmEndpoints::fromBuildSettings());

    QCoro::Task<QStringList> fetchAvailableModels(QString apiKey, QString ollamaBaseUrl, LlmProvider provider);

    static QStringList anthropicFallbackModels();

private:
    QCoro::Task<QStringList> _openAi(QString apiKey);
    QCoro::Task<QStringList> _anthropic(QString apiKey);
    QCoro::Task<QStringList> _gemini(QString apiKey);
    QCoro::Task<QStringList> _ollama(QString baseUrl);

    std::shared_ptr<HttpClient> _http;
    LlmEndpoints _endpoints;
};
