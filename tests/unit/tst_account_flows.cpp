/*
 * Drives sign-in, session restore and settings sync against a fake backend that each test creates
 * for itself. The two link tests wire a client, an auth service and a controller by hand and pass
 * the browser's redirect back through handleDeepLink; the others build the app's services through
 * ServiceLocator and fetch them from its registry. A restart is played by ending an inner scope
 * and building a second locator on the same home folder and secret store. Coroutines are run to
 * their end with awaitResult, while effects that arrive later are polled with the QTRY macros.
 */
#include "core/backend/supabase_client.h"
#include "core/foundation/dev_log.h"
#include "core/platform/single_instance.h"
#include "core/services/secure_storage_service.h"
#include "di/service_locator.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_speech_engine.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/auth/supabase_auth_service.h"
#include "features/dictation/dictation_controller.h"
#include "features/settings/hybrid_settings_service.h"
#include "features/settings/settings_controller.h"
#include "features/transcription/live_transcription_coordinator.h"
#include "support/fake_supabase.h"
#include "support/wait_for.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

namespace {

// Follows the provider's page the way a browser would, up to the redirect back to the app.
QUrl followToTheApp(const QUrl& page)
{
    QNetworkAccessManager network;
    QNetworkRequest request(page);
    // Qt 6 follows redirects by default, but the target here has the app's own scheme, which the
    // network manager cannot fetch. With manual handling the redirect stays the final answer and
    // its Location header can be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    // The reply is passed as a parameter because a coroutine copies its parameters into its own
    // frame, while a capture would stay behind in the lambda object.
    awaitResult([](QNetworkReply* r) -> QCoro::Task<void> { co_await qCoro(r).waitForFinished(); }(reply));
    // An answer without a Location header gives an empty QUrl, so a page that did not redirect
    // shows up in the callers' checks of the link.
    const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    return location;
}

} // namespace

// The account end to end: the browser sign-in through a link handed to the running app by a
// second process, a restored sign-in with the backend down, and what stays on disk.
class TestAccountFlows : public QObject {
    Q_OBJECT

    QTemporaryDir _home;

private Q_SLOTS:
    // The sign-in opens the provider's page, the redirect is followed by hand, a real second
    // process gets the link as its argument, the socket carries it here, and the client turns its
    // code into a session. A second sign-in on top of that session is then refused, to show that a
    // refusal does not sign the user out.
    void browserSignInCompletesThroughALinkFromASecondProcess()
    {
        FakeSupabase backend;
        backend.browserUserEmail = QStringLiteral("gil@example.com");
        // The account is chosen through browserUserEmail, so the password plays no part in this
        // flow.
        const QString userId = backend.addUser(backend.browserUserEmail, QStringLiteral("unused-password"));
        auto client = std::make_shared<SupabaseClient>();
        client->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
        auto storage = std::make_shared<MemorySessionStorage>();
        // The test keeps its own pointer to the storage, so it can look directly at the verifier
        // and session entries that the client writes and removes.
        awaitResult(client->attachSessionStorage(storage));

        QUrl opened;
        // Instead of starting a browser, the callback records the page and reports success. It
        // captures opened by reference, so that variable is declared before the service that holds
        // the callback.
        auto service = std::make_shared<SupabaseAuthService>(client, [&opened](const QUrl& url) {
            opened = url;
            return true;
        });
        AuthController controller(service);

        // This process is the running app.
        const QString socket = _home.filePath(QStringLiteral("instance"));
        // The socket lies in the temporary folder, so the test neither meets nor disturbs an
        // instance the user has running.
        SingleInstance instance(socket);
        QVERIFY(instance.listen());
        // The lambda holds its own shared_ptr to the client. The connection ends when instance is
        // destroyed at the end of the test.
        connect(&instance, &SingleInstance::messageReceived, this,
                [client](const QString& message) { client->handleDeepLink(QUrl(message)); });

        awaitResult(controller.signInWithGoogle());
        // signInWithGoogle finishes once the page has been handed to the browser, not when the
        // user is signed in, so the status is still loading here.
        QCOMPARE(controller.status(), AuthStatus::loading);
        const QUrlQuery page(opened);
        QCOMPARE(opened.path(), QStringLiteral("/auth/v1/authorize"));
        QCOMPARE(page.queryItemValue("provider"), QStringLiteral("google"));
        // redirect_to is a URL with a query of its own, percent-encoded inside the outer query. It
        // has to be fully decoded before it can be parsed as a URL again.
        const QUrl redirect(page.queryItemValue("redirect_to", QUrl::FullyDecoded));
        QCOMPARE(redirect.toString(QUrl::RemoveQuery), QStringLiteral("quillora://auth-callback"));
        QVERIFY(QUrlQuery(redirect).queryItemValue("state").size() >= 43);
        QCOMPARE(page.queryItemValue("code_challenge_method"), QStringLiteral("s256"));
        // The verifier has to be stored before the browser comes back, because the code in the
        // answer can be exchanged only together with it.
        QVERIFY(storage->read(SupabaseClient::codeVerifierKey));

        // The browser lands on the app's link; the system starts a second ondrelis with it.
        const QUrl link = followToTheApp(opened);
        QCOMPARE(link.scheme(), QStringLiteral("quillora"));
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The second process inherits the rest of the environment; this variable leads it to the
        // temporary socket. Without it the link would not reach the instance listening here.
        environment.insert(QStringLiteral("ONDRELIS_INSTANCE_SOCKET"), socket);
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ONDRELIS_HOST_BINARY), {link.toString()});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);

        // waitForFinished does not run this thread's event loop, so the link is handled only while
        // this line polls. The exchange of the code for a session happens in the same wait.
        QTRY_COMPARE(controller.status(), AuthStatus::authenticated);
        QCOMPARE(controller.user()->id, userId);
        QVERIFY(!storage->read(SupabaseClient::codeVerifierKey)); // used once, then gone
        QVERIFY(storage->read(SupabaseClient::sessionKey));

        // The provider's refusal of the next sign-in comes back with its state and is shown.
        awaitResult(controller.signInWithGoogle());
        QStringList errors;
        connect(client.get(), &SupabaseClient::authError, this, [&](const QString& e) { errors << e; });
        // opened now holds the page of the second sign-in. Building the refusal from its
        // redirect_to keeps the new state, without which the client would not take the link as an
        // answer to that sign-in.
        QUrl refusal(QUrlQuery(opened).queryItemValue("redirect_to", QUrl::FullyDecoded));
        QUrlQuery refusalQuery(refusal);
        // QUrlQuery leaves a plus sign as it is, so the client itself has to turn it into the
        // space that the expected message contains.
        refusalQuery.addQueryItem(QStringLiteral("error_description"), QStringLiteral("Access+denied"));
        refusal.setQuery(refusalQuery);
        client->handleDeepLink(refusal);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.last(), QStringLiteral("AuthException: Access denied"));
        // The refused attempt goes back from loading to authenticated, because the earlier session
        // still stands. The error message is shown beside it.
        QCOMPARE(controller.status(), AuthStatus::authenticated);
        QVERIFY(controller.errorMessage());
    }

    // A sign-in link is taken only as the answer to the browser sign-in this app started: a
    // link from a web page or another program never becomes the session, and a sign-in for
    // another account waits for the signed-in user's answer.
    void signInLinksCannotSwapTheAccount()
    {
        FakeSupabase backend;
        const QString victimId = backend.addUser(QStringLiteral("vera@example.com"), QStringLiteral("vera-password"));
        const QString attackerId = backend.addUser(QStringLiteral("mal@example.com"), QStringLiteral("mal-password"));
        backend.browserUserEmail = QStringLiteral("mal@example.com");

        // The attacker's own tokens and a code issued for the attacker's own challenge.
        SupabaseClient attacker;
        attacker.initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
        awaitResult(attacker.attachSessionStorage(std::make_shared<MemorySessionStorage>()));
        awaitResult(attacker.signInWithPassword(QStringLiteral("mal@example.com"), QStringLiteral("mal-password")));
        // These tokens are valid on the backend. If a link carrying them is ignored later, that is
        // because of how they arrived and not because the backend would reject them.
        const AuthSession stolen = *attacker.currentSession();
        // prepareOAuthSignIn returns the page without opening a browser. The code that comes back
        // belongs to this separate client's verifier, which the client under test does not have.
        const QUrl attackerCodeLink = followToTheApp(attacker.prepareOAuthSignIn("google", "quillora://auth-callback"));
        const QString attackerCode = QUrlQuery(attackerCodeLink).queryItemValue("code");
        QVERIFY(!attackerCode.isEmpty());

        auto client = std::make_shared<SupabaseClient>();
        client->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
        auto storage = std::make_shared<MemorySessionStorage>();
        awaitResult(client->attachSessionStorage(storage));
        QUrl opened;
        auto service = std::make_shared<SupabaseAuthService>(client, [&opened](const QUrl& url) {
            opened = url;
            return true;
        });
        AuthController controller(service);
        awaitResult(controller.signInWithEmail(QStringLiteral("vera@example.com"), QStringLiteral("vera-password")));
        QCOMPARE(controller.user()->id, victimId);
        QStringList errors;
        connect(client.get(), &SupabaseClient::authError, this, [&](const QString& e) { errors << e; });
        // Counts the code exchanges since the start of the test. The password sign-ins are left
        // out, so the count is 0 while links are ignored and 1 after the real answer, even though
        // that answer is delivered twice.
        const auto exchanges = [&backend] {
            int count = 0;
            for (const auto& request : backend.requests())
                count += request.target.contains("grant_type=pkce") ? 1 : 0;
            return count;
        };
        // That nothing happens cannot be polled for. The fixed wait runs the event loop for 300
        // ms, so a wrong exchange or session change would have time to show.
        const auto settle = [] { QTest::qWait(300); };

        // Both tokens go into one arg call, which fills %1 and %2 in a single pass. With chained
        // calls, a percent sequence inside the first token could be taken for a placeholder.
        const QString fragmentLink =
            QStringLiteral(
                "quillora://auth-callback#access_token=%1&refresh_token=%2&expires_in=3600&token_type=bearer")
                .arg(stolen.accessToken, stolen.refreshToken);
        const QString codeLink = QStringLiteral("quillora://auth-callback?code=") + attackerCode;

        // No sign-in pending: neither tokens nor a code do anything, and nothing is shown.
        for (const QString& link : {fragmentLink, codeLink, codeLink + QStringLiteral("&state=guess")}) {
            // The call returns true although nothing comes of the link, so its result must not be
            // read as a successful sign-in.
            QVERIFY(client->handleDeepLink(QUrl(link)));
            settle();
            QCOMPARE(client->currentSession()->user.id, victimId);
        }
        QCOMPARE(exchanges(), 0);

        // A sign-in pending: a link without its state, with another state, or with tokens does
        // nothing either, and the sign-in goes on waiting for its own answer.
        awaitResult(controller.signInWithGoogle());
        // Two levels are unpacked: the recorded page gives redirect_to, and the decoded redirect
        // gives the state that the client expects back.
        const QString state = QUrlQuery(QUrl(QUrlQuery(opened).queryItemValue("redirect_to", QUrl::FullyDecoded)))
                                  .queryItemValue("state");
        // The first link has the right state but brings tokens instead of a code. With a state of
        // 43 characters, the last link has the right length and the right first 42 characters, so
        // comparing a prefix or the length would let it through.
        for (const QString& link : {fragmentLink + QStringLiteral("&state=") + state, codeLink,
                                    codeLink + QStringLiteral("&state=") + state.left(42) + QStringLiteral("x")}) {
            QVERIFY(client->handleDeepLink(QUrl(link)));
            settle();
            QCOMPARE(client->currentSession()->user.id, victimId);
        }
        QCOMPARE(exchanges(), 0);
        QVERIFY(errors.isEmpty());
        // Still loading means that the wrong links did not end the pending sign-in; the genuine
        // answer further down depends on that.
        QCOMPARE(controller.status(), AuthStatus::loading);

        // The real answer signs in another account (the user picked it in the browser): it
        // waits for the user, the signed-in account stays until then, and "keep" drops it.
        const QUrl answer = followToTheApp(opened);
        client->handleDeepLink(answer);
        QTRY_VERIFY(controller.accountAwaitingConfirmation());
        QCOMPARE(controller.accountAwaitingConfirmation()->id, attackerId);
        QCOMPARE(controller.status(), AuthStatus::authenticated);
        QCOMPARE(client->currentSession()->user.id, victimId);
        // The first delivery used up the pending sign-in, so the same link now finds none and the
        // exchange count stays at 1.
        client->handleDeepLink(answer); // used once
        settle();
        QCOMPARE(exchanges(), 1);
        controller.keepSignedInAccount();
        QVERIFY(!controller.accountAwaitingConfirmation());
        QCOMPARE(client->currentSession()->user.id, victimId);
        // The stored session is checked as well as the one in memory. If the new account had
        // already been written to storage, the next start would restore it in spite of the user's
        // choice to keep the old one.
        QCOMPARE(QJsonDocument::fromJson(storage->read(SupabaseClient::sessionKey)->toUtf8())
                     .object()
                     .value("user")
                     .toObject()
                     .value("id")
                     .toString(),
                 victimId);

        // Asked again, the user agrees: now the other account is signed in.
        awaitResult(controller.signInWithGoogle());
        client->handleDeepLink(followToTheApp(opened));
        QTRY_VERIFY(controller.accountAwaitingConfirmation());
        // The switch needs no further request: user() is compared right after the call, without
        // polling.
        controller.confirmAccountSwitch();
        QCOMPARE(controller.user()->id, attackerId);

        // An answer that comes after the sign-in's lifetime is refused.
        awaitResult(controller.signOut());
        client->setBrowserSignInLifetime(std::chrono::milliseconds(50));
        awaitResult(controller.signInWithGoogle());
        // The link is fetched in time and only its delivery is late: it is handed over at least
        // 100 ms after a sign-in that may last 50 ms. The refusal also clears the verifier and
        // reports no error.
        const QUrl late = followToTheApp(opened);
        QTest::qWait(100);
        client->handleDeepLink(late);
        settle();
        QVERIFY(!client->currentSession());
        QVERIFY(!storage->read(SupabaseClient::codeVerifierKey));
        QVERIFY(errors.isEmpty());
    }

    // The whole account life through the registry, then every file written and the log are
    // searched for the secrets.
    void noSecretIsLeftInTheClear()
    {
        FakeSupabase backend;
        const QString password = QStringLiteral("horse-battery-staple-42");
        const QString userId = backend.addUser(QStringLiteral("hana@example.com"), password);
        // A folder of its own keeps the search to files written by this test, apart from what
        // others leave in _home.
        QTemporaryDir home;
        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });

        // These outlive the inner scope, because the search needs them after the registry and the
        // locator are gone.
        std::optional<AuthSession> firstSession;
        QString verifier;
        {
            // The registry is declared before the locator that refers to it, so it is destroyed
            // after it.
            ServiceRegistry registry;
            ServiceLocatorDependencies dependencies;
            dependencies.backend = makeShared<SupabaseClient>();
            dependencies.backend->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
            dependencies.speechEngine = std::make_shared<FakeSpeechEngine>();
            dependencies.paths = std::make_shared<FolderPlatformPaths>(home.path());
            dependencies.secrets = std::make_shared<MemorySecretStore>();
            dependencies.defaultWhisperModel = SpeechModel::named(QStringLiteral("tiny.en"));
            dependencies.openBrowser = [](const QUrl&) { return true; };
            ServiceLocator locator(registry, dependencies);
            awaitResult(locator.setupServiceLocator());

            const auto auth = registry.get<AuthController>();
            awaitResult(auth->signInWithGoogle()); // leaves a verifier waiting
            // The secret is a JSON object, so the verifier is taken out as a bare string;
            // searching for the whole object would miss a verifier written somewhere else on its
            // own. A missing secret ends up as an empty string, which the next check catches.
            verifier = QJsonDocument::fromJson(registry.get<SecureStorageService>()
                                                   ->secret(SupabaseClient::codeVerifierKey)
                                                   .value_or(QString())
                                                   .toUtf8())
                           .object()
                           .value("verifier")
                           .toString();
            QVERIFY(!verifier.isEmpty());
            awaitResult(auth->signInWithEmail(QStringLiteral("hana@example.com"), password));
            QCOMPARE(auth->status(), AuthStatus::authenticated);
            // The settings service learns of the sign-in later than the auth controller, so its
            // user is polled for. currentUserId is reached through the concrete class, hence the
            // cast.
            QTRY_COMPARE(
                std::dynamic_pointer_cast<HybridSettingsService>(registry.get<SettingsService>())->currentUserId(),
                std::optional<QString>(userId));
            // The refresh below may replace these tokens, so the first pair is copied now and both
            // generations can be searched for.
            firstSession = dependencies.backend->currentSession();

            awaitResult(registry.get<SettingsController>()->update(&UserSettings::micSensitivity, 0.35));
            QCOMPARE(backend.settingsRows.value(userId).value("mic_sensitivity").toDouble(), 0.35);
            // The refresh adds its own request to the backend's record, from which the search
            // later picks up the tokens. The update that follows shows that settings still reach
            // the account after it.
            awaitResult(dependencies.backend->refreshSession());
            awaitResult(registry.get<SettingsController>()->update(&UserSettings::ollamaModel, QStringLiteral("phi3")));
            QCOMPARE(backend.settingsRows.value(userId).value("ollama_model").toString(), QStringLiteral("phi3"));

            awaitResult(auth->signOut());
            QTRY_VERIFY(
                !std::dynamic_pointer_cast<HybridSettingsService>(registry.get<SettingsService>())->currentUserId());
            // After the sign-out a change stays on this computer: the local value becomes 0.45
            // while the account's row keeps the 0.35 written earlier.
            awaitResult(registry.get<SettingsController>()->update(&UserSettings::micSensitivity, 0.45));
            QCOMPARE(backend.settingsRows.value(userId).value("mic_sensitivity").toDouble(), 0.35);
        }
        // The sink refers to logged, so it is removed before that list goes away. It stays in
        // place until the inner scope has ended, so lines logged during teardown are searched too.
        devlog::setSinkForTesting({});

        QStringList secrets{password, verifier, firstSession->accessToken, firstSession->refreshToken};
        // Tokens and verifiers used along the way are gathered from what the backend received. A
        // body that is not a JSON object parses to an empty one and adds nothing.
        for (const auto& request : backend.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            for (const char* member : {"refresh_token", "code_verifier"}) {
                if (body.contains(QLatin1String(member)))
                    secrets << body.value(QLatin1String(member)).toString();
            }
            // The anon key is sent as a bearer value too, but it is a public key and does not
            // count as a secret. mid(7) cuts off the seven characters of "Bearer ".
            if (request.header("authorization").startsWith("Bearer ")
                && request.header("authorization") != "Bearer " + FakeSupabase::anonKey.toUtf8())
                secrets << QString::fromLatin1(request.header("authorization").mid(7));
        }
        // Each text contains the empty string, so one empty entry would make all the searches
        // below report a find.
        secrets.removeAll(QString());
        // Without the Hidden flag the iterator would pass over dot files, and a secret in one of
        // them would go unnoticed.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int searched = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            ++searched;
            for (const QString& secret : std::as_const(secrets))
                QVERIFY2(!content.contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
        // A search over no files would pass without proving anything, so at least two must have
        // been read.
        QVERIFY(searched >= 2);
        const QString log = logged.join('\n');
        for (const QString& secret : std::as_const(secrets))
            QVERIFY(!log.contains(secret));
    }

    // The first run signs in and saves a choice while the backend answers. The second starts on
    // the same folder and secrets with the backend down, and must come up signed in with that
    // choice.
    void aRestoredSignInWithTheBackendDownStartsWithLocalSettings()
    {
        FakeSupabase backend;
        backend.addUser(QStringLiteral("ivo@example.com"), QStringLiteral("password123"));
        QTemporaryDir home;
        // The secret store is shared by both runs, which is how the second one finds the session
        // of the first.
        const auto secrets = std::make_shared<MemorySecretStore>();
        {
            ServiceRegistry registry;
            ServiceLocator locator(registry, dependenciesFor(backend, home.path(), secrets));
            awaitResult(locator.setupServiceLocator());
            awaitResult(registry.get<AuthController>()->signInWithEmail(QStringLiteral("ivo@example.com"),
                                                                        QStringLiteral("password123")));
            QTRY_COMPARE(registry.get<AuthController>()->status(), AuthStatus::authenticated);
            awaitResult(
                registry.get<SettingsController>()->update(&UserSettings::ollamaModel, QStringLiteral("local-choice")));
        }
        // The first run's services are released on the event loop; its vault lock goes with them.
        QTest::qWait(50);
        backend.down = true;
        ServiceRegistry registry;
        ServiceLocator locator(registry, dependenciesFor(backend, home.path(), secrets));
        // An exception from the setup would mean that the start depends on the backend. It is
        // caught here so that the test reports its text.
        try {
            awaitResult(locator.setupServiceLocator());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(registry.get<AuthController>()->status(), AuthStatus::authenticated);
        QCOMPARE(registry.get<SettingsController>()->values().ollamaModel, QStringLiteral("local-choice"));
        // Either one shows that the start went on to register the dictation side and did not stop
        // at the account.
        QVERIFY(registry.isRegistered<DictationController>() || registry.isRegistered<LiveTranscriptionCoordinator>());
    }

    // A backend that is slow to hand over the account's settings does not hold up the start:
    // the local settings are used at first, and the account's apply when they arrive.
    void aSlowAccountPullDoesNotHoldUpTheStart()
    {
        FakeSupabase backend;
        const QString userId = backend.addUser(QStringLiteral("ida@example.com"), QStringLiteral("password123"));
        QTemporaryDir home;
        const auto secrets = std::make_shared<MemorySecretStore>();
        {
            ServiceRegistry registry;
            ServiceLocator locator(registry, dependenciesFor(backend, home.path(), secrets));
            awaitResult(locator.setupServiceLocator());
            awaitResult(registry.get<AuthController>()->signInWithEmail(QStringLiteral("ida@example.com"),
                                                                        QStringLiteral("password123")));
            QTRY_COMPARE(registry.get<AuthController>()->status(), AuthStatus::authenticated);
        }
        // As in the restart above, the event loop has to run so that the first run's services let
        // go of the vault.
        QTest::qWait(50);
        // The row is put in while no app runs, so the second start can get this value only from
        // the backend.
        backend.settingsRows.insert(userId, QJsonObject{{"ollama_model", "from-the-account"}});
        // The answer takes 20 times the start's wait for it: a start that waited for the answer
        // would come up with the account's value, however slow the machine.
        backend.settingsReadDelayMs = 4000;

        ServiceRegistry registry;
        ServiceLocatorDependencies dependencies = dependenciesFor(backend, home.path(), secrets);
        dependencies.accountPullWait = std::chrono::milliseconds(200);
        ServiceLocator locator(registry, dependencies);
        awaitResult(locator.setupServiceLocator());
        // The local value itself does not matter here, just that the start did not wait for the
        // account's.
        QVERIFY(registry.get<SettingsController>()->values().ollamaModel != QStringLiteral("from-the-account"));
        // The default limit of these macros is 5 seconds, which would leave about one second
        // beyond the 4 second delay; 30 seconds gives a slow machine room.
        QTRY_COMPARE_WITH_TIMEOUT(registry.get<SettingsController>()->values().ollamaModel,
                                  QStringLiteral("from-the-account"), 30000);
    }

    // Settings that cannot be read back after the account's pull leave the app running on the
    // settings it has.
    void aFailedReloadAfterThePullIsLogged()
    {
        FakeSupabase backend;
        backend.addUser(QStringLiteral("jo@example.com"), QStringLiteral("password123"));
        QTemporaryDir home;
        ServiceLocatorDependencies dependencies =
            dependenciesFor(backend, home.path(), std::make_shared<MemorySecretStore>());
        // The test keeps a pointer to the preferences, so it can make their reads fail after the
        // app is up.
        const auto preferences = std::make_shared<MemoryPreferences>();
        dependencies.preferences = preferences;
        ServiceRegistry registry;
        ServiceLocator locator(registry, dependencies);
        awaitResult(locator.setupServiceLocator());
        awaitResult(registry.get<AuthController>()->signInWithEmail(QStringLiteral("jo@example.com"),
                                                                    QStringLiteral("password123")));
        QTRY_COMPARE(registry.get<AuthController>()->status(), AuthStatus::authenticated);

        QStringList lines;
        devlog::setSinkForTesting([&](const QString& line) { lines << line; });
        // Reads must work during the setup and the sign-in above, so they start to fail just
        // before the routine under test.
        preferences->failReads = true;
        try {
            // Running the routine directly repeats the account's pull at a known moment and lets
            // the test wait for its end. It must finish without an exception although the reload
            // fails.
            awaitResult(locator.signInRoutine());
        } catch (const std::exception& e) {
            // QFAIL returns from the function and takes lines with it, so the sink that refers to
            // that list is removed first.
            devlog::setSinkForTesting({});
            QFAIL(e.what());
        }
        devlog::setSinkForTesting({});
        preferences->failReads = false;
        // filter matches part of a line, so the text of the failure after the colon is left open.
        QVERIFY(!lines.filter(QStringLiteral("Reloading the settings after the account's pull failed: ")).isEmpty());
    }

private:
    // Builds the dependencies for one run. Each call makes a new client, so a second run cannot
    // inherit a session held in memory; what carries over is the folder and the secret store
    // passed in.
    static ServiceLocatorDependencies dependenciesFor(const FakeSupabase& backend, const QString& home,
                                                      std::shared_ptr<MemorySecretStore> secrets)
    {
        ServiceLocatorDependencies dependencies;
        dependencies.backend = makeShared<SupabaseClient>();
        dependencies.backend->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
        dependencies.speechEngine = std::make_shared<FakeSpeechEngine>();
        dependencies.paths = std::make_shared<FolderPlatformPaths>(home);
        dependencies.secrets = std::move(secrets);
        dependencies.defaultWhisperModel = SpeechModel::named(QStringLiteral("tiny.en"));
        dependencies.openBrowser = [](const QUrl&) { return true; };
        return dependencies;
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included after
// it.
QTEST_MAIN(TestAccountFlows)
#include "tst_account_flows.moc"
