/*
 * Sends a list of chat messages to one of four providers and returns the text of the reply. Each
 * invoke() shapes the messages and credentials as its API expects, posts them through
 * postChatRequest and picks the text out of the JSON answer. OpenAI and Ollama take system
 * messages in the same list as user messages; Anthropic and Gemini take them in a separate field.
 * An answer that lacks the expected text in Anthropic's or Gemini's form raises a FormatException.
 */
#include "provider_chat_model.h"

#include "chat_request.h"
#include "llm_endpoints.h"

#include <QJsonArray>

// Keeps the order of the messages: system texts "A" and "B" give "A", a blank line, then "B".
// Without a system message the result is empty, and the callers then leave the field out.
QString ProviderChatModel::systemText(const QList<ChatMessage>& messages)
{
    QStringList parts;
    for (const ChatMessage& message : messages) {
        if (message.role == ChatMessage::Role::system)
            parts.append(message.content);
    }
    return parts.join(QStringLiteral("\n\n"));
}

namespace {

QString roleName(ChatMessage::Role role)
{
    return role == ChatMessage::Role::system ? QStringLiteral("system") : QStringLiteral("user");
}

// The messages in the OpenAI form, which Ollama shares: [{"role": …, "content": …}, …].
QJsonArray roleMessages(const QList<ChatMessage>& messages)
{
    QJsonArray array;
    for (const ChatMessage& message : messages)
        array.append(QJsonObject{{QStringLiteral("role"), roleName(message.role)},
                                 {QStringLiteral("content"), message.content}});
    return array;
}

// Drops the system messages, which the callers send separately through systemText(). With
// geminiParts the text sits in a "parts" array, as {"role": "user", "parts": [{"text": …}]};
// otherwise it is a plain "content" string.
QJsonArray userTurns(const QList<ChatMessage>& messages, bool geminiParts)
{
    QJsonArray array;
    for (const ChatMessage& message : messages) {
        if (message.role != ChatMessage::Role::user)
            continue;
        if (geminiParts)
            array.append(QJsonObject{
                {QStringLiteral("role"), QStringLiteral("user")},
                {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), message.content}}}}});
        else
            array.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                     {QStringLiteral("content"), message.content}});
    }
    return array;
}

// The text blocks of a list of parts, joined: Anthropic's "content" and Gemini's "parts".
QString joinedText(const QJsonValue& blocks, const QString& provider, const QString& where)
{
    QString text;
    // Tells an answer without text from one whose text is empty: [{"text": ""}] returns "", while
    // a missing, empty or non-array value throws.
    bool any = false;
    for (const QJsonValue& block : blocks.toArray()) {
        const QJsonValue piece = block.toObject().value(QLatin1String("text"));
        if (piece.isString()) {
            text += piece.toString();
            any = true;
        }
    }
    if (!any)
        throw FormatException(provider + QStringLiteral("'s answer has no text in ") + where);
    return text;
}

} // namespace

QCoro::Task<QString> OpenAiChatModel::invoke(QList<ChatMessage> messages)
{
    QNetworkRequest request(endpointUrl(_connection.root, QStringLiteral("/v1/chat/completions")));
    request.setRawHeader("Authorization", "Bearer " + _connection.apiKey.toUtf8());
    const QJsonObject body{{QStringLiteral("model"), _model}, {QStringLiteral("messages"), roleMessages(messages)}};
    const QJsonObject answer =
        co_await postChatRequest(*_connection.http, std::move(request), body, QStringLiteral("OpenAI"),
                                 _connection.apiKey, _connection.timeouts);
    // Follows the path choices[0].message.content, so only the first choice is used.
    co_return textAt(answer, {QStringLiteral("choices"), 0, QStringLiteral("message"), QStringLiteral("content")},
                     QStringLiteral("OpenAI"));
}

QCoro::Task<QString> AnthropicChatModel::invoke(QList<ChatMessage> messages)
{
    QNetworkRequest request(endpointUrl(_connection.root, QStringLiteral("/v1/messages")));
    request.setRawHeader("x-api-key", _connection.apiKey.toUtf8());
    // The Anthropic API requires a version header, which fixes the form of request and answer that
    // the code below relies on.
    request.setRawHeader("anthropic-version", "2023-06-01");
    request.setRawHeader("anthropic-beta",
                         "message-batches-2024-09-24,prompt-caching-2024-07-31,computer-use-2024-10-22");
    QJsonObject body{{QStringLiteral("model"), _model},
                     {QStringLiteral("max_tokens"), 1024},
                     {QStringLiteral("messages"), userTurns(messages, false)},
                     {QStringLiteral("stream"), false}};
    // Anthropic's message list has no system role; the instructions go into the top-level "system"
    // field, which is left out when there are none.
    const QString system = systemText(messages);
    if (!system.isEmpty())
        body.insert(QStringLiteral("system"), system);
    const QJsonObject answer =
        co_await postChatRequest(*_connection.http, std::move(request), body, QStringLiteral("Anthropic"),
                                 _connection.apiKey, _connection.timeouts);
    co_return joinedText(answer.value(QLatin1String("content")), QStringLiteral("Anthropic"),
                         QStringLiteral("content"));
}

QCoro::Task<QString> GeminiChatModel::invoke(QList<ChatMessage> messages)
{
    // The model name is one path segment whatever it holds.
    const QString model = QString::fromLatin1(QUrl::toPercentEncoding(_model));
    QUrl url =
        endpointUrl(_connection.root, QStringLiteral("/v1beta/models/") + model + QStringLiteral(":generateContent"));
    // The key travels in a header, never in the address (which proxies and servers log).
    QNetworkRequest request(url);
    request.setRawHeader("x-goog-api-key", _connection.apiKey.toUtf8());
    QJsonObject body{{QStringLiteral("contents"), userTurns(messages, true)}};
    const QString system = systemText(messages);
    // Gemini takes the instructions as a content object with "parts", beside "contents" and not
    // within it.
    if (!system.isEmpty())
        body.insert(QStringLiteral("systemInstruction"),
                    QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), system}}}}});
    const QJsonObject answer =
        co_await postChatRequest(*_connection.http, std::move(request), body, QStringLiteral("Gemini"),
                                 _connection.apiKey, _connection.timeouts);
    // A missing or non-array "candidates" reads as an empty array, so both cases take the branch
    // below.
    const QJsonArray candidates = answer.value(QLatin1String("candidates")).toArray();
    if (candidates.isEmpty()) {
        // A prompt that Gemini blocks comes back without candidates but with a reason. Missing
        // levels read as empty, so the lookup needs no checks, and an empty reason selects the
        // general message.
        const QString blocked =
            answer.value(QLatin1String("promptFeedback")).toObject().value(QLatin1String("blockReason")).toString();
        throw FormatException(blocked.isEmpty()
                                  ? QStringLiteral("Gemini's answer has no candidates")
                                  : QStringLiteral("Gemini declined to answer (") + blocked + QLatin1Char(')'));
    }
    // Only the first candidate is read. If it has no content or parts, the chain yields an
    // undefined value and joinedText() throws.
    co_return joinedText(
        candidates.first().toObject().value(QLatin1String("content")).toObject().value(QLatin1String("parts")),
        QStringLiteral("Gemini"), QStringLiteral("candidates[0].content.parts"));
}

QCoro::Task<QString> OllamaChatModel::invoke(QList<ChatMessage> messages)
{
    // The server root as the user typed it (no credentials travel to it).
    QNetworkRequest request(QUrl(_connection.root.toString() + QStringLiteral("/api/chat")));
    // Ollama streams its reply in pieces unless told otherwise; with streaming off, one JSON
    // object holds the whole message, which is what textAt() reads below.
    const QJsonObject body{{QStringLiteral("model"), _model},
                           {QStringLiteral("messages"), roleMessages(messages)},
                           {QStringLiteral("stream"), false}};
    // An empty key is passed because none is sent, and PlainHttp::localNetwork is given only here,
    // not for the hosted providers.
    const QJsonObject answer =
        co_await postChatRequest(*_connection.http, std::move(request), body, QStringLiteral("Ollama"), QString(),
                                 _connection.timeouts, PlainHttp::localNetwork);
    co_return textAt(answer, {QStringLiteral("message"), QStringLiteral("content")}, QStringLiteral("Ollama"));
}
