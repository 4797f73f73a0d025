/*
 * Supplies the API roots of the hosted providers and joins request paths to a root.
 */
#include "llm_endpoints.h"

#include "core/config/env.h"

LlmEndpoints LlmEndpoints::fromBuildSettings()
{
    LlmEndpoints endpoints;
    endpoints.openAi = QUrl(QString::fromUtf8(env::openAiApiBaseUrl));
    endpoints.anthropic = QUrl(QString::fromUtf8(env::anthropicApiBaseUrl));
    endpoints.gemini = QUrl(QString::fromUtf8(env::geminiApiBaseUrl));
    return endpoints;
}

QUrl endpointUrl(const QUrl& root, const QString& path)
{
    QString text = root.toString(QUrl::FullyEncoded);
    // The path brings its own leading slash: "/proxy//" and "/v1/messages" join as
    // "/proxy/v1/messages".
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text + path, QUrl::StrictMode);
}
