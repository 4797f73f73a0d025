#include "core/ui/components/quil_text_field.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/history/transcription_history_repository.h"
#include "features/settings/settings_controller.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "main/quillora_app.h"
#include "screens/main/main_page.h"
#include "support/desktop_wiring.h"
#include "support/engine_pace.h"
#include "support/fake_supabase.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// A new user in gateway mode, through the window as they would go: the checklist asks for an
// account, they create one (it awaits the e-mail's confirmation), confirm it, sign in, land on
// the main screen, dictate into the virtual microphone, and find the dictation in the history by
// a word of it. The hosted backend is a loopback one; the rest is the desktop's own.
class TestNewUserGateway : public QObject {
    Q_OBJECT

    QTemporaryDir _home;

    void shot(QWidget* root, const QString& name)
    {
        desktop_wiring::savePicture(root, QStringLiteral("screen-walkthrough-") + name + QStringLiteral(".png"));
    }

    template <typename T = QAbstractButton>
    static T* find(QWidget* root, const char* name)
    {
        return desktop_wiring::shownChild<T>(root, name);
    }

private Q_SLOTS:
    void signUpConfirmSignInDictateAndFindIt()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC_SINK"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        QVERIFY2(QFile::exists(QStringLiteral(ONDRELIS_TEST_MODEL)), "run scripts/fetch-test-model.sh first");
        // A home of its own: the model where the app looks for it, nothing else.
        qputenv("XDG_DATA_HOME", _home.filePath(QStringLiteral("data")).toUtf8());
        QVERIFY(QDir().mkpath(_home.filePath(QStringLiteral("data/ondrelis/models"))));
        QVERIFY(QFile::link(QStringLiteral(ONDRELIS_TEST_MODEL),
                            _home.filePath(QStringLiteral("data/ondrelis/models/ggml-tiny.en.bin"))));

        FakeSupabase backend;
        backend.requireEmailConfirmation = true;
        ServiceRegistry registry;
        ServiceLocatorDependencies d = desktop_wiring::dependencies();
        d.backend->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
        d.paths = std::make_shared<FolderPlatformPaths>(_home.filePath(QStringLiteral("home")));
        d.secrets = std::make_shared<MemorySecretStore>();
        d.loginItem = nullptr;
        ServiceLocator locator(registry, std::move(d));
        awaitResult(locator.setupServiceLocator());
        const std::shared_ptr<SettingsController> settings = registry.get<SettingsController>();
        awaitResult(settings->update(&UserSettings::aiMode, AiMode::gateway));

        QuilloraApp root;
        root.resize(1120, 760);
        root.show();
        MainPage* page = root.mainPage();
        page->start(mainPageServices(registry));

        // The checklist asks for an account.
        QTRY_COMPARE_WITH_TIMEOUT(page->screen(), MainPage::Screen::setup, 20000);
        shot(&root, QStringLiteral("1-checklist"));
        QTest::mouseClick(find(&root, "gatewaySignIn"), Qt::LeftButton);
        QCOMPARE(page->screen(), MainPage::Screen::authSignIn);
        QTest::mouseClick(find(&root, "authSecondaryButton"), Qt::LeftButton); // Create Account
        QCOMPARE(page->screen(), MainPage::Screen::authSignUp);
        QTRY_VERIFY(find<QuilTextField>(&root, "emailField"));
        QTest::keyClicks(find<QuilTextField>(&root, "emailField")->lineEdit(), QStringLiteral("new.user@example.com"));
        QTest::keyClicks(find<QuilTextField>(&root, "passwordField")->lineEdit(), QStringLiteral("correct horse 42"));
        shot(&root, QStringLiteral("2-sign-up"));
        QTest::mouseClick(find(&root, "authPrimaryButton"), Qt::LeftButton);

        // The account awaits its confirmation: the sign-in screen says so.
        QTRY_COMPARE_WITH_TIMEOUT(page->screen(), MainPage::Screen::authSignIn, 10000);
        QTRY_VERIFY(find<QLabel>(&root, "authInfo"));
        QCOMPARE(find<QLabel>(&root, "authInfo")->text(),
                 QStringLiteral("Account created. Check your email to confirm your account, then sign in."));
        shot(&root, QStringLiteral("3-confirm"));

        // The link in the e-mail is followed; then the user signs in with Enter.
        backend.confirmEmail(QStringLiteral("new.user@example.com"));
        QTest::keyClicks(find<QuilTextField>(&root, "emailField")->lineEdit(), QStringLiteral("new.user@example.com "));
        QLineEdit* password = find<QuilTextField>(&root, "passwordField")->lineEdit();
        QTest::keyClicks(password, QStringLiteral("correct horse 42"));
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(registry.get<AuthController>()->status(), AuthStatus::authenticated, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page->screen(), MainPage::Screen::main, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(registry.get<WhisperWarmupController>()->isReady(), engine_pace::limitMs(120000));
        shot(&root, QStringLiteral("4-main"));

        // A dictation through the gateway.
        const std::shared_ptr<DictationController> controller = registry.get<DictationController>();
        // Into another application, as a user would: its field has the keyboard.
        desktop_wiring::PasteTarget target(QStringLiteral(ONDRELIS_PASTE_TARGET));
        QVERIFY(target.start());
        QCOMPARE(desktop_wiring::dictateRecording(*controller, qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
                                                  QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav"),
                                                  engine_pace::limitMs(60000)),
                 QString());
        const QList<TranscriptionHistoryEntry>& history = registry.get<TranscriptionHistoryRepository>()->entries();
        QCOMPARE(history.size(), 1);
        QVERIFY2(history.first().refined.startsWith(QStringLiteral("Cleaned:")), qPrintable(history.first().refined));
        QVERIFY2(history.first().speech.contains(QStringLiteral("country"), Qt::CaseInsensitive),
                 qPrintable(history.first().speech));
        const QString pasted = target.waitForPaste();
        QVERIFY2(pasted.startsWith(QStringLiteral("Cleaned:"))
                     && pasted.contains(QStringLiteral("country"), Qt::CaseInsensitive),
                 qPrintable(pasted));

        // Found in the history by a word of it.
        QTest::mouseClick(find(&root, "navHistory"), Qt::LeftButton);
        QTRY_VERIFY(find<QuilTextField>(&root, "historySearchField"));
        QLineEdit* search = find<QuilTextField>(&root, "historySearchField")->lineEdit();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("COUNTRY"));
        QTRY_VERIFY(find<QLabel>(&root, "historyCount"));
        QCOMPARE(find<QLabel>(&root, "historyCount")->text(), QStringLiteral("1 transcription"));
        QCOMPARE(find<QLabel>(&root, "historyEntrySpeech")->text(), history.first().speech);
        shot(&root, QStringLiteral("5-history"));
    }
};

QTEST_MAIN(TestNewUserGateway)
#include "tst_new_user_gateway.moc"
