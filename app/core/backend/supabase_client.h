#pragma once

#include "auth_session.h"
#include "core/network/http_client.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Where the client keeps the signed-in session and the PKCE code verifier between runs: the
// encrypted vault, never a plain file. None as a value removes the entry.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual void write(const QString& key, const std::optional<QString>& value) = 0;
};

// The client of the hosted backend (accounts, the settings table, the clean-up gateway).
// It is initialised once at start-up, before the service registry is filled, with the
// project's base URL and its public anonymous key. The session is restored from its storage
// once that is open, and refreshed shortly before it expires.
class SupabaseClient : public QObject {
    Q_OBJECT
public:
    explicit SupabaseClient(QObject* parent = nullptr);
    ~SupabaseClient() override;

    // Takes the deployment's settings. An empty URL or key leaves the client unconfigured:
    // account features then report that the backend is unavailable. A URL that is neither
    // https nor http on the loopback address is refused the same way, so that tokens never
    // travel in the clear.
    void initialize(const QString& baseUrl, const QString& anonKey);

    bool isConfigured() const { return _configured; }
    QUrl baseUrl() const { return _baseUrl; }
    QString anonKey() const { return _anonKey; }

    // Why the client is not configured, for messages and the log; empty when it is.
    QString unavailableReason() const { return _unavailableReason; }

    // Time limits of the backend's requests.
    void setTimeouts(HttpTimeouts timeouts) { _timeouts = timeouts; }

    // Attaches the storage and restores the session kept there (an initial-session event
    // follows, with the session or none). A stored session that has expired is refreshed first;
    // when that is refused it is dropped, when the backend cannot be reached it is kept.
    QCoro::Task<void> attachSessionStorage(std::shared_ptr<SessionStorage> storage);

    // --- session
    std::optional<AuthSession> currentSession() const { return _session; }
    // A new session from the refresh token. A refusal of the refresh token itself ends the
    // sign-in (signed-out) and fails with an AuthException; other failures (the backend
    // unreachable, busy or limiting) are HttpExceptions and leave the session for a later try.
    // An answer that arrives after the session changed (signed out, another sign-in) is dropped.
    QCoro::Task<AuthSession> refreshSession();
    // The user the access token belongs to; none when the backend does not accept the token.
    QCoro::Task<std::optional<AuthUser>> getUser(QString accessToken);

    // --- account operations; failures are AuthExceptions with the backend's own text
    QCoro::Task<void> signInWithPassword(QString email, QString password);
    // With a PKCE code challenge. A session (and a signed-in event) only when the project needs
    // no e-mail confirmation.
    QCoro::Task<void> signUp(QString email, QString password);
    // Removes the local session and reports signed-out before telling the backend; the backend's
    // 401, 403 and 404 are ignored.
    QCoro::Task<void> signOut();

    // Storage keys.
    static inline const QString sessionKey = QStringLiteral("supabase.auth.session");
    static inline const QString codeVerifierKey = QStringLiteral("supabase.auth.code_verifier");

    // The provider's sign-in page for a browser: PKCE (S256), and the redirect back to this app
    // with a one-time "state" value. The verifier and the state are stored until the link comes
    // back, the sign-in is abandoned, or browserSignInLifetime has passed; a new sign-in replaces
    // them.
    QUrl prepareOAuthSignIn(const QString& provider, const QString& redirectTo);
    // The browser sign-in is no longer awaited: a link that comes back later is refused.
    void abandonOAuthSignIn();
    void setBrowserSignInLifetime(std::chrono::milliseconds lifetime) { _browserSignInLifetime = lifetime; }
    static constexpr std::chrono::minutes defaultBrowserSignInLifetime{10};

    // A link to the app's auth callback. Only the answer to the browser sign-in this client
    // started is taken: its "state" must be the one sent, within the sign-in's lifetime, once.
    // Its "code" is then exchanged (with the stored verifier) for a session, or its
    // "error_description" is the failure (authError). Tokens in a link's fragment are never
    // taken. When a user is signed in and the link signs in another one, the new session waits
    // for answerSessionSwitch. Other links are ignored (false).
    bool handleDeepLink(const QUrl& link);

    // The user a sign-in link would switch to, while the signed-in user has not answered.
    std::optional<AuthUser> sessionAwaitingConfirmation() const
    {
        return _awaitingConfirmation ? std::optional<AuthUser>(_awaitingConfirmation->user) : std::nullopt;
    }
    // Takes the waiting session (a signed-in event follows) or drops it.
    void answerSessionSwitch(bool accept);

    // --- auth events: a listener first gets the latest event, then every later one.
    QMetaObject::Connection onAuthEvent(QObject* context, std::function<void(const AuthEvent&)> listener);

    // --- the settings table. A session that has expired by the wall clock is refreshed first,
    // and a request the backend refuses with 401 is sent once more after a refresh.
    // The "settings_json" object of the user's row; none without a row (or with a null object).
    QCoro::Task<std::optional<QJsonObject>> fetchUserSettings(QString userId);
    // Inserts or updates (on "user_id") the user's row.
    QCoro::Task<void> saveUserSettings(QString userId, QJsonObject settings, QString updatedAt);

Q_SIGNALS:
    void authEvent(const AuthEvent& event);
    // A sign-in that finishes outside an operation (the browser's) failed.
    void authError(const QString& error);
    // A session began or stopped waiting for the signed-in user's answer.
    void sessionAwaitingConfirmationChanged();

private:
    QNetworkRequest _request(const QString& path, const std::optional<QString>& bearer = std::nullopt) const;
    QCoro::Task<QJsonObject> _postAuth(QString path, QJsonObject body, std::optional<QString> bearer = std::nullopt);
    void _setSession(std::optional<AuthSession> session, AuthEventKind kind);
    void _scheduleRefresh();
    QCoro::Task<void> _refreshInBackground();
    QCoro::Task<void> _ensureFreshSession();
    // The earliest moment (seconds since the epoch) of the next refresh: a minimum interval
    // after the last attempt, longer after failures.
    qint64 _earliestRefresh() const;
    void _startRefreshTimer(qint64 waitSeconds);
    QCoro::Task<HttpResponse> _sendAsUser(QByteArray method, QString path, QByteArray body,
                                          QList<QPair<QByteArray, QByteArray>> headers);
    QCoro::Task<void> _completeDeepLink(QUrl link);
    QCoro::Task<void> _exchangeCode(QString code, QString verifier);
    // The stored browser sign-in when it is still awaited; an expired one is removed.
    std::optional<QString> _takePendingVerifier(const QString& state);
    void _dropSessionAwaitingConfirmation();
    void _requireConfigured() const;

    bool _configured = false;
    QUrl _baseUrl;
    QString _anonKey;
    QString _unavailableReason = QStringLiteral("The hosted backend is not initialised.");
    HttpTimeouts _timeouts{std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::milliseconds(0)};
    std::unique_ptr<HttpClient> _http;
    std::shared_ptr<SessionStorage> _storage;
    std::optional<AuthSession> _session;
    std::optional<AuthEvent> _latestEvent;
    QTimer _refreshTimer;
    qint64 _lastRefreshAttempt = 0;
    int _failedRefreshes = 0;
    std::chrono::milliseconds _browserSignInLifetime = defaultBrowserSignInLifetime;
    std::optional<AuthSession> _awaitingConfirmation;
};
