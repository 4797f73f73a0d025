#include "supabase_client.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/network/transport_rule.h"
#include "pkce.h"
#include "supabase_answers.h"

#include <QJsonDocument>
#include <QPointer>

#include <limits>

namespace {

// Refresh this long before the access token expires.
constexpr qint64 kRefreshMarginSeconds = 60;
// Refreshes are at least this far apart, whatever the token's life says: a token that lives
// shorter than the margin, or a clock that is off, must not make the app hammer the backend.
constexpr qint64 kMinRefreshIntervalSeconds = 30;
// After a refresh that failed, try again after 30 s, then twice as long each time, up to 15 min.
constexpr qint64 kRefreshRetrySeconds = 30;
constexpr qint64 kLongestRetrySeconds = 15 * 60;

} // namespace

using namespace supabase_answers;

SupabaseClient::SupabaseClient(QObject* parent) : QObject(parent), _http(std::make_unique<HttpClient>())
{
    qRegisterMetaType<AuthEvent>();
    _refreshTimer.setSingleShot(true);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] { runDetached(_refreshInBackground()); });
}

SupabaseClient::~SupabaseClient() = default;

void SupabaseClient::initialize(const QString& baseUrl, const QString& anonKey)
{
    _configured = false;
    _baseUrl = QUrl();
    _anonKey.clear();

    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    if (baseUrl.trimmed().isEmpty() || anonKey.trimmed().isEmpty()) {
        _unavailableReason = QStringLiteral("This build has no hosted backend configured.");
    } else if (!url.isValid() || url.host().isEmpty()) {
        _unavailableReason = QStringLiteral("The hosted backend address of this build is not a valid URL.");
    } else if (url.scheme() != QLatin1String("https")
               && !(url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()))) {
        _unavailableReason = QStringLiteral("The hosted backend address of this build does not use https.");
    } else {
        _configured = true;
        _baseUrl = url.adjusted(QUrl::StripTrailingSlash);
        if (_baseUrl.path() == QLatin1String("/"))
            _baseUrl.setPath(QString());
        _anonKey = anonKey.trimmed();
        _unavailableReason.clear();
        devlog::registerSecret(_anonKey);
        devlog::write(QStringLiteral("Hosted backend initialised: ") + _baseUrl.toString());
        return;
    }
    devlog::write(QStringLiteral("Hosted backend unavailable: ") + _unavailableReason);
}

void SupabaseClient::_requireConfigured() const
{
    if (!_configured)
        throw AuthException(_unavailableReason);
}

QNetworkRequest SupabaseClient::_request(const QString& path, const std::optional<QString>& bearer) const
{
    QNetworkRequest request(QUrl(_baseUrl.toString(QUrl::FullyEncoded) + path));
    request.setRawHeader("apikey", _anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + (bearer ? *bearer : _anonKey).toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

QCoro::Task<QJsonObject> SupabaseClient::_postAuth(QString path, QJsonObject body, std::optional<QString> bearer)
{
    _requireConfigured();
    const HttpResponse response = co_await _http->send("POST", _request(path, bearer),
                                                       QJsonDocument(body).toJson(QJsonDocument::Compact), _timeouts);
    // A refusal is the backend's answer about this account; a server error says nothing about it.
    if (response.status >= 500)
        throw HttpException(QStringLiteral("The account service is unavailable (HTTP ")
                                + QString::number(response.status) + QStringLiteral("): ") + refusalText(response),
                            _baseUrl);
    if (response.status < 200 || response.status > 299)
        throw AuthException(refusalText(response));
    co_return QJsonDocument::fromJson(response.body).object();
}

QMetaObject::Connection SupabaseClient::onAuthEvent(QObject* context, std::function<void(const AuthEvent&)> listener)
{
    if (_latestEvent)
        listener(*_latestEvent);
    return connect(this, &SupabaseClient::authEvent, context, [listener](const AuthEvent& event) { listener(event); });
}

void SupabaseClient::_setSession(std::optional<AuthSession> session, AuthEventKind kind)
{
    _session = std::move(session);
    if (_session)
        registerTokens(*_session);
    if (_storage)
        _storage->write(sessionKey, _session ? std::optional<QString>(QString::fromUtf8(
                                        QJsonDocument(_session->toJson()).toJson(QJsonDocument::Compact)))
                                             : std::nullopt);
    _scheduleRefresh();
    _latestEvent = AuthEvent{kind, _session};
    Q_EMIT authEvent(*_latestEvent);
}

void SupabaseClient::_scheduleRefresh()
{
    _refreshTimer.stop();
    if (!_session)
        return;
    const qint64 now = nowSeconds();
    // Expiry and clock are clamped (a week at most; see AuthSession), so this cannot overflow.
    const qint64 due = _session->expiresAt - kRefreshMarginSeconds;
    _startRefreshTimer(std::max(due, _earliestRefresh()) - now);
}

qint64 SupabaseClient::_earliestRefresh() const
{
    if (_lastRefreshAttempt == 0)
        return 0;
    qint64 interval = kMinRefreshIntervalSeconds;
    if (_failedRefreshes > 0) {
        interval = kRefreshRetrySeconds;
        for (int i = 1; i < _failedRefreshes && interval < kLongestRetrySeconds; ++i)
            interval *= 2;
        interval = std::min(interval, kLongestRetrySeconds);
    }
    return _lastRefreshAttempt + interval;
}

void SupabaseClient::_startRefreshTimer(qint64 waitSeconds)
{
    const qint64 clamped = std::clamp<qint64>(waitSeconds, 0, std::numeric_limits<int>::max() / 1000);
    _refreshTimer.start(int(clamped * 1000));
}

QCoro::Task<void> SupabaseClient::_refreshInBackground()
{
    QPointer<SupabaseClient> self(this);
    try {
        co_await refreshSession();
    } catch (const AuthException&) {
        // A refused refresh token has ended the sign-in already (or the session was gone).
    } catch (...) {
        if (!self)
            co_return;
        devlog::writeError(QStringLiteral("Session refresh failed: "), std::current_exception());
        if (_session)
            _startRefreshTimer(_earliestRefresh() - nowSeconds());
    }
}

QCoro::Task<void> SupabaseClient::_ensureFreshSession()
{
    // Measured against the wall clock: after a suspend the refresh timer fires late. A refresh
    // that was just tried is not tried again for each request.
    const qint64 now = nowSeconds();
    if (_session && _session->isExpired(now, kRefreshMarginSeconds) && now >= _earliestRefresh())
        co_await refreshSession();
}

QCoro::Task<void> SupabaseClient::attachSessionStorage(std::shared_ptr<SessionStorage> storage)
{
    QPointer<SupabaseClient> self(this);
    _storage = std::move(storage);
    // A browser sign-in of an earlier run is no longer awaited.
    _storage->write(codeVerifierKey, std::nullopt);
    std::optional<AuthSession> restored;
    if (const std::optional<QString> stored = _storage->read(sessionKey)) {
        restored = AuthSession::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
        if (!restored) {
            // Not a session this client can use: the user signs in again.
            devlog::write(QStringLiteral("Stored session dropped: it cannot be read"));
            _storage->write(sessionKey, std::nullopt);
        }
    }
    if (!restored || !_configured) {
        _latestEvent = AuthEvent{AuthEventKind::initialSession, std::nullopt};
        Q_EMIT authEvent(*_latestEvent);
        co_return;
    }
    registerTokens(*restored);
    _session = restored;
    if (restored->isExpired(nowSeconds(), kRefreshMarginSeconds)) {
        try {
            co_await refreshSession();
            co_return;
        } catch (const AuthException& e) {
            if (!self)
                co_return;
            devlog::write(QStringLiteral("Stored session dropped: ") + e.message());
            _setSession(std::nullopt, AuthEventKind::initialSession);
            co_return;
        } catch (...) {
            if (!self)
                co_return;
            // Offline at start: keep the sign-in; the refresh is tried again later.
            devlog::writeError(QStringLiteral("Session refresh failed: "), std::current_exception());
        }
    }
    _setSession(_session, AuthEventKind::initialSession);
}

QCoro::Task<AuthSession> SupabaseClient::refreshSession()
{
    _requireConfigured();
    if (!_session)
        throw AuthException(QStringLiteral("Auth session missing!"));
    QPointer<SupabaseClient> self(this);
    const QString refreshToken = _session->refreshToken;
    _lastRefreshAttempt = nowSeconds();
    ++_failedRefreshes; // until it succeeds
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    const HttpResponse response =
        co_await _http->send("POST", _request(QStringLiteral("/auth/v1/token?grant_type=refresh_token")),
                             QJsonDocument(body).toJson(QJsonDocument::Compact), _timeouts);
    if (!self)
        throw AuthException(QStringLiteral("Auth session missing!"));
    // Signed out, or signed in anew, while the answer was on its way: the answer belongs to a
    // session that is no longer the current one, and is dropped.
    const bool stillCurrent = _session && _session->refreshToken == refreshToken;
    if (!stillCurrent) {
        devlog::write(QStringLiteral("Session refresh answer dropped: the session changed meanwhile"));
        if (!_session)
            throw AuthException(QStringLiteral("Auth session missing!"));
        co_return AuthSession(*_session);
    }
    if (response.status < 200 || response.status > 299) {
        if (refusesTheRefreshToken(response)) {
            devlog::write(QStringLiteral("Session refresh refused: ") + refusalText(response));
            _setSession(std::nullopt, AuthEventKind::signedOut);
            throw AuthException(refusalText(response));
        }
        throw HttpException(QStringLiteral("The account service could not refresh the session (HTTP ")
                                + QString::number(response.status) + QStringLiteral("): ") + refusalText(response),
                            _baseUrl);
    }
    const std::optional<AuthSession> session =
        AuthSession::fromTokenResponse(QJsonDocument::fromJson(response.body).object(), nowSeconds());
    if (!session)
        throw HttpException(QStringLiteral("The account service answered the refresh without a session"), _baseUrl);
    _failedRefreshes = 0;
    _setSession(session, AuthEventKind::tokenRefreshed);
    co_return AuthSession(*session);
}

QCoro::Task<std::optional<AuthUser>> SupabaseClient::getUser(QString accessToken)
{
    _requireConfigured();
    QNetworkRequest request = _request(QStringLiteral("/auth/v1/user"), accessToken);
    const HttpResponse response = co_await _http->send("GET", std::move(request), QByteArray(), _timeouts);
    // Only a refusal says the token is not valid; a server in trouble is not a verdict on it.
    if (response.status == 401 || response.status == 403)
        co_return std::nullopt;
    if (response.status != 200)
        throw HttpException(QStringLiteral("The account service could not check the sign-in (HTTP ")
                                + QString::number(response.status) + QLatin1Char(')'),
                            _baseUrl);
    co_return AuthUser::fromJson(QJsonDocument::fromJson(response.body).object());
}

QCoro::Task<void> SupabaseClient::signInWithPassword(QString email, QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    const QJsonObject answer = co_await _postAuth(QStringLiteral("/auth/v1/token?grant_type=password"), body);
    const std::optional<AuthSession> session = AuthSession::fromTokenResponse(answer, nowSeconds());
    if (!session)
        throw AuthException(QStringLiteral("The account service answered the sign-in without a session"));
    _dropSessionAwaitingConfirmation();
    _setSession(session, AuthEventKind::signedIn);
}

QCoro::Task<void> SupabaseClient::signUp(QString email, QString password)
{
    _requireConfigured();
    // The confirmation e-mail's link is not a sign-in this app waits for (the user signs in
    // once confirmed), so the verifier behind the challenge is not kept.
    const QString verifier = pkce::newVerifier();
    devlog::registerSecret(verifier);
    _dropSessionAwaitingConfirmation();
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("data"), QJsonObject());
    body.insert(QStringLiteral("code_challenge"), pkce::challengeFor(verifier));
    body.insert(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    const QJsonObject answer = co_await _postAuth(QStringLiteral("/auth/v1/signup"), body);
    // Without e-mail confirmation the answer is a session; with it, the new user alone.
    if (const std::optional<AuthSession> session = AuthSession::fromTokenResponse(answer, nowSeconds()))
        _setSession(session, AuthEventKind::signedIn);
}

QCoro::Task<void> SupabaseClient::signOut()
{
    const std::optional<AuthSession> previous = _session;
    abandonOAuthSignIn();
    _dropSessionAwaitingConfirmation();
    _setSession(std::nullopt, AuthEventKind::signedOut);
    if (!previous || !_configured)
        co_return;
    const HttpResponse response =
        co_await _http->send("POST", _request(QStringLiteral("/auth/v1/logout?scope=local"), previous->accessToken),
                             QByteArray("{}"), _timeouts);
    if ((response.status < 200 || response.status > 299) && response.status != 401 && response.status != 403
        && response.status != 404)
        throw AuthException(refusalText(response));
}
