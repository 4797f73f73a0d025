#include "auth_session.h"

#include <cmath>

namespace {

// The latest moment a stored expiry may name (the end of year 9999): anything later, or not a
// number, is read as that, so arithmetic on it cannot overflow.
constexpr qint64 kLatestSeconds = 253402300799;

// A number of seconds from JSON, saturated to 0..kLatestSeconds (not a number: 0).
qint64 saturatedSeconds(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= double(kLatestSeconds))
        return kLatestSeconds;
    return qint64(value);
}

} // namespace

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
    // The token's life counts from its receipt, by this machine's clock: a clock that is off
    // does not make a fresh token look expired. Lives are clamped to a week.
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    const qint64 now = std::clamp<qint64>(nowSeconds, 0, kLatestSeconds);
    if (expiresIn.isDouble())
        session.expiresAt = now + std::min(saturatedSeconds(expiresIn.toDouble()), kLongestTokenLifeSeconds);
    else if (expiresAt.isDouble())
        session.expiresAt = std::min(saturatedSeconds(expiresAt.toDouble()), now + kLongestTokenLifeSeconds);
    else
        session.expiresAt = now + 3600;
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
    // The stored form holds the expiry itself.
    QJsonObject stored = object;
    stored.remove(QStringLiteral("expires_in"));
    std::optional<AuthSession> session = fromTokenResponse(stored, 0);
    if (session)
        session->expiresAt = saturatedSeconds(object.value(QLatin1String("expires_at")).toDouble());
    return session;
}
