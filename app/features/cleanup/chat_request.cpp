#include "chat_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace {

constexpr qsizetype kMaxErrorText = 300;

// The provider's explanation of a refusal: {"error": {"message": …}} (OpenAI, Anthropic,
// Gemini), {"error": "…"} (Ollama), or the start of the body as it came.
QString errorText(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    QString text;
    if (document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        if (error.isString())
            text = error.toString();
        else if (error.isObject())
            text = error.toObject().value(QLatin1String("message")).toString();
    }
    if (text.isEmpty())
        text = QString::fromUtf8(body).simplified();
    if (text.size() > kMaxErrorText)
        text = text.left(kMaxErrorText) + QStringLiteral("…");
    return text;
}

} // namespace

QCoro::Task<QJsonObject> postChatRequest(HttpClient& http, QNetworkRequest request, QJsonObject body,
                                         QString providerName, QString credential, HttpTimeouts timeouts,
                                         PlainHttp plainHttp)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QUrl url = request.url();
    if (const std::optional<QString> refusal =
            transportRefusal(url, plainHttp, providerName + QStringLiteral("'s address")))
        throw HttpException(*refusal, url);
    const HttpResponse response =
        co_await http.send("POST", std::move(request), QJsonDocument(body).toJson(QJsonDocument::Compact), timeouts);
    if (response.status != 200) {
        QString message = providerName + QStringLiteral(" answered HTTP ") + QString::number(response.status);
        QString explanation = errorText(response.body);
        if (!credential.isEmpty())
            explanation.replace(credential, QStringLiteral("[redacted]"));
        if (!explanation.isEmpty())
            message += QStringLiteral(": ") + explanation;
        throw HttpException(message, url);
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (!document.isObject())
        throw FormatException(providerName + QStringLiteral(" answered with something other than a JSON object"));
    co_return document.object();
}

QString textAt(const QJsonValue& root, const QList<QVariant>& path, const QString& providerName)
{
    QJsonValue value = root;
    QString walked;
    for (const QVariant& step : path) {
        if (step.typeId() == QMetaType::Int) {
            walked += QLatin1Char('[') + QString::number(step.toInt()) + QLatin1Char(']');
            value = value.isArray() ? value.toArray().at(step.toInt()) : QJsonValue(QJsonValue::Undefined);
        } else {
            walked += (walked.isEmpty() ? QString() : QStringLiteral(".")) + step.toString();
            value = value.isObject() ? value.toObject().value(step.toString()) : QJsonValue(QJsonValue::Undefined);
        }
        if (value.isUndefined() || value.isNull())
            break;
    }
    if (!value.isString())
        throw FormatException(providerName + QStringLiteral("'s answer has no text at ") + walked);
    return value.toString();
}
