/*
 * Drives the sign-in and sign-up pages with simulated keys and clicks, from the form through the
 * controller, service and client to a backend on this machine and back to the labels. Each test
 * builds its own Rig, so accounts, requests and session start afresh. The pages report navigation
 * through callbacks that the Rig merely counts, so a test that changes screens does it itself.
 * Answers arrive through the event loop, which is why they are polled or awaited.
 */
#include "core/backend/supabase_client.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_form.h"
#include "features/auth/sign_in_page.h"
#include "features/auth/sign_up_page.h"
#include "features/auth/supabase_auth_service.h"
#include "support/fake_supabase.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// The account screens over the account controller and a loopback hosted backend.
class TestAuthScreens : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

    // Members are destroyed in reverse order, so root and the pages it owns go before the
    // controller, client and backend behind them.
    struct Rig {
        FakeSupabase backend;
        std::shared_ptr<SupabaseClient> client = std::make_shared<SupabaseClient>();
        std::shared_ptr<AuthController> auth;
        QUrl opened;
        QWidget root;
        int backs = 0;
        int createAccounts = 0;
        int showSignIns = 0;

        explicit Rig(const QuilTheme& theme)
        {
            // The storage is attached by a task, so the constructor waits for it; otherwise the
            // controller could be built while the attachment was still running.
            client->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
            awaitResult(client->attachSessionStorage(std::make_shared<MemorySessionStorage>()));
            // The URL opener keeps the address and returns true, so a browser sign-in can start
            // without a real browser.
            auth =
                std::make_shared<AuthController>(std::make_shared<SupabaseAuthService>(client, [this](const QUrl& url) {
                    opened = url;
                    return true;
                }));
            // The theme is passed by address and must outlive the window; _theme belongs to the
            // test object, so it does.
            setQuilTheme(&root, &theme);
            root.resize(1120, 760);
        }
        SignInPage* signIn()
        {
            auto* page = new SignInPage(
                auth, [this] { ++createAccounts; }, [this] { ++backs; }, &root);
            page->resize(root.size());
            root.show();
            // Needed when root is already visible, as after a sign-up page: a child added then
            // stays hidden until it is shown itself.
            page->show();
            return page;
        }
        SignUpPage* signUp()
        {
            auto* page = new SignUpPage(
                auth, [this] { ++showSignIns; }, [this] { ++backs; }, &root);
            page->resize(root.size());
            root.show();
            page->show();
            return page;
        }
        template <typename T = QWidget>
        T* find(QWidget* page, const char* name) const
        {
            return page->findChild<T*>(QLatin1String(name));
        }
        void shot(const QString& name)
        {
            // Gives the event loop time to lay out and paint before the grab. The picture lands
            // beside the test program.
            QTest::qWait(60);
            root.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-auth-") + name
                             + QStringLiteral(".png"));
        }
        // The body of the last password sign-in the backend received.
        QJsonObject lastPasswordGrant() const
        {
            // Walks back from the newest request, so a repeated sign-in is found before the failed
            // one. Sign-up requests match as well, which signUpAwaitingConfirmation relies on;
            // with no match the result is an empty object.
            for (qsizetype i = backend.requests().size() - 1; i >= 0; --i) {
                const LoopbackHttpServer::Request& r = backend.requests()[i];
                if (r.target.contains("grant_type=password") || r.target.contains("/signup"))
                    return QJsonDocument::fromJson(r.body).object();
            }
            return {};
        }
    };

private Q_SLOTS:
    // Wrong password: the message under the buttons, both fields as typed. Then the right one:
    // the e-mail goes trimmed, the password as typed (spaces too), and the signed-in block
    // replaces the form; signing out there brings the form back.
    void signInWithEmail()
    {
        Rig rig(_theme);
        rig.backend.addUser(QStringLiteral("ada@example.com"), QStringLiteral(" pass word "));
        SignInPage* page = rig.signIn();
        QLineEdit* email = page->form()->emailField()->lineEdit();
        QLineEdit* password = page->form()->passwordField()->lineEdit();
        QTRY_VERIFY(email->hasFocus());
        rig.shot(QStringLiteral("sign-in"));
        QTest::keyClicks(email, QStringLiteral("  ada@example.com "));
        QTest::keyClick(email, Qt::Key_Return); // on to the password
        QVERIFY(password->hasFocus());
        QTest::keyClicks(password, QStringLiteral("wrong"));
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_VERIFY(rig.find(page, "authError")->isVisible());
        // The password field had to give the focus up while the sign-in ran; it has it back, so
        // Enter tries again rather than pressing Back.
        QTRY_VERIFY(password->hasFocus());
        QCOMPARE(rig.find<QLabel>(page, "authError")->text(), QStringLiteral("Invalid email or password."));
        QCOMPARE(email->text(), QStringLiteral("  ada@example.com "));
        QCOMPARE(password->text(), QStringLiteral("wrong"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        rig.shot(QStringLiteral("sign-in-error"));

        // Only the password is typed again. The e-mail keeps its spaces from the first try, so the
        // trimmed address checked below comes from that same text.
        password->clear();
        QTest::keyClicks(password, QStringLiteral(" pass word "));
        QVERIFY(password->hasFocus());
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE(rig.auth->status(), AuthStatus::authenticated);
        // Read after the status has changed, when the second request is recorded; the first one's
        // body holds "wrong" and would fail the comparison.
        const QJsonObject sent = rig.lastPasswordGrant();
        QCOMPARE(sent.value("email").toString(), QStringLiteral("ada@example.com"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral(" pass word "));
        QTRY_VERIFY(rig.find(page, "signedInAccount")->isVisible());
        QCOMPARE(rig.find<QLabel>(page, "signedInAccount")->text(), QStringLiteral("Signed in as ada@example.com"));
        QVERIFY(!page->form()->isVisible());
        rig.shot(QStringLiteral("signed-in"));
        QTest::mouseClick(rig.find<QAbstractButton>(page, "authSignOutButton"), Qt::LeftButton);
        QTRY_COMPARE(rig.auth->status(), AuthStatus::unauthenticated);
        QTRY_VERIFY(page->form()->isVisible());
    }

    // While an operation runs (a browser sign-in waiting for the provider) every control but
    // Back is off; Back still works.
    void busyLeavesOnlyBack()
    {
        Rig rig(_theme);
        SignInPage* page = rig.signIn();
        // Nobody visits the address the opener receives, so no answer from the provider follows
        // and the status stays at loading for the checks below.
        QTest::mouseClick(rig.find<QAbstractButton>(page, "googleButton"), Qt::LeftButton);
        QTRY_COMPARE(rig.auth->status(), AuthStatus::loading);
        QVERIFY(rig.opened.isValid());
        for (const char* name : {"googleButton", "authPrimaryButton", "authSecondaryButton"})
            QVERIFY2(!rig.find<QAbstractButton>(page, name)->isEnabled(), name);
        QVERIFY(!page->form()->emailField()->isEnabled());
        QVERIFY(!page->form()->passwordField()->isEnabled());
        auto* back = rig.find<QAbstractButton>(page, "authBack");
        QVERIFY(back->isEnabled());
        rig.shot(QStringLiteral("sign-in-busy"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(rig.backs, 1);
        QTest::mouseClick(rig.find<QAbstractButton>(page, "authPrimaryButton"), Qt::LeftButton);
        QCOMPARE(rig.createAccounts, 0);
    }

    // A sign-up that awaits the e-mail's confirmation goes to the sign-in screen, which says so
    // in the primary colour, with empty fields.
    void signUpAwaitingConfirmation()
    {
        Rig rig(_theme);
        rig.backend.requireEmailConfirmation = true;
        SignUpPage* page = rig.signUp();
        QTRY_VERIFY(page->form()->emailField()->lineEdit()->hasFocus());
        rig.shot(QStringLiteral("sign-up"));
        QTest::keyClicks(page->form()->emailField()->lineEdit(), QStringLiteral(" new@example.com"));
        QTest::keyClicks(page->form()->passwordField()->lineEdit(), QStringLiteral("secret 123"));
        QTest::mouseClick(rig.find<QAbstractButton>(page, "authPrimaryButton"), Qt::LeftButton);
        // The page asks for the sign-in screen, but the Rig only counts that, so the test swaps
        // the pages itself.
        QTRY_COMPARE(rig.showSignIns, 1);
        const QJsonObject sent = rig.lastPasswordGrant();
        QCOMPARE(sent.value("email").toString(), QStringLiteral("new@example.com"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral("secret 123"));

        // The new page gets the same controller and nothing else from the sign-up, so the notice
        // it shows must have come through auth, not from the deleted page.
        delete page;
        SignInPage* signIn = rig.signIn();
        QVERIFY(rig.find(signIn, "authInfo")->isVisible());
        QCOMPARE(rig.find<QLabel>(signIn, "authInfo")->text(),
                 QStringLiteral("Account created. Check your email to confirm your account, then sign in."));
        QCOMPARE(signIn->form()->email(), QString());
        QCOMPARE(signIn->form()->password(), QString());
        rig.shot(QStringLiteral("sign-in-info"));

        // The other screen's action.
        QTest::mouseClick(rig.find<QAbstractButton>(signIn, "authSecondaryButton"), Qt::LeftButton);
        QCOMPARE(rig.createAccounts, 1);
    }

    // The sign-up screen shows its form even to a signed-in user.
    void signUpAlwaysShowsTheForm()
    {
        Rig rig(_theme);
        rig.backend.addUser(QStringLiteral("bo@example.com"), QStringLiteral("password123"));
        // Signs in through the controller with no page open and waits for the end, so the sign-up
        // page is built when the user is already authenticated.
        awaitResult(rig.auth->signInWithEmail(QStringLiteral("bo@example.com"), QStringLiteral("password123")));
        QCOMPARE(rig.auth->status(), AuthStatus::authenticated);
        SignUpPage* page = rig.signUp();
        QVERIFY(page->form()->isVisible());
        // Here the secondary button leads to sign-in; on the sign-in page the button of the same
        // name leads to account creation.
        QTest::mouseClick(rig.find<QAbstractButton>(page, "authSecondaryButton"), Qt::LeftButton);
        QCOMPARE(rig.showSignIns, 1);
    }
};

QTEST_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
