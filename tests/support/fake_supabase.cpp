/*
 * Answers the requests that the loopback server hands over with JSON replies, keeping accounts,
 * tokens and settings rows in memory. _handle is the single entry: the outage switch comes first,
 * then the apikey check, then the routes one after another, with 404 for what none of them
 * answers. Successful sign-ins go through _session, which signs an access token and stores a
 * refresh token; later requests are tied back to a user by verify, using the same secret. The
 * public switches are read as each request is handled, so a test can change them between requests.
 */
#include "fake_supabase.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>
#include <QUuid>

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// Both the token parts and the PKCE challenge need the URL-safe alphabet without padding: a
// 32-byte SHA-256 digest becomes 43 characters, not 44 with a trailing "=". The challenge is
// compared as text with the one the client sent, so a different encoding here would refuse every
// browser sign-in.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Takes an array or an object; a value of another kind turns into an empty object and goes out as
// "{}".
Response json(int status, const QJsonValue& body)
{
    Response response;
    response.status = status;
    response.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                   : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

Response empty(int status)
{
    Response response;
    response.status = status;
    return response;
}

// The status appears twice, in the HTTP status line and as "code" in the body; the textual reason
// goes into "error_code".
Response refusal(int status, const QString& code, const QString& message)
{
    return json(status, QJsonObject{{"code", status}, {"error_code", code}, {"msg", message}});
}

} // namespace

// The handler captures this, so the object must stay where it was built for as long as the server
// runs. The secret is new for each instance: a token issued by one fake fails verification at
// another.
FakeSupabase::FakeSupabase()
    : _server(std::make_unique<LoopbackHttpServer>([this](const Request& request) { return _handle(request); })),
      _jwtSecret(QUuid::createUuid().toByteArray())
{
}

// Adding the same address again replaces the account under a new id. Refresh tokens and settings
// rows of the old id stay behind, no longer reachable through an account.
QString FakeSupabase::addUser(const QString& email, const QString& password)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _usersByEmail.insert(email, User{id, email, password});
    return id;
}

// A lifetime of zero or less gives a token that is already expired, because verify refuses "exp"
// equal to the current second. The nonce keeps two tokens issued to one user within the same
// second from being identical.
QString FakeSupabase::issueAccessToken(const QString& userId, qint64 lifetimeSeconds) const
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray payload = base64Url(QJsonDocument(QJsonObject{{"sub", userId},
                                                                   {"role", "authenticated"},
                                                                   {"iat", double(now)},
                                                                   {"exp", double(now + lifetimeSeconds)},
                                                                   {"nonce", QUuid::createUuid().toString()}})
                                             .toJson(QJsonDocument::Compact));
    // The signature covers the encoded text with its dot, not the JSON, so verify can recompute it
    // from the received parts without serializing anything again.
    const QByteArray signature =
        base64Url(QMessageAuthenticationCode::hash(header + '.' + payload, _jwtSecret, QCryptographicHash::Sha256));
    return QString::fromLatin1(header + '.' + payload + '.' + signature);
}

// Checks the shape, then the signature, then the expiry, and reads the claims only once the
// signature matches. Each failure gives the same empty result, so callers cannot tell an expired
// token from a forged one.
std::optional<QString> FakeSupabase::verify(const QString& token) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray expected =
        base64Url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], _jwtSecret, QCryptographicHash::Sha256));
    if (expected != parts[2])
        return std::nullopt;
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    // A missing "exp" reads as 0 and therefore counts as expired.
    if (qint64(claims.value("exp").toDouble()) <= QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    return claims.value("sub").toString();
}

std::optional<QString> FakeSupabase::_bearerUser(const Request& request) const
{
    // An absent header comes back empty and fails the prefix test. The 7 below is the length of
    // "Bearer " with its space.
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    return verify(QString::fromLatin1(authorization.mid(7)));
}

Response FakeSupabase::_session(const User& user)
{
    // The counter shows the order of issue (refresh-1-..., refresh-2-...), and the random part
    // keeps tokens of separate fakes apart.
    const QString refresh =
        QStringLiteral("refresh-%1-%2").arg(++_issued).arg(QUuid::createUuid().toString(QUuid::Id128));
    _refreshTokens.insert(refresh, user.id);
    // tokenValiditySeconds changes only the "exp" inside the token. With 5 there and a lifetime of
    // 3600, the client is told an hour while verify refuses the token after 5 seconds. The clock
    // skew moves only "expires_at": a skew of 600 puts it 4200 seconds ahead, with "expires_in"
    // still 3600.
    return json(
        200,
        QJsonObject{
            {"access_token", issueAccessToken(user.id, tokenValiditySeconds.value_or(accessTokenLifetimeSeconds))},
            {"token_type", "bearer"},
            {"expires_in", double(accessTokenLifetimeSeconds)},
            {"expires_at", double(QDateTime::currentSecsSinceEpoch() + clockSkewSeconds + accessTokenLifetimeSeconds)},
            {"refresh_token", refresh},
            {"user", QJsonObject{{"id", user.id}, {"email", user.email}, {"aud", "authenticated"}}}});
}

Response FakeSupabase::_handle(const Request& request)
{
    // Comes before the key check, so an outage looks the same with or without a valid key.
    if (down)
        return refusal(503, "unavailable", "Service unavailable");
    const QUrl url(QString::fromLatin1(request.target));
    // The provider's page is opened by the browser, which sends no key.
    if (request.header("apikey") != anonKey.toUtf8() && url.path() != QLatin1String("/auth/v1/authorize"))
        return json(401, QJsonObject{{"message", "No API key found in request"}});

    const QUrlQuery query(url);
    const QString path = url.path();
    // A body that is not a JSON object parses to an empty one, so its fields read as empty strings
    // and the routes below need no parse error of their own.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();

    if (request.method == "POST" && path == "/auth/v1/token" && query.queryItemValue("grant_type") == "password") {
        const auto user = _usersByEmail.constFind(body.value("email").toString());
        if (user == _usersByEmail.cend() || user->password != body.value("password").toString())
            return refusal(400, "invalid_credentials", "Invalid login credentials");
        // Tested after the password, so a wrong password on an unconfirmed account is still
        // reported as invalid credentials.
        if (_unconfirmed.contains(user->email))
            return refusal(400, "email_not_confirmed", "Email not confirmed");
        return _session(*user);
    }
    if (request.method == "POST" && path == "/auth/v1/token" && query.queryItemValue("grant_type") == "refresh_token") {
        const QString token = body.value("refresh_token").toString();
        // A scripted answer leaves the token unspent: once refreshAnswer is cleared, the client
        // can refresh with the same one.
        if (refreshAnswer) {
            Response scripted = empty(refreshAnswer->first);
            scripted.body = refreshAnswer->second;
            return scripted;
        }
        if (!_refreshTokens.contains(token))
            return refusal(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        // Taking the token out is the rotation: a second refresh with it gets
        // "refresh_token_not_found". It is spent before the delay below begins, so a client that
        // gives up waiting has lost it all the same.
        const QString userId = _refreshTokens.take(token);
        for (const User& user : std::as_const(_usersByEmail)) {
            if (user.id == userId) {
                Response answer = _session(user);
                answer.delayMs = refreshDelayMs;
                return answer;
            }
        }
        // Reached when the account was replaced by addUser after the token was issued, since its
        // id then matches nobody.
        return refusal(400, "user_not_found", "User not found");
    }
    if (request.method == "GET" && path == "/auth/v1/authorize") {
        // The provider's page, answered at once for browserUserEmail: back to the app with a code.
        if (query.queryItemValue("code_challenge_method") != "s256" || query.queryItemValue("code_challenge").isEmpty())
            return refusal(400, "validation_failed", "PKCE is required");
        const auto user = _usersByEmail.constFind(browserUserEmail);
        if (user == _usersByEmail.cend())
            return refusal(400, "user_not_found", "No browser user");
        const QString code = QUuid::createUuid().toString(QUuid::Id128);
        // The challenge is kept with the code so that the later exchange can demand the verifier
        // that hashes to it.
        _codes.insert(code, PendingCode{user->id, query.queryItemValue("code_challenge")});
        // Back to the app's address with the code added to its own query (its "state" kept).
        QUrl back(query.queryItemValue("redirect_to", QUrl::FullyDecoded));
        QUrlQuery backQuery(back);
        backQuery.addQueryItem(QStringLiteral("code"), code);
        back.setQuery(backQuery);
        Response response = empty(302);
        response.headers.append(qMakePair(QByteArray("Location"), back.toString(QUrl::FullyEncoded).toUtf8()));
        return response;
    }
    if (request.method == "POST" && path == "/auth/v1/token" && query.queryItemValue("grant_type") == "pkce") {
        const auto pending = _codes.constFind(body.value("auth_code").toString());
        const QString verifier = body.value("code_verifier").toString();
        const QString challenge =
            QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
        // A failed exchange leaves the code in place; only a matching verifier uses it up.
        if (pending == _codes.cend() || pending->challenge != challenge)
            return refusal(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
        // Copied before the removal, which invalidates the iterator it is read through.
        const QString userId = pending->userId;
        _codes.remove(body.value("auth_code").toString());
        for (const User& user : std::as_const(_usersByEmail)) {
            if (user.id == userId)
                return _session(user);
        }
    }
    if (request.method == "POST" && path == "/auth/v1/signup") {
        const QString email = body.value("email").toString();
        const QString password = body.value("password").toString();
        if (_usersByEmail.contains(email))
            return refusal(422, "user_already_exists", "User already registered");
        // Seven characters are refused, eight pass. The checks come before anything is stored, so
        // a refused sign-up leaves no account and keeps the previous lastCodeChallenge.
        if (password.size() < 8)
            return refusal(422, "weak_password", "Password should be at least 8 characters.");
        lastCodeChallenge = body.value("code_challenge").toString();
        const QString id = addUser(email, password);
        // This reply carries no tokens: the client has to sign in with the password after
        // confirmEmail has been called.
        if (requireEmailConfirmation) {
            _unconfirmed.insert(email);
            return json(200, QJsonObject{{"id", id}, {"email", email}, {"confirmation_sent_at", "now"}});
        }
        return _session(_usersByEmail.value(email));
    }
    if (request.method == "GET" && path == "/auth/v1/user") {
        // Answers before looking at the token, so even a valid session sees the failure.
        if (userCheckStatus)
            return refusal(*userCheckStatus, "unavailable", "The service is unavailable");
        const std::optional<QString> userId = _bearerUser(request);
        for (const User& user : std::as_const(_usersByEmail)) {
            if (userId && user.id == *userId)
                return json(200, QJsonObject{{"id", user.id}, {"email", user.email}});
        }
        return refusal(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    }
    // Only the token is checked here; nothing is revoked, and the user's refresh tokens remain
    // usable.
    if (request.method == "POST" && path == "/auth/v1/logout")
        return _bearerUser(request) ? empty(204) : refusal(401, "bad_jwt", "invalid JWT");

    if (path == "/rest/v1/user_settings") {
        const std::optional<QString> userId = _bearerUser(request);
        if (!userId)
            return json(401, QJsonObject{{"code", "PGRST301"}, {"message", "JWT expired"}});
        // The filter arrives in PostgREST form, such as "eq.42"; dropping three characters leaves
        // the id "42".
        if (request.method == "GET") {
            // Row-level security: only the caller's own row is visible.
            const QString wanted = query.queryItemValue("user_id", QUrl::FullyDecoded).mid(3);
            // Another user's id and a user with nothing saved both give 200 with an empty array,
            // not an error.
            QJsonArray rows;
            if (wanted == *userId && settingsRows.contains(wanted))
                rows.append(QJsonObject{{"settings_json", settingsRows.value(wanted)}});
            Response answer = json(200, rows);
            answer.delayMs = settingsReadDelayMs;
            return answer;
        }
        if (request.method == "POST" && query.queryItemValue("on_conflict") == "user_id") {
            const QString owner = body.value("user_id").toString();
            // The owner in the body must be the token's user; a body without "user_id" reads as
            // empty and is refused too.
            if (owner != *userId)
                return json(
                    403,
                    QJsonObject{{"code", "42501"},
                                {"message", "new row violates row-level security policy for table \"user_settings\""}});
            // Replaces the stored object as a whole; keys missing from the new one are not merged
            // in from the old.
            settingsRows.insert(owner, body.value("settings_json").toObject());
            return empty(201);
        }
    }
    if (request.method == "POST" && path == "/functions/v1/ai-gateway") {
        if (!_bearerUser(request))
            return json(401, QJsonObject{{"error", "Unauthorized"}});
        // Recorded ahead of the scripted answer, so a test can see what was sent even when the
        // gateway is set to fail.
        lastGatewayText = body.value("text").toString();
        if (gatewayAnswer) {
            Response response;
            response.status = gatewayAnswer->first;
            response.body = gatewayAnswer->second;
            return response;
        }
        // The result is padded with spaces: "hi" comes back as "  Cleaned: hi  ", and a client
        // that wants clean text has to trim it.
        return json(200, QJsonObject{{"result", "  Cleaned: " + lastGatewayText + "  "}, {"model", "fake"}});
    }
    return json(404, QJsonObject{{"message", "not found"}});
}
