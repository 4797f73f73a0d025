/*
 * Runs the account client and the clean-up gateway against a fake backend held by the test, and
 * follows a session through sign-in, storage, refresh and sign-out. A typical test builds a
 * client, signs in, changes a setting of the fake, and then compares the requests the backend
 * recorded with the client's session and the stored copy. Clients of one test share the same
 * storage, so building another client plays the next start of the app. Settings of the fake have
 * to be in place before the request they are meant to affect.
 */
#include "core/backend/pkce.h"
#include "core/backend/supabase_client.h"
#include "core/foundation/dev_log.h"
#include "fakes/store_fakes.h"
#include "features/cleanup/gateway_ai_service.h"
#include "support/fake_supabase.h"
#include "support/wait_for.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Turns the outcome of a clean-up into text that can be compared: the exception's message, or a
// null string when the call succeeds. An unexpected success therefore shows up as a mismatch with
// the expected message. Exceptions of other types are not caught here.
QString cleanupFailure(GatewayAiService& gateway, const QString& text)
{
    try {
        awaitResult(gateway.cleanup(text));
    } catch (const CleanupException& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestSupabaseClient : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeSupabase> _backend;
    // Shared with the clients. The test keeps its own reference so that it can inspect the stored
    // session, replace it, and hand it to a later client.
    std::shared_ptr<MemorySessionStorage> _storage;

    // Starts a client the way a fresh launch would: settings first, then the storage. Awaiting the
    // attachment matters, because a stored session is restored, refreshed or dropped in that step,
    // and callers check currentSession right after this returns.
    std::shared_ptr<SupabaseClient> client()
    {
        auto client = std::make_shared<SupabaseClient>();
        client->initialize(_backend->baseUrl().toString(), FakeSupabase::anonKey);
        awaitResult(client->attachSessionStorage(_storage));
        return client;
    }

private Q_SLOTS:
    // Runs before each test function and each data row, so users, recorded requests and stored
    // sessions do not carry over from one to the next.
    void init()
    {
        _backend = std::make_unique<FakeSupabase>();
        _storage = std::make_shared<MemorySessionStorage>();
    }

    void signInKeepsTheSessionInTheStorageAndRestoresIt()
    {
        const QString userId = _backend->addUser(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));
        auto first = client();
        QList<AuthEventKind> events;
        // The listener is called during registration, with no event loop turn in between, even
        // though nobody is signed in yet. The next line relies on that.
        first->onAuthEvent(this, [&](const AuthEvent& event) { events << event.kind; });
        QCOMPARE(events, QList<AuthEventKind>{AuthEventKind::initialSession}); // replayed to a new listener

        QCOMPARE(failureOf(first->signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("wrong"))),
                 QStringLiteral("AuthException: Invalid login credentials"));
        awaitResult(first->signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")));
        QCOMPARE(events.last(), AuthEventKind::signedIn);
        QCOMPARE(first->currentSession()->user.id, userId);
        QCOMPARE(first->currentSession()->user.email, std::optional<QString>(QStringLiteral("ada@example.com")));
        QCOMPARE(awaitResult(first->getUser(first->currentSession()->accessToken))->id, userId);
        // "a.b.c" has the three-part shape of a token but the backend did not issue it. The answer
        // is an empty optional, not an exception.
        QVERIFY(!awaitResult(first->getUser(QStringLiteral("a.b.c"))));
        QCOMPARE(_backend->requests().first().header("apikey"), FakeSupabase::anonKey.toUtf8());

        // A second start finds the session in the storage.
        auto second = client();
        std::optional<AuthEvent> replayed;
        second->onAuthEvent(this, [&](const AuthEvent& event) { replayed = event; });
        QCOMPARE(replayed->kind, AuthEventKind::initialSession);
        QCOMPARE(replayed->session->user.id, userId);
        // The same access token shows that the stored session was taken as it is and not refreshed
        // on the way.
        QCOMPARE(second->currentSession()->accessToken, first->currentSession()->accessToken);
    }

    void sessionsAreRefreshedBeforeTheyExpire()
    {
        _backend->addUser(QStringLiteral("bo@example.com"), QStringLiteral("password123"));
        _backend->accessTokenLifetimeSeconds = 30; // within the refresh margin
        auto c = client();
        QList<AuthEventKind> events;
        c->onAuthEvent(this, [&](const AuthEvent& event) { events << event.kind; });
        awaitResult(c->signInWithPassword(QStringLiteral("bo@example.com"), QStringLiteral("password123")));
        // A copy, because the refresh below replaces the current session. It is used again further
        // down as a stored session whose refresh token is already spent.
        const AuthSession first = *c->currentSession();
        // Raised only after the sign-in: the first token is short enough to trigger a refresh,
        // while the renewed one lives an hour and passes the 60-second expiry check below.
        _backend->accessTokenLifetimeSeconds = 3600;

        // Refreshed on its own, and the refresh token rotated.
        QTRY_VERIFY(events.contains(AuthEventKind::tokenRefreshed));
        QVERIFY(c->currentSession()->refreshToken != first.refreshToken);
        QVERIFY(!c->currentSession()->isExpired(QDateTime::currentSecsSinceEpoch(), 60));
        QCOMPARE(c->currentSession()->user.id, first.user.id);

        // The next start restores the refreshed session as it is.
        const qsizetype sent = _backend->requests().size();
        auto restored = client();
        QVERIFY(restored->currentSession());
        QCOMPARE(restored->currentSession()->accessToken, c->currentSession()->accessToken);
        QCOMPARE(_backend->requests().size(), sent);

        // A stored session about to expire whose refresh token is used up is dropped at start.
        _storage->write(SupabaseClient::sessionKey, QString::fromUtf8(QJsonDocument(first.toJson()).toJson()));
        // The stored session lives 30 seconds, so the client tries to refresh it while attaching
        // the storage. The backend refuses the spent token, and both the session and its stored
        // copy are gone when client() returns.
        auto dropped = client();
        QVERIFY(!dropped->currentSession());
        QVERIFY(!_storage->read(SupabaseClient::sessionKey));

        // Offline at start: an expiring stored session is kept for later.
        _storage->write(SupabaseClient::sessionKey, QString::fromUtf8(QJsonDocument(first.toJson()).toJson()));
        // The same session as before, but now nothing refuses the refresh token; the backend just
        // cannot be reached. That is no reason to sign the user out.
        _backend->down = true;
        auto offline = client();
        QVERIFY(offline->currentSession());
        QCOMPARE(offline->currentSession()->user.id, first.user.id);
    }

    // A token that lives shorter than the refresh margin, or a backend clock an hour behind
    // this one: the client refreshes once, then waits the minimum interval, instead of asking
    // again and again.
    void aShortTokenLifeDoesNotStormTheBackend_data()
    {
        QTest::addColumn<qint64>("lifetime");
        QTest::addColumn<qint64>("clockSkew");
        QTest::newRow("30 s") << qint64(30) << qint64(0);
        QTest::newRow("59 s") << qint64(59) << qint64(0);
        // A backend clock 3600 seconds behind cancels out a life of 3600 seconds: an expiry
        // stamped by that clock is already due on this machine. A client that trusted it would
        // find each new token expired.
        QTest::newRow("backend clock an hour behind") << qint64(3600) << qint64(-3600);
    }

    void aShortTokenLifeDoesNotStormTheBackend()
    {
        QFETCH(qint64, lifetime);
        QFETCH(qint64, clockSkew);
        _backend->addUser(QStringLiteral("bo@example.com"), QStringLiteral("password123"));
        _backend->accessTokenLifetimeSeconds = lifetime;
        _backend->clockSkewSeconds = clockSkew;
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("bo@example.com"), QStringLiteral("password123")));
        // Long enough for a client that refreshes again on each answer to pile up requests.
        QTest::qWait(3000);
        // Refreshes are recognised by the grant type in the request target, which keeps the
        // password sign-in out of the count.
        const auto refreshes =
            std::count_if(_backend->requests().cbegin(), _backend->requests().cend(),
                          [](const auto& r) { return r.target.contains("grant_type=refresh_token"); });
        _backend->clockSkewSeconds = 0;
        // At most one, so a client that did not refresh at all within the three seconds passes as
        // well. The session has to survive either way.
        QVERIFY2(refreshes <= 1, qPrintable(QString::number(refreshes)));
        QVERIFY(c->currentSession());
    }

    // Expiry numbers from the backend, however odd, give a sane expiry without overflow.
    void tokenExpiryIsTakenSafely_data()
    {
        QTest::addColumn<QJsonValue>("expiresIn");
        QTest::addColumn<QJsonValue>("expiresAt");
        QTest::addColumn<qint64>("expected"); // seconds after now
        const qint64 week = AuthSession::kLongestTokenLifeSeconds;
        // The two fields disagree on purpose: expires_at of 1 is one second into 1970, yet the
        // token gets its full 3600 seconds from the moment of receipt.
        QTest::newRow("life from receipt wins") << QJsonValue(3600) << QJsonValue(1.0) << qint64(3600);
        QTest::newRow("far-future life clamped") << QJsonValue(1e300) << QJsonValue() << week;
        // A negative life is raised to zero, so the session expires at the moment it was received
        // and not before.
        QTest::newRow("negative life") << QJsonValue(-5) << QJsonValue() << qint64(0);
        QTest::newRow("far-future expiry clamped") << QJsonValue() << QJsonValue(1e300) << week;
        // 9.3e18 is just above the largest 64-bit signed integer, about 9.22e18, so the value must
        // be limited before it is converted.
        QTest::newRow("largest integer expiry") << QJsonValue() << QJsonValue(9.3e18) << week;
        QTest::newRow("no expiry: an hour") << QJsonValue() << QJsonValue() << qint64(3600);
    }

    void tokenExpiryIsTakenSafely()
    {
        QFETCH(QJsonValue, expiresIn);
        QFETCH(QJsonValue, expiresAt);
        QFETCH(qint64, expected);
        QJsonObject answer{{"access_token", "a.b.c"}, {"refresh_token", "r"}, {"user", QJsonObject{{"id", "u1"}}}};
        if (!expiresIn.isUndefined())
            answer.insert(QStringLiteral("expires_in"), expiresIn);
        if (!expiresAt.isUndefined())
            answer.insert(QStringLiteral("expires_at"), expiresAt);
        // A fixed time keeps the result independent of the machine's clock. With a life of 3600,
        // expiresAt has to be 1,800,003,600.
        const qint64 now = 1'800'000'000;
        const std::optional<AuthSession> session = AuthSession::fromTokenResponse(answer, now);
        QVERIFY(session);
        QCOMPARE(session->expiresAt - now, expected);
        // The stored form reads back the same, and a far-future stored expiry saturates.
        QCOMPARE(AuthSession::fromJson(session->toJson())->expiresAt, session->expiresAt);
        QJsonObject stored = session->toJson();
        stored.insert(QStringLiteral("expires_at"), 1e300);
        // fromJson is given no current time, so the one-week limit is not expected here. The huge
        // value only has to stay a time after now and not wrap round to a negative one.
        QVERIFY(AuthSession::fromJson(stored)->expiresAt > now);
    }

    // A refresh whose answer arrives after the session changed (signed out, or another user
    // signed in) is dropped: the sign-out stays, and the other user's session stays.
    void aRefreshAnsweredAfterTheSessionChangedIsDropped()
    {
        _backend->addUser(QStringLiteral("cy@example.com"), QStringLiteral("password123"));
        const QString dee = _backend->addUser(QStringLiteral("dee@example.com"), QStringLiteral("password123"));
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("cy@example.com"), QStringLiteral("password123")));
        QList<AuthEventKind> events;
        c->onAuthEvent(this, [&](const AuthEvent& event) { events << event.kind; });

        // Started but not awaited, so that the sign-out on the next line happens while the refresh
        // is still under way.
        auto refreshing = c->refreshSession();
        awaitResult(c->signOut());
        QCOMPARE(failureOf(std::move(refreshing)), QStringLiteral("AuthException: Auth session missing!"));
        QVERIFY(!c->currentSession());
        // The late answer must not write the session back, or the next start would sign the user
        // in again.
        QVERIFY(!_storage->read(SupabaseClient::sessionKey));
        QCOMPARE(events.last(), AuthEventKind::signedOut);
        QVERIFY(!events.contains(AuthEventKind::tokenRefreshed));

        awaitResult(c->signInWithPassword(QStringLiteral("cy@example.com"), QStringLiteral("password123")));
        // Without the delay the refresh could finish before the second sign-in, and the two would
        // not overlap.
        _backend->refreshDelayMs = 300; // the other sign-in is answered first
        auto racing = c->refreshSession();
        awaitResult(c->signInWithPassword(QStringLiteral("dee@example.com"), QStringLiteral("password123")));
        const AuthSession deeSession = *c->currentSession();
        // The caller of the overtaken refresh gets the session that is current by then, which is
        // the other user's, and not the answer to its own request.
        QCOMPARE(awaitResult(std::move(racing)).user.id, dee);
        QCOMPARE(c->currentSession()->accessToken, deeSession.accessToken);
        // The list has been collecting since before the sign-out, so this covers both halves:
        // neither dropped refresh was reported to the listeners.
        QVERIFY(!events.contains(AuthEventKind::tokenRefreshed));
    }

    // Only a refusal of the refresh token itself ends the sign-in; a busy, slow or limiting
    // backend keeps the session for a later try.
    void refreshFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("refresh token unknown")
            << 400
            << QByteArray(
                   R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})")
            << true;
        QTest::newRow("refresh token used up")
            << 400
            << QByteArray(
                   R"({"code":400,"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})")
            << true;
        // This form names the cause in "error" where the rows above use "error_code", and it comes
        // with status 401. It has to end the sign-in all the same.
        QTest::newRow("older invalid grant")
            << 401 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})") << true;
        QTest::newRow("request timeout") << 408 << QByteArray(R"({"msg":"Request Timeout"})") << false;
        QTest::newRow("rate limited")
            << 429
            << QByteArray(R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})")
            << false;
        // Status 400 alone does not decide: it is shared with the first two rows, but this error
        // code says nothing about the refresh token.
        QTest::newRow("other refusal") << 400
                                       << QByteArray(
                                              R"({"code":400,"error_code":"validation_failed","msg":"Bad request"})")
                                       << false;
        QTest::newRow("server error") << 503 << QByteArray(R"({"msg":"Service unavailable"})") << false;
        // A 401 whose body cannot be read as JSON may come from something between the app and the
        // backend, so the session is kept.
        QTest::newRow("not JSON") << 401 << QByteArray("<html>proxy says no</html>") << false;
    }

    void refreshFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signsOut);
        _backend->addUser(QStringLiteral("eve@example.com"), QStringLiteral("password123"));
        _backend->accessTokenLifetimeSeconds = 30; // within the refresh margin: refreshed at once
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("eve@example.com"), QStringLiteral("password123")));
        // Set once the sign-in has been answered. From here on the backend gives this status and
        // body to a refresh.
        _backend->refreshAnswer = std::make_pair(status, body);
        // Counts afresh on each call, because QTRY_COMPARE evaluates it repeatedly while it waits.
        const auto refreshes = [this] {
            return std::count_if(_backend->requests().cbegin(), _backend->requests().cend(), [](const auto& request) {
                return request.target.contains("grant_type=refresh_token");
            });
        };
        QTRY_COMPARE(refreshes(), 1);
        // The backend counts the request before the client has dealt with the answer. The short
        // wait gives the client time to drop or keep the session.
        QTest::qWait(50);
        // Memory and storage have to agree: after a refusal both are empty, after a passing
        // failure both still hold the session.
        QCOMPARE(!c->currentSession(), signsOut);
        QCOMPARE(!_storage->read(SupabaseClient::sessionKey), signsOut);
        // Called directly, a refresh fails the same way.
        if (!signsOut) {
            // Only for the rows that keep the session, since after a sign-out there is no refresh
            // token left to try. The HttpException type marks the failure as one of the call and
            // not of the sign-in.
            QVERIFY(failureOf(c->refreshSession()).startsWith(QStringLiteral("HttpException: ")));
            QVERIFY(c->currentSession());
        }
    }

    // A token the backend no longer takes (the machine slept past its expiry) is renewed once
    // and the settings push goes through.
    void aRefusedTokenIsRenewedOnceForTheSettingsRow()
    {
        _backend->addUser(QStringLiteral("flo@example.com"), QStringLiteral("password123"));
        _backend->tokenValiditySeconds = 1;
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("flo@example.com"), QStringLiteral("password123")));
        const QString me = c->currentSession()->user.id;
        // Well past the one-second validity, even if times are rounded to whole seconds.
        QTest::qWait(2100);
        _backend->tokenValiditySeconds.reset();
        awaitResult(
            c->saveUserSettings(me, QJsonObject{{"ai_mode", "direct"}}, QStringLiteral("2026-12-16T12:00:00.000")));
        QCOMPARE(_backend->settingsRows.value(me), (QJsonObject{{"ai_mode", "direct"}}));
        QCOMPARE(*awaitResult(c->fetchUserSettings(me)), (QJsonObject{{"ai_mode", "direct"}}));

        // A second refusal after the renewal is the answer.
        _backend->tokenValiditySeconds = 0;
        awaitResult(c->refreshSession());
        // Taken after the explicit refresh, so that only the requests made by the failing push are
        // counted.
        const qsizetype before = _backend->requests().size();
        QVERIFY(failureOf(c->saveUserSettings(me, QJsonObject{}, QStringLiteral("x")))
                    .contains(QStringLiteral("HTTP 401")));
        QCOMPARE(_backend->requests().size(), before + 3); // push, refresh, push
    }

    // The confirmation e-mail's link is not a sign-in the app waits for: the user signs in
    // once confirmed, so nothing is kept for it.
    void signUpWithConfirmationGivesNoSessionAndKeepsNoVerifier()
    {
        _backend->requireEmailConfirmation = true;
        auto c = client();
        awaitResult(c->signUp(QStringLiteral("cy@example.com"), QStringLiteral("long enough")));
        QVERIFY(!c->currentSession());
        QVERIFY(!_storage->read(SupabaseClient::codeVerifierKey));
        // The challenge is a SHA-256 digest in unpadded base64url: 32 bytes give 43 characters. It
        // is still sent with the sign-up, although its verifier is not kept.
        QCOMPARE(_backend->lastCodeChallenge.size(), 43);
        QCOMPARE(QJsonDocument::fromJson(_backend->requests().last().body)
                     .object()
                     .value("code_challenge_method")
                     .toString(),
                 QStringLiteral("s256"));

        QCOMPARE(failureOf(c->signUp(QStringLiteral("cy@example.com"), QStringLiteral("long enough"))),
                 QStringLiteral("AuthException: User already registered"));
        // "short" has five characters, below the minimum of eight.
        QCOMPARE(failureOf(c->signUp(QStringLiteral("new@example.com"), QStringLiteral("short"))),
                 QStringLiteral("AuthException: Password should be at least 8 characters."));

        // Without the confirmation step the sign-up itself returns a session, so no separate
        // sign-in is needed.
        _backend->requireEmailConfirmation = false;
        awaitResult(c->signUp(QStringLiteral("dee@example.com"), QStringLiteral("long enough")));
        QCOMPARE(c->currentSession()->user.email, std::optional<QString>(QStringLiteral("dee@example.com")));
    }

    void signOutReportsFirstAndIgnoresTheServersRefusal()
    {
        _backend->addUser(QStringLiteral("ed@example.com"), QStringLiteral("password123"));
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("ed@example.com"), QStringLiteral("password123")));
        // No request count can be -1, so the comparison below also fails if the signed-out event
        // never comes.
        qsizetype requestsWhenSignedOut = -1;
        c->onAuthEvent(this, [&](const AuthEvent& event) {
            if (event.kind == AuthEventKind::signedOut)
                requestsWhenSignedOut = _backend->requests().size();
        });
        const qsizetype before = _backend->requests().size();
        awaitResult(c->signOut());
        QCOMPARE(requestsWhenSignedOut, before); // reported before the server was asked
        // The local scope ends this session only and leaves the user's other devices signed in.
        QCOMPARE(_backend->requests().last().target, QByteArray("/auth/v1/logout?scope=local"));
        QVERIFY(!c->currentSession());
        QVERIFY(!_storage->read(SupabaseClient::sessionKey));

        // A session the server does not accept: its 401 is ignored.
        awaitResult(c->signInWithPassword(QStringLiteral("ed@example.com"), QStringLiteral("password123")));
        AuthSession forged = *c->currentSession();
        // A second fake backend signs this token, so the one under test does not recognise it.
        // Writing it to the storage and building another client is how the forged session gets
        // into use.
        forged.accessToken = FakeSupabase().issueAccessToken(forged.user.id, 3600);
        _storage->write(SupabaseClient::sessionKey, QString::fromUtf8(QJsonDocument(forged.toJson()).toJson()));
        auto restored = client();
        // An empty text means that nothing was thrown. The next check shows that the server was
        // really asked and that its refusal was swallowed.
        QVERIFY(failureOf(restored->signOut()).isEmpty());
        QCOMPARE(_backend->requests().last().target, QByteArray("/auth/v1/logout?scope=local"));
        QVERIFY(!restored->currentSession());
    }

    void settingsRowsBelongToTheirUser()
    {
        _backend->addUser(QStringLiteral("fi@example.com"), QStringLiteral("password123"));
        const QString gus = _backend->addUser(QStringLiteral("gus@example.com"), QStringLiteral("password123"));
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("fi@example.com"), QStringLiteral("password123")));
        const QString me = c->currentSession()->user.id;

        // A user with no row yet gets an empty optional, not an error.
        QVERIFY(!awaitResult(c->fetchUserSettings(me)));
        awaitResult(
            c->saveUserSettings(me, QJsonObject{{"ai_mode", "gateway"}}, QStringLiteral("2026-12-16T12:00:00.000")));
        awaitResult(
            c->saveUserSettings(me, QJsonObject{{"ai_mode", "direct"}}, QStringLiteral("2026-12-16T12:00:01.000")));
        QCOMPARE(*awaitResult(c->fetchUserSettings(me)), (QJsonObject{{"ai_mode", "direct"}}));
        // The last request is the fetch just above, so the second save is the one before it.
        const auto& upsert = _backend->requests()[_backend->requests().size() - 2];
        // This header turns the insert into an upsert. Without it, the second save for the same
        // user would collide with the first row instead of replacing "gateway" with "direct".
        QCOMPARE(upsert.header("prefer"), QByteArray("resolution=merge-duplicates,return=minimal"));
        QCOMPARE(QJsonDocument::fromJson(upsert.body).object().value("updated_at").toString(),
                 QStringLiteral("2026-12-16T12:00:01.000"));

        // Another user's row can be neither written nor read with this token.
        QVERIFY(failureOf(c->saveUserSettings(gus, QJsonObject{{"ai_mode", "gateway"}}, QStringLiteral("x")))
                    .contains(QStringLiteral("HTTP 403")));
        // The row is put straight into the backend, so the empty answer below means that it is
        // hidden from this user and not that it is absent.
        _backend->settingsRows.insert(gus, QJsonObject{{"ai_mode", "gateway"}});
        QVERIFY(!awaitResult(c->fetchUserSettings(gus)));
    }

    void noTokenReachesTheLog()
    {
        _backend->addUser(QStringLiteral("hal@example.com"), QStringLiteral("password123"));
        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("hal@example.com"), QStringLiteral("password123")));
        // Copied while signed in, because the sign-out below clears the session and the tokens are
        // still needed for the final checks.
        const AuthSession session = *c->currentSession();
        // Writes both tokens on purpose: the log has to remove them itself and cannot count on
        // callers to leave them out.
        devlog::write(QStringLiteral("session ") + session.accessToken + QLatin1Char(' ') + session.refreshToken);
        _backend->down = true;
        // With the backend down, the sign-out takes its failure path, so whatever is logged there
        // is searched for tokens too.
        QCOMPARE(failureOf(c->signOut()), QStringLiteral("AuthException: Service unavailable"));
        devlog::setSinkForTesting({});
        const QString all = logged.join('\n');
        QVERIFY(!all.contains(session.accessToken));
        QVERIFY(!all.contains(session.refreshToken));
    }

    // The clean-up gateway, as the signed-in user.
    void gatewayCleansUpWithAValidToken()
    {
        _backend->addUser(QStringLiteral("ida@example.com"), QStringLiteral("password123"));
        auto c = client();
        GatewayAiService gateway(c);
        // Nobody is signed in yet, so this also fixes the order of the checks: blank text is
        // answered with an empty string before the session is looked at, and no request is sent.
        QCOMPARE(awaitResult(gateway.cleanup(QStringLiteral("  \n"))), QString());
        QCOMPARE(_backend->requests().size(), 0);
        QCOMPARE(cleanupFailure(gateway, QStringLiteral("hello")),
                 QStringLiteral("Sign in required for Gateway mode."));

        awaitResult(c->signInWithPassword(QStringLiteral("ida@example.com"), QStringLiteral("password123")));
        // The double space shows that the leading space of the text reached the backend, while the
        // trailing one is cut from the result. The next check confirms that the text was sent
        // untouched.
        QCOMPARE(awaitResult(gateway.cleanup(QStringLiteral(" um hello "))), QStringLiteral("Cleaned:  um hello"));
        QCOMPARE(_backend->lastGatewayText, QStringLiteral(" um hello "));
        const auto& call = _backend->requests().last();
        // The token is read after the call, so the comparison uses the session as the call left
        // it.
        QCOMPARE(call.header("authorization"), "Bearer " + c->currentSession()->accessToken.toUtf8());
        QCOMPARE(call.header("apikey"), FakeSupabase::anonKey.toUtf8());
        QVERIFY(call.header("content-type").startsWith("application/json"));
    }

    void gatewayRenewsARefusedTokenOnce()
    {
        _backend->addUser(QStringLiteral("jo@example.com"), QStringLiteral("password123"));
        auto first = client();
        awaitResult(first->signInWithPassword(QStringLiteral("jo@example.com"), QStringLiteral("password123")));
        // The stored session's access token was signed by someone else; its refresh token is good.
        AuthSession forged = *first->currentSession();
        // Only the access token is replaced. The stored expiry still lies well ahead, so the
        // client has no cause to refresh at start and meets the refusal during the clean-up.
        forged.accessToken = FakeSupabase().issueAccessToken(forged.user.id, 3600);
        _storage->write(SupabaseClient::sessionKey, QString::fromUtf8(QJsonDocument(forged.toJson()).toJson()));
        auto c = client();
        GatewayAiService gateway(c);
        QCOMPARE(awaitResult(gateway.cleanup(QStringLiteral("text"))), QStringLiteral("Cleaned: text"));
        // The clean-up succeeded only after a renewal, and the next check shows that the repeated
        // call carried the new token.
        QVERIFY(c->currentSession()->accessToken != forged.accessToken);
        QCOMPARE(_backend->requests().last().header("authorization"),
                 "Bearer " + c->currentSession()->accessToken.toUtf8());

        // A token that is not a JSON Web Token is refused before any request.
        forged.accessToken = QStringLiteral("not-a-token");
        _storage->write(SupabaseClient::sessionKey, QString::fromUtf8(QJsonDocument(forged.toJson()).toJson()));
        auto broken = client();
        // Counted after the client was built, so that only requests made by the clean-up itself
        // could change the number.
        const qsizetype sent = _backend->requests().size();
        GatewayAiService brokenGateway(broken);
        QCOMPARE(cleanupFailure(brokenGateway, QStringLiteral("text")),
                 QStringLiteral("Invalid session token. Please sign out and sign in again."));
        QCOMPARE(_backend->requests().size(), sent);
    }

    // A backend that fails while checking the sign-in is a failed call, not an invalid session:
    // the user is not told to sign in again over a server's trouble.
    void aFailingUserCheckIsNotAnInvalidSession()
    {
        _backend->addUser(QStringLiteral("kim@example.com"), QStringLiteral("password123"));
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("kim@example.com"), QStringLiteral("password123")));
        // Set after the sign-in, so only the gateway's later check of the user meets the 503.
        _backend->userCheckStatus = 503;
        GatewayAiService gateway(c);
        const QString failure = cleanupFailure(gateway, QStringLiteral("text"));
        _backend->userCheckStatus.reset();
        QVERIFY2(
            failure.startsWith(QStringLiteral("AI gateway call failed: HttpException: The account service could not "
                                              "check the sign-in (HTTP 503)")),
            qPrintable(failure));
    }

    void gatewayAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The final line break is trimmed, and a body that is not JSON is wrapped in an object
        // under "raw", so the message has the same form for both kinds of body.
        QTest::newRow("500, not JSON") << 500 << QByteArray("upstream exploded\n")
                                       << "Gateway request failed (500): {\"raw\":\"upstream exploded\"}";
        // The body is cut to 300 characters: the opening {"error":" takes 10 of them, 290 of the
        // 20,000 letters follow, and an ellipsis marks the cut.
        QTest::newRow("long error body, cut")
            << 502 << QByteArray(R"({"error":")") + QByteArray(20000, 'w') + QByteArray(R"("})")
            << "Gateway request failed (502): {\"error\":\"" + QString(290, 'w') + "…";
        // A 401 has its own wording, apart from the general "request failed" of other error
        // statuses.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"expired"})")
                             << R"(Gateway authorization failed (401): {"error":"expired"})";
        // A missing, empty, blank or null result all give the same message, so blank text is never
        // handed on as a successful clean-up.
        QTest::newRow("result missing") << 200 << QByteArray(R"({"model":"x"})") << "Empty result from AI gateway";
        QTest::newRow("result empty") << 200 << QByteArray(R"({"result":""})") << "Empty result from AI gateway";
        QTest::newRow("result only white space")
            << 200 << QByteArray(R"({"result":"  \n"})") << "Empty result from AI gateway";
        QTest::newRow("result null") << 200 << QByteArray(R"({"result":null})") << "Empty result from AI gateway";
        // The answer is valid JSON with status 200 but not an object, so the message names the
        // type that was found.
        QTest::newRow("array") << 200 << QByteArray(R"(["a"])") << "Invalid gateway response payload: array";
        // A result of the wrong type is reported as a failed call and is not converted to the text
        // "42".
        QTest::newRow("result not text") << 200 << QByteArray(R"({"result":42})")
                                         << "AI gateway call failed: FormatException: the result is a number, not text";
    }

    void gatewayAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        _backend->addUser(QStringLiteral("kim@example.com"), QStringLiteral("password123"));
        auto c = client();
        awaitResult(c->signInWithPassword(QStringLiteral("kim@example.com"), QStringLiteral("password123")));
        // Replaces the fake's usual reply. The sign-in check before the call is still answered
        // normally, so the row's status and body are what the clean-up gets to see.
        _backend->gatewayAnswer = std::make_pair(status, body);
        GatewayAiService gateway(c);
        QCOMPARE(cleanupFailure(gateway, QStringLiteral("text")), message);
    }
};

// The tests need an event loop for the network traffic but no windows, so they also run without a
// display.
QTEST_GUILESS_MAIN(TestSupabaseClient)
#include "tst_supabase_client.moc"
