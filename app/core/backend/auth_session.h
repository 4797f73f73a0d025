#pragma once

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <optional>

// The signed-in user as the hosted backend describes it.
struct AuthUser {
    QString id;
    std::optional<QString> email;

    static std::optional<AuthUser> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// A sign-in: the access token (a JSON Web Token), the refresh token that renews it, when it
// expires (seconds since the epoch) and the user.
struct AuthSession {
    // The longest token life taken from an answer.
    static constexpr qint64 kLongestTokenLifeSeconds = 7 * 24 * 3600;

    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;
    AuthUser user;

    // Expired, or expiring within the margin.
    bool isExpired(qint64 nowSeconds, qint64 marginSeconds = 0) const
    {
        return expiresAt - marginSeconds <= nowSeconds;
    }

    // The backend's token answer ({"access_token", "refresh_token", "expires_in"/"expires_at",
    // "user"}), or none when it is not one. The expiry is the receipt plus "expires_in" (else
    // "expires_at"), clamped to a week; numbers out of range saturate.
    static std::optional<AuthSession> fromTokenResponse(const QJsonObject& object, qint64 nowSeconds);
    // The stored form, and back.
    QJsonObject toJson() const;
    static std::optional<AuthSession> fromJson(const QJsonObject& object);
};

// What the auth event stream reports.
enum class AuthEventKind {
    initialSession,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    passwordRecovery,
    mfaChallengeVerified
};

struct AuthEvent {
    AuthEventKind kind;
    std::optional<AuthSession> session;
};

#include <QMetaType>
Q_DECLARE_METATYPE(AuthEvent)
