/*
 * Reads the backend's HTTP answers for the client: the text to show for a refusal, and whether a
 * failed refresh ends the sign-in. Both parse the body themselves and accept one that is not JSON.
 */
#include "supabase_answers.h"

#include "core/foundation/dev_log.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace supabase_answers {

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString refusalText(const HttpResponse& response)
{
    // A body that is not a JSON object parses to an empty one, so the loop finds nothing and the
    // status text is returned.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    static const char* const members[] = {"msg", "error_description", "message", "error"};
    for (const char* member : members) {
        const QJsonValue value = body.value(QLatin1String(member));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return QStringLiteral("The account service answered HTTP ") + QString::number(response.status);
}

bool refusesTheRefreshToken(const HttpResponse& response)
{
    // Other statuses, such as 429 or 503, never end the sign-in, whatever their body says.
    if (response.status != 400 && response.status != 401)
        return false;
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    if (body.value(QLatin1String("error")).toString() == QLatin1String("invalid_grant"))
        return true;
    static const QStringList deadTokenCodes{
        QStringLiteral("refresh_token_not_found"), QStringLiteral("refresh_token_already_used"),
        QStringLiteral("session_not_found"),       QStringLiteral("session_expired"),
        QStringLiteral("user_not_found"),          QStringLiteral("user_banned")};
    // A missing "error_code" reads as an empty string, which is not in the list, so the session is
    // kept.
    return deadTokenCodes.contains(body.value(QLatin1String("error_code")).toString());
}

void registerTokens(const AuthSession& session)
{
    devlog::registerSecret(session.accessToken);
    devlog::registerSecret(session.refreshToken);
}

} // namespace supabase_answers
