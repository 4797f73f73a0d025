#pragma once

#include "loopback_http_server.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// A hosted backend on the loopback address that follows the documented auth, REST and
// functions wire closely enough for the client's tests: it checks the apikey header, issues
// real HS256-signed JSON Web Tokens and checks them (signature and expiry), rotates refresh
// tokens, keeps one "user_settings" row per user and refuses a token for another user's row.
class FakeSupabase {
public:
    static inline const QString anonKey = QStringLiteral("anon-key-for-tests.0123456789abcdef");

    FakeSupabase();

    QUrl baseUrl() const { return _server->baseUrl(); }
    const QList<LoopbackHttpServer::Request>& requests() const { return _server->requests(); }
    LoopbackHttpServer& server() { return *_server; }

    // Settings of the fake project.
    bool requireEmailConfirmation = false;
    qint64 accessTokenLifetimeSeconds = 3600;
    // How far the backend's clock is off this machine's (in the "expires_at" it sends).
    qint64 clockSkewSeconds = 0;
    bool down = false; // every request answers 503
    // When set, refresh requests get this status and body instead of a session.
    std::optional<std::pair<int, QByteArray>> refreshAnswer;
    // When set, access tokens stop being accepted after this long, whatever their session says
    // (a session that expired while the machine slept looks like this to the client).
    std::optional<qint64> tokenValiditySeconds;
    // Refresh answers take this long.
    int refreshDelayMs = 0;
    // Reads of the settings table take this long.
    int settingsReadDelayMs = 0;

    // With requireEmailConfirmation, a new account signs in only once its address is confirmed
    // (the link in the confirmation e-mail followed).
    void confirmEmail(const QString& email) { _unconfirmed.remove(email); }

    // An account that can sign in; returns its user id.
    QString addUser(const QString& email, const QString& password);
    // The account a browser sign-in (the provider's page) signs in as.
    QString browserUserEmail;

    // A token for the user, signed by this project, expiring after the lifetime given.
    QString issueAccessToken(const QString& userId, qint64 lifetimeSeconds) const;
    // The user id a token belongs to, when it is valid now.
    std::optional<QString> verify(const QString& token) const;

    QHash<QString, QJsonObject> settingsRows; // user id → settings_json
    QString lastGatewayText;
    // When set, the gateway answers this status and body instead of doing its work.
    std::optional<std::pair<int, QByteArray>> gatewayAnswer;
    // When set, the user check answers with this status (a server in trouble, say).
    std::optional<int> userCheckStatus;
    QString lastCodeChallenge;

private:
    struct User {
        QString id;
        QString email;
        QString password;
    };

    LoopbackHttpServer::Response _handle(const LoopbackHttpServer::Request& request);
    LoopbackHttpServer::Response _session(const User& user);
    std::optional<QString> _bearerUser(const LoopbackHttpServer::Request& request) const;

    std::unique_ptr<LoopbackHttpServer> _server;
    QByteArray _jwtSecret;
    QHash<QString, User> _usersByEmail;
    QHash<QString, QString> _refreshTokens; // token → user id
    QSet<QString> _unconfirmed; // e-mail addresses awaiting confirmation
    struct PendingCode {
        QString userId;
        QString challenge;
    };
    QHash<QString, PendingCode> _codes; // authorization code → who, and the PKCE challenge
    int _issued = 0;
};
