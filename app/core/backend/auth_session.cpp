#include "auth_session.h"

std::optional<AuthUser> AuthUser::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    AuthUser user;
    user.id = id.toString();
    const QJsonValue email = object.value(QLatin1String("email"));
    if (email.isString())
        user.email = email.toString();
    return user;
}

QJsonObject AuthUser::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    if (email)
        object.insert(QStringLiteral("email"), *email);
    return object;
}

std::optional<AuthSession> AuthSession::fromTokenResponse(const QJsonObject& object, qint64 nowSeconds)
{
    const QJsonValue access = object.value(QLatin1String("access_token"));
    const QJsonValue refresh = object.value(QLatin1String("refresh_token"));
    const std::optional<AuthUser> user = AuthUser::fromJson(object.value(QLatin1String("user")).toObject());
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() || !user)
        return std::nullopt;
    AuthSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh.toString();
    session.user = *user;
    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    if (expiresAt.isDouble())
        session.expiresAt = qint64(expiresAt.toDouble());
    else if (expiresIn.isDouble())
        session.expiresAt = nowSeconds + qint64(expiresIn.toDouble());
    else
        session.expiresAt = nowSeconds + 3600;
    return session;
}

QJsonObject AuthSession::toJson() const
{
    return {{QStringLiteral("access_token"), accessToken},
            {QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("expires_at"), double(expiresAt)},
            {QStringLiteral("user"), user.toJson()}};
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject& object)
{
    return fromTokenResponse(object, 0);
}
