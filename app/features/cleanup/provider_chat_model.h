#pragma once

#include "chat_model.h"
#include "core/network/http_client.h"

#include <QUrl>

#include <memory>

// What every provider's chat model is made of: the HTTP client, the API's root (or the
// Ollama server's), the credential (empty for Ollama) and the model name.
struct ProviderConnection {
    std::shared_ptr<HttpClient> http;
    QUrl root;
    QString apiKey;
    HttpTimeouts timeouts;
};

class ProviderChatModel : public ChatModel {
public:
    ProviderChatModel(ProviderConnection connection, QString model)
        : _connection(std::move(connection)), _model(std::move(model))
    {
    }

    QString modelName() const override { return _model; }

protected:
    // The system messages joined by blank lines, and the user messages in order.
    static QString systemText(const QList<ChatMessage>& messages);

    ProviderConnection _connection;
    QString _model;
};

class OpenAiChatModel final : public ProviderChatModel {
public:
    using ProviderChatModel::ProviderChatModel;
    QCoro::Task<QString> invoke(QList<ChatMessage> messages) override;
};

class AnthropicChatModel final : public ProviderChatModel {
public:
    using ProviderChatModel::ProviderChatModel;
    QCoro::Task<QString> invoke(QList<ChatMessage> messages) override;
};

class GeminiChatModel final : public ProviderChatModel {
public:
    using ProviderChatModel::ProviderChatModel;
    QCoro::Task<QString> invoke(QList<ChatMessage> messages) override;
};

class OllamaChatModel final : public ProviderChatModel {
public:
    using ProviderChatModel::ProviderChatModel;
    QCoro::Task<QString> invoke(QList<ChatMessage> messages) override;
};
