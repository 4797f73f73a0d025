/*
 * Cleans a transcript through the hosted gateway in two steps: it finds an access token that the
 * backend accepts, then posts the text with that token and takes the cleaned text out of the JSON
 * answer. Small helpers turn whatever the gateway sent into a bounded explanation for the error
 * message. Failures are thrown where they are found and meet in one handler, which turns those of
 * another type into a CleanupException. The coroutines use the client and the timeouts after they
 * resume, so the service must outlive a call in progress.
 */
#include "gateway_ai_service.h"

#include "core/backend/supabase_client.h"
#include "core/foundation/app_exceptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kSignInRequired = QStringLiteral("Sign in required for Gateway mode.");
const QString kInvalidToken = QStringLiteral("Invalid session token. Please sign out and sign in again.");

// Checks the shape only: "a.b.c" splits into three pieces and passes, "a.b" into two and fails.
// Whether the backend accepts the token is a separate question, answered by _isValidAccessToken.
bool looksLikeJwt(const QString& token)
{
    return token.split(QLatin1Char('.')).size() >= 3;
}

QString kindName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::Bool: return QStringLiteral("boolean");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Object: return QStringLiteral("object");
    // Undefined leaves the switch and gets its name from the return below it.
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("undefined");
}

// Gives a decoded body back as text for an error message: objects and arrays as compact JSON, a
// string without quotes.
QString textOf(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    // A QJsonDocument holds only an object or an array at its top, so a number, boolean or null is
    // written inside an array and the brackets are cut off: 42 becomes "[42]", then "42]", then
    // "42".
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A failure's explanation goes to messages and the log: the start of it is enough, and a body
// that echoes the dictation must not land there whole.
QString limited(const QString& explanation)
{
    constexpr qsizetype kMaxExplanation = 300;
    // The ellipsis comes on top of the limit: 1000 characters become 300 plus one, while exactly
    // 300 stay as they are.
    return explanation.size() <= kMaxExplanation ? explanation
                                                 : explanation.left(kMaxExplanation) + QStringLiteral("…");
}

} // namespace

GatewayAiService::GatewayAiService(std::shared_ptr<SupabaseClient> client, HttpTimeouts timeouts)
    : _client(std::move(client)), _timeouts(timeouts)
{
}

QJsonValue GatewayAiService::_decodeJsonBody(const QByteArray& body)
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return QJsonObject();
    // Wrapped in an array so that any JSON value (not only objects and arrays) parses.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    // The size test catches bodies that parse only because of the added brackets: "1,2" becomes
    // [1,2] with two elements and ends up under "raw", while "null" becomes [null] and yields a
    // JSON null.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonObject{{QStringLiteral("raw"), QString::fromUtf8(trimmed)}};
    return document.array().first();
}

QCoro::Task<bool> GatewayAiService::_isValidAccessToken(QString token)
{
    // A check that cannot be made (no network, the service failing) fails the call as such.
    co_return (co_await _client->getUser(token)).has_value();
}

QCoro::Task<QString> GatewayAiService::_resolveAccessToken()
{
    std::optional<AuthSession> session = _client->currentSession();
    // Without a session in memory a refresh is the only way to get one; if that fails too, the
    // user has to sign in.
    if (!session) {
        try {
            session = co_await _client->refreshSession();
        } catch (...) {
            throw CleanupException(kSignInRequired);
        }
    }
    if (!session || session->accessToken.isEmpty())
        throw CleanupException(kSignInRequired);
    // A failed or empty renewal is not final here: the old token stays in place and the backend's
    // check below decides about it.
    if (session->isExpired(QDateTime::currentSecsSinceEpoch())) {
        try {
            const AuthSession refreshed = co_await _client->refreshSession();
            if (!refreshed.accessToken.isEmpty())
                session = refreshed;
        } catch (...) {
        }
    }
    const QString token = session->accessToken.trimmed();
    if (!looksLikeJwt(token))
        throw CleanupException(kInvalidToken);
    // This check stands outside any try block of this method, so a network failure reaches
    // cleanup() as itself and is not reported as an invalid token.
    if (co_await _isValidAccessToken(token))
        co_return token;

    // Once more with a renewed session.
    QString renewed;
    try {
        const AuthSession refreshed = co_await _client->refreshSession();
        renewed = refreshed.accessToken.trimmed();
    } catch (...) {
        throw CleanupException(kInvalidToken);
    }
    // The renewed token passes the same shape and backend checks as the first one. There is no
    // loop, so a second refusal ends the call.
    if (!renewed.isEmpty() && looksLikeJwt(renewed) && co_await _isValidAccessToken(renewed))
        co_return renewed;
    throw CleanupException(kInvalidToken);
}

QCoro::Task<QJsonValue> GatewayAiService::_invokeGateway(QString token, QString text)
{
    // A client for this call only; its connections close when the call ends.
    HttpClient http;
    QNetworkRequest request(
        QUrl(_client->baseUrl().toString(QUrl::FullyEncoded) + QStringLiteral("/functions/v1/ai-gateway")));
    request.setRawHeader("authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("apikey", _client->anonKey().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    QJsonObject body;
    body.insert(QStringLiteral("text"), text);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await http.send("POST", std::move(request), payload, _timeouts);
    const QJsonValue decoded = _decodeJsonBody(response.body);
    // The body is decoded before the status is looked at, because error answers carry their
    // explanation there. A 401 gets its own wording, apart from other failures.
    if (response.status == 401)
        throw CleanupException(QStringLiteral("Gateway authorization failed (401): ") + limited(textOf(decoded)));
    if (response.status != 200)
        throw CleanupException(QStringLiteral("Gateway request failed (") + QString::number(response.status)
                               + QStringLiteral("): ") + limited(textOf(decoded)));
    // Guarantees an object to cleanup(), which calls toObject() on the value; on another kind that
    // call would quietly give an empty object.
    if (!decoded.isObject())
        throw CleanupException(QStringLiteral("Invalid gateway response payload: ") + kindName(decoded));
    co_return decoded;
}

QCoro::Task<QString> GatewayAiService::cleanup(QString text)
{
    // Blank text ends here, before a token is resolved or a request is sent.
    if (text.trimmed().isEmpty())
        co_return QString();
    QString cleaned;
    try {
        const QString token = co_await _resolveAccessToken();
        const QJsonObject answer = (co_await _invokeGateway(token, text)).toObject();
        // A missing key reads as undefined. An empty 200 body, decoded to {}, therefore ends as
        // "Empty result", and so does a body kept under "raw".
        const QJsonValue result = answer.value(QLatin1String("result"));
        // A result of only white space would paste nothing: it counts as empty.
        if (result.isUndefined() || result.isNull() || (result.isString() && result.toString().trimmed().isEmpty()))
            throw CleanupException(QStringLiteral("Empty result from AI gateway"));
        // This exception is caught below and wrapped: a result of 42 is reported as "the result is
        // a number, not text" behind the gateway prefix.
        if (!result.isString())
            throw FormatException(QStringLiteral("the result is a ") + kindName(result) + QStringLiteral(", not text"));
        cleaned = result.toString().trimmed();
    } catch (const CleanupException&) {
        // Passed on unchanged, so a message already meant for the user does not get the general
        // prefix below.
        throw;
    } catch (...) {
        throw CleanupException(QStringLiteral("AI gateway call failed: ")
                               + describeError(std::current_exception()).text);
    }
    co_return cleaned;
}
