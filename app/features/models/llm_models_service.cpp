/*
 * Asks a language-model provider which models it offers and returns their names.
 * fetchAvailableModels() hands over to one coroutine per provider, which builds the request, sends
 * it through fetch() and picks the names out of the JSON answer with stringsOf(). A failed request
 * or an answer of another shape does not surface as an exception: it gives an empty list or, for
 * Anthropic, usually a fixed list.
 */
#include "llm_models_service.h"

#include "core/foundation/dev_log.h"
#include "core/network/transport_rule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// The string member of every element of an array member of a 200 answer's JSON object; none
// when the answer is not that shape (an element without the member, say).
std::optional<QStringList> stringsOf(const HttpResponse& response, QLatin1StringView array, QLatin1StringView member)
{
    // Malformed JSON gives a null document, so the isObject() test covers parse errors too.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue items = document.object().value(array);
    if (!items.isArray())
        return std::nullopt;
    QStringList result;
    // One bad element rejects the whole answer: for "id", [{"id":"a"},{"x":1}] gives no result,
    // not just "a". An element that is no object turns into an empty one and fails the same test.
    // An empty array is valid and gives an empty list, a difference _anthropic() depends on.
    for (const QJsonValue& item : items.toArray()) {
        const QJsonValue value = item.toObject().value(member);
        if (!value.isString())
            return std::nullopt;
        result.append(value.toString());
    }
    return result;
}

// Plain text order, reversed, so digits are not compared as numbers: "gpt-4o" comes before
// "gpt-4", and "gpt-4" before "gpt-10".
QStringList sortedDescending(QStringList names)
{
    std::sort(names.begin(), names.end(), std::greater<QString>());
    return names;
}

// Empty when no answer was obtained; an answer with any status is passed on for the caller to
// judge. The client is taken by reference and must outlive the coroutine, while the other
// arguments are copied into its frame.
QCoro::Task<std::optional<HttpResponse>> fetch(HttpClient& http, QNetworkRequest request, HttpTimeouts timeouts,
                                               QString provider, PlainHttp plainHttp = PlainHttp::loopbackOnly)
{
    // Checked before sending, so a refused request, along with any key in its headers, is never
    // passed to the client.
    if (const std::optional<QString> refusal =
            transportRefusal(request.url(), plainHttp, provider + QStringLiteral("'s address"))) {
        devlog::write(QStringLiteral("[LlmModelsService] ") + provider + QStringLiteral(" model list unavailable: ")
                      + *refusal);
        co_return std::nullopt;
    }
    try {
        // The co_await has to stand inside the try block, because a failure of the request is
        // thrown when the coroutine resumes here.
        co_return co_await http.send("GET", std::move(request), QByteArray(), timeouts);
    } catch (...) {
        devlog::write(QStringLiteral("[LlmModelsService] ") + provider + QStringLiteral(" model list unavailable: ")
                      + describeError(std::current_exception()).text);
        co_return std::nullopt;
    }
}

} // namespace

LlmModelsService::LlmModelsService(std::shared_ptr<HttpClient> http, LlmEndpoints endpoints)
    : _http(std::move(http)), _endpoints(std::move(endpoints))
{
}

// Returned in this order, without the sorting that fetched names get.
QStringList LlmModelsService::anthropicFallbackModels()
{
    return {QStringLiteral("claude-3-5-sonnet-20241022"), QStringLiteral("claude-3-5-haiku-20241022"),
            QStringLiteral("claude-3-opus-20240229"), QStringLiteral("claude-3-sonnet-20240229"),
            QStringLiteral("claude-3-haiku-20240307")};
}

QCoro::Task<QStringList> LlmModelsService::fetchAvailableModels(QString apiKey, QString ollamaBaseUrl,
                                                                LlmProvider provider)
{
    // Ollama uses only the base address, the others only the key. Without a default label the
    // compiler can warn about an unhandled enumerator; the return after the switch covers values
    // outside the enumeration.
    switch (provider) {
    case LlmProvider::openAi: co_return co_await _openAi(std::move(apiKey));
    case LlmProvider::anthropic: co_return co_await _anthropic(std::move(apiKey));
    case LlmProvider::google: co_return co_await _gemini(std::move(apiKey));
    case LlmProvider::ollama: co_return co_await _ollama(std::move(ollamaBaseUrl));
    }
    co_return QStringList();
}

QCoro::Task<QStringList> LlmModelsService::_openAi(QString apiKey)
{
    if (apiKey.isEmpty())
        co_return QStringList();
    QNetworkRequest request(endpointUrl(_endpoints.openAi, QStringLiteral("/v1/models")));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    const std::optional<HttpResponse> response =
        co_await fetch(*_http, std::move(request), _endpoints.timeouts, QStringLiteral("OpenAI"));
    if (!response || response->status != 200)
        co_return QStringList();
    QStringList names =
        stringsOf(*response, QLatin1StringView("data"), QLatin1StringView("id")).value_or(QStringList());
    // Keeps only names with these prefixes, compared case-sensitively: "gpt-4o" and "o1-mini"
    // stay, "whisper-1" goes.
    names.removeIf([](const QString& id) {
        return !id.startsWith(QLatin1String("gpt-")) && !id.startsWith(QLatin1String("o1"))
               && !id.startsWith(QLatin1String("o3"));
    });
    co_return sortedDescending(std::move(names));
}

QCoro::Task<QStringList> LlmModelsService::_anthropic(QString apiKey)
{
    if (apiKey.isEmpty())
        co_return QStringList();
    QNetworkRequest request(endpointUrl(_endpoints.anthropic, QStringLiteral("/v1/models")));
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    // The API expects this version header next to the key.
    request.setRawHeader("anthropic-version", "2023-06-01");
    const std::optional<HttpResponse> response =
        co_await fetch(*_http, std::move(request), _endpoints.timeouts, QStringLiteral("Anthropic"));
    // The order of the tests decides the result. No answer, or a status outside 200 to 299 such as
    // 401, gives the fixed list; another success status such as 204 gives an empty list. A 200
    // gives the fixed list only if its body has the wrong shape, so a valid but empty "data" array
    // stays empty.
    if (!response || response->status < 200 || response->status > 299)
        co_return anthropicFallbackModels();
    if (response->status != 200)
        co_return QStringList();
    const std::optional<QStringList> names = stringsOf(*response, QLatin1StringView("data"), QLatin1StringView("id"));
    if (!names)
        co_return anthropicFallbackModels();
    co_return sortedDescending(*names);
}

QCoro::Task<QStringList> LlmModelsService::_gemini(QString apiKey)
{
    if (apiKey.isEmpty())
        co_return QStringList();
    QUrl url = endpointUrl(_endpoints.gemini, QStringLiteral("/v1beta/models"));
    // The key travels in a header, never in the address (which proxies and servers log).
    QNetworkRequest request(url);
    request.setRawHeader("x-goog-api-key", apiKey.toUtf8());
    const std::optional<HttpResponse> response =
        co_await fetch(*_http, std::move(request), _endpoints.timeouts, QStringLiteral("Gemini"));
    if (!response || response->status != 200)
        co_return QStringList();
    QStringList names;
    for (QString name :
         stringsOf(*response, QLatin1StringView("models"), QLatin1StringView("name")).value_or(QStringList())) {
        if (!name.contains(QLatin1String("gemini")))
            continue;
        // The 7 is the length of "models/": "models/gemini-pro" becomes "gemini-pro", and a name
        // without the prefix is kept whole. The loop variable is a copy, so it can be edited here.
        const qsizetype prefix = name.indexOf(QLatin1String("models/"));
        if (prefix >= 0)
            name.remove(prefix, 7);
        names.append(name);
    }
    co_return sortedDescending(std::move(names));
}

// Needs no key, and the address comes from the caller; _endpoints supplies only the timeouts. A
// blank address ends in an empty list without a request. The call passes PlainHttp::localNetwork
// in place of fetch()'s default, so the address check applies a different rule here.
QCoro::Task<QStringList> LlmModelsService::_ollama(QString baseUrl)
{
    const QString root = baseUrl.trimmed();
    if (root.isEmpty())
        co_return QStringList();
    // The address as typed: a trailing "/" gives a double slash.
    const std::optional<HttpResponse> response =
        co_await fetch(*_http, QNetworkRequest(QUrl(root + QStringLiteral("/api/tags"))), _endpoints.timeouts,
                       QStringLiteral("Ollama"), PlainHttp::localNetwork);
    if (!response || response->status != 200)
        co_return QStringList();
    QStringList names =
        stringsOf(*response, QLatin1StringView("models"), QLatin1StringView("name")).value_or(QStringList());
    // Ascending, unlike the fetched lists of the other providers.
    std::sort(names.begin(), names.end());
    co_return names;
}
