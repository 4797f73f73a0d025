/*
 * Drives a real AuthController against an in-memory backend and checks what comes out: status,
 * messages, and how often the signed-in and signed-out hooks run. A test sets up the fake service,
 * calls create() to build the controller on it, then acts through controller operations or by
 * sending events through the callbacks registered in listen(). The hooks and the change signal
 * feed one set of counters, which init() clears before each test and data row. Whatever the
 * controller must find at start-up, such as a restored session, has to be in the fake before
 * create().
 */
#include "core/foundation/app_exceptions.h"
#include "features/auth/auth_controller.h"
#include "support/wait_for.h"

#include <QTest>

namespace {

AuthSession sessionFor(const QString& id)
{
    AuthSession session;
    session.accessToken = QStringLiteral("a.b.") + id;
    session.refreshToken = QStringLiteral("r-") + id;
    session.expiresAt = 4102444800;
    session.user = AuthUser{id, QStringLiteral("%1@example.com").arg(id)};
    return session;
}

// The backend as the controller sees it: operations that succeed or fail as told, a session,
// and events the test sends.
class FakeAuthService : public AuthService {
public:
    // Read by currentSession() and sent as the initial event by listen(), so it decides whether a
    // new controller starts signed in.
    std::optional<AuthSession> session;
    QString failure; // the next operation fails with this text
    // False stands for a sign-up that still needs e-mail confirmation: the operation succeeds but
    // leaves no session.
    bool signUpGivesSession = false;
    bool signUpEmitsEventFirst = true;
    // Empty until listen() has run; calling it before the controller exists would throw
    // std::bad_function_call.
    std::function<void(const AuthEvent&)> emitEvent;
    std::function<void(const QString&)> emitError;
    QStringList calls;

    QCoro::Task<void> signInWithEmail(QString email, QString) override
    {
        calls << QStringLiteral("signIn");
        failIfTold();
        session = sessionFor(email.section('@', 0, 0));
        emitEvent(AuthEvent{AuthEventKind::signedIn, session});
        co_return;
    }
    QCoro::Task<void> signUp(QString email, QString) override
    {
        calls << QStringLiteral("signUp");
        failIfTold();
        if (signUpGivesSession) {
            session = sessionFor(email.section('@', 0, 0));
            if (signUpEmitsEventFirst)
                emitEvent(AuthEvent{AuthEventKind::signedIn, session});
        }
        co_return;
    }
    // Returns with neither a session nor an event, as when the browser has been opened and the
    // user has not answered yet. The test supplies the outcome later through emitEvent or
    // emitError.
    QCoro::Task<void> signInWithGoogle() override
    {
        calls << QStringLiteral("google");
        failIfTold();
        co_return;
    }
    // The session is dropped and the event sent before a planned failure is thrown, so the
    // controller hears of the sign-out first and of the error afterwards.
    QCoro::Task<void> signOut() override
    {
        calls << QStringLiteral("signOut");
        session.reset();
        emitEvent(AuthEvent{AuthEventKind::signedOut, std::nullopt});
        failIfTold();
        co_return;
    }
    void abandonBrowserSignIn() override { calls << QStringLiteral("abandon"); }
    std::optional<AuthUser> accountAwaitingConfirmation() const override { return std::nullopt; }
    void answerAccountSwitch(bool) override {}
    void listenForAccountSwitch(QObject*, std::function<void()>) override {}
    std::optional<AuthSession> currentSession() const override { return session; }
    // Reports the current session from inside the call, so the controller gets its initial state
    // without waiting for the event loop.
    void listen(QObject*, std::function<void(const AuthEvent&)> onEvent,
                std::function<void(const QString&)> onError) override
    {
        emitEvent = onEvent;
        emitError = onError;
        emitEvent(AuthEvent{AuthEventKind::initialSession, session});
    }

private:
    // Taking the text with std::exchange empties it, so one assignment fails one operation. A test
    // that wants two failures has to set it twice.
    void failIfTold()
    {
        if (!failure.isEmpty())
            throw AuthException(std::exchange(failure, QString()));
    }
};

struct Counts {
    int signedIn = 0;
    int signedOut = 0;
    int notifications = 0;
};

} // namespace

Q_DECLARE_METATYPE(AuthStatus)

class TestAuthController : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeAuthService> _service;
    std::unique_ptr<AuthController> _controller;
    Counts _counts;

    // Hooks and the change counter are attached after the constructor returns, so notifications
    // sent during construction are not counted.
    void create()
    {
        _controller = std::make_unique<AuthController>(_service);
        _controller->onSignedIn = [this]() -> QCoro::Task<void> {
            ++_counts.signedIn;
            co_return;
        };
        _controller->onSignedOut = [this]() -> QCoro::Task<void> {
            ++_counts.signedOut;
            co_return;
        };
        connect(_controller.get(), &Observable::changed, this, [this] { ++_counts.notifications; });
    }

private Q_SLOTS:
    // Only the service and the counters are renewed here; the controller of the preceding test
    // lives on until create() replaces it.
    void init()
    {
        _service = std::make_shared<FakeAuthService>();
        _counts = {};
    }

    void failuresGetFriendlyTexts_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("credentials") << "Invalid login credentials"
                                     << "Invalid email or password.";
        QTest::newRow("registered") << "User already registered"
                                    << "An account with this email already exists.";
        QTest::newRow("password length, whatever minimum") << "Password should be at least 8 characters."
                                                           << "Password must be at least 6 characters.";
        // A text without a mapping of its own gets the general message, and the technical detail,
        // here the request address, stays out of what the user reads.
        QTest::newRow("network") << "Connection refused (POST https://x/auth/v1/token)"
                                 << "Authentication failed. Please try again.";
    }

    // Sign-in and sign-up must translate the same backend text alike. Both calls end normally for
    // the caller: the failure shows up in errorMessage(), and no signed-in hook runs.
    void failuresGetFriendlyTexts()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        create();
        _service->failure = failure;
        awaitResult(_controller->signInWithEmail(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(_controller->errorMessage(), std::optional<QString>(message));
        QCOMPARE(_controller->status(), AuthStatus::unauthenticated);
        // The sign-in above used up the planned failure, so it is set again for the sign-up.
        _service->failure = failure;
        QVERIFY(!awaitResult(_controller->signUp(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
        QCOMPARE(_controller->errorMessage(), std::optional<QString>(message));
        QCOMPARE(_counts.signedIn, 0);
    }

    void signInRunsTheHookOncePerPassage()
    {
        create();
        QCOMPARE(_controller->status(), AuthStatus::unauthenticated);
        awaitResult(_controller->signInWithEmail(QStringLiteral("ann@example.com"), QStringLiteral("pw")));
        QCOMPARE(_controller->status(), AuthStatus::authenticated);
        QCOMPARE(_controller->user()->id, QStringLiteral("ann"));
        // Retried because the hook may run after the operation has returned. The event sent by the
        // fake and the completed operation both tell of the same sign-in, yet they may count as
        // one.
        QTRY_COMPARE(_counts.signedIn, 1);

        // A refresh of the same user: listeners hear of it, no hook, messages kept.
        const int before = _counts.notifications;
        _service->emitEvent(AuthEvent{AuthEventKind::tokenRefreshed, sessionFor(QStringLiteral("ann"))});
        QCOMPARE(_counts.notifications, before + 1);
        // Gives a wrongly scheduled hook time to run; without the pause the next check could pass
        // too early.
        QTest::qWait(10);
        QCOMPARE(_counts.signedIn, 1);

        // Another user: the hook again.
        _service->emitEvent(AuthEvent{AuthEventKind::userUpdated, sessionFor(QStringLiteral("bob"))});
        QTRY_COMPARE(_counts.signedIn, 2);
    }

    void signOutRunsItsHookOnce()
    {
        // Has to come before create(), since the initial event is sent while the controller starts
        // listening.
        _service->session = sessionFor(QStringLiteral("cat"));
        create();
        // Created with a restored session: signed in, no hook.
        QCOMPARE(_controller->status(), AuthStatus::authenticated);
        QTest::qWait(10);
        QCOMPARE(_counts.signedIn, 0);

        awaitResult(_controller->signOut());
        QCOMPARE(_controller->status(), AuthStatus::unauthenticated);
        QTRY_COMPARE(_counts.signedOut, 1);
        QTest::qWait(10);
        QCOMPARE(_counts.signedOut, 1); // the backend's own signed-out event did not run it again

        awaitResult(_controller->signOut()); // while signed out
        QTest::qWait(10);
        QCOMPARE(_counts.signedOut, 1);

        // A sign-out reported by the backend while signed in.
        _service->emitEvent(AuthEvent{AuthEventKind::signedIn, sessionFor(QStringLiteral("cat"))});
        // Both events arrive back to back, without a return to the event loop between them, and
        // the sign-out must still be noticed as a passage of its own.
        _service->emitEvent(AuthEvent{AuthEventKind::signedOut, std::nullopt});
        QTRY_COMPARE(_counts.signedOut, 2);

        // A failed backend sign-out leaves the user signed out with a message.
        _service->emitEvent(AuthEvent{AuthEventKind::signedIn, sessionFor(QStringLiteral("cat"))});
        // The fake throws this after it has sent its signed-out event, so the status and the
        // message are checked for a sign-out that was half done.
        _service->failure = QStringLiteral("Service unavailable");
        awaitResult(_controller->signOut());
        QCOMPARE(_controller->status(), AuthStatus::unauthenticated);
        QCOMPARE(_controller->errorMessage(),
                 std::optional<QString>(QStringLiteral("Authentication failed. Please try again.")));
    }

    // The result of signUp() is true only where confirmation is pending. It is false both when a
    // session came at once and, as the failure test shows, when the sign-up failed, so callers
    // need the status to tell these two apart.
    void signUpResults()
    {
        create();
        // E-mail confirmation pending.
        QVERIFY(awaitResult(_controller->signUp(QStringLiteral("dan@example.com"), QStringLiteral("pw"))));
        QCOMPARE(_controller->infoMessage(),
                 std::optional<QString>(
                     QStringLiteral("Account created. Check your email to confirm your account, then sign in.")));
        QVERIFY(!_controller->user());
        QCOMPARE(_controller->status(), AuthStatus::unauthenticated);

        // A session at once, the event before or after the operation: the hook runs once.
        for (bool eventFirst : {true, false}) {
            // Returns the controller to signed out, so the second pass starts as the first did and
            // does not inherit its user.
            _service->session.reset();
            _service->emitEvent(AuthEvent{AuthEventKind::signedOut, std::nullopt});
            _service->signUpGivesSession = true;
            _service->signUpEmitsEventFirst = eventFirst;
            // The counter runs on across passes, so each compares with its own starting value: 0
            // to 1 in the first, 1 to 2 in the second.
            const int hooks = _counts.signedIn;
            QVERIFY(!awaitResult(_controller->signUp(QStringLiteral("eve@example.com"), QStringLiteral("pw"))));
            // In the second pass the operation has already returned with a session stored but no
            // event sent. The late event names the same user and must not start the hook a second
            // time.
            if (!eventFirst)
                _service->emitEvent(AuthEvent{AuthEventKind::signedIn, _service->session});
            QCOMPARE(_controller->status(), AuthStatus::authenticated);
            QTRY_COMPARE(_counts.signedIn, hooks + 1);
            QTest::qWait(10);
            QCOMPARE(_counts.signedIn, hooks + 1);
        }
    }

    void anUnansweredBrowserSignInEnds()
    {
        create();
        // Short enough to expire well within the default five-second limit of QTRY_COMPARE. The
        // fake gives no answer, so only this limit can end the loading state.
        _controller->setBrowserSignInLimit(std::chrono::milliseconds(50));
        awaitResult(_controller->signInWithGoogle());
        QCOMPARE(_controller->status(), AuthStatus::loading);
        QTRY_COMPARE(_controller->status(), AuthStatus::unauthenticated);
        QVERIFY(_controller->errorMessage());

        // A failure reported by the backend ends it at once; a signed-in event ends it too.
        _controller->setBrowserSignInLimit(std::chrono::minutes(5));
        awaitResult(_controller->signInWithGoogle());
        _service->emitError(QStringLiteral("AuthException: invalid flow state"));
        QCOMPARE(_controller->status(), AuthStatus::unauthenticated);
        QCOMPARE(_controller->errorMessage(),
                 std::optional<QString>(QStringLiteral("Authentication failed. Please try again.")));
        awaitResult(_controller->signInWithGoogle());
        _service->emitEvent(AuthEvent{AuthEventKind::signedIn, sessionFor(QStringLiteral("fay"))});
        QCOMPARE(_controller->status(), AuthStatus::authenticated);
        // One, because the two earlier attempts ended without a user.
        QTRY_COMPARE(_counts.signedIn, 1);
    }
};

// Runs the tests on a QCoreApplication: timers and queued calls work, and no display is needed.
QTEST_GUILESS_MAIN(TestAuthController)
#include "tst_auth_controller.moc"
