/*
 * Builds the application window over a real service registry with fakes at its edges, then checks
 * which screen it shows and when the global shortcut is registered. A rig prepares backend,
 * settings and window; a test may then sign a user in or change a fake before start() lets the
 * page leave its loading screen. From there the tests act through clicks, controller calls and key
 * events and read the outcome from the page and the fake hotkeys. The theme test needs no rig and
 * drives a bare window. The rigs share one model file, written before the first test runs.
 */
#include "core/backend/supabase_client.h"
#include "core/ui/components/quil_cross_fade.h"
#include "core/ui/components/quil_toast.h"
#include "core/ui/theme/desktop_appearance.h"
#include "core/ui/theme/quil_theme.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_speech_engine.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_service.h"
#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/recording/recording_service.h"
#include "features/settings/settings_controller.h"
#include "features/setup/hotkey_registration_policy.h"
#include "features/setup/setup_controller.h"
#include "main/quillora_app.h"
#include "screens/main/main_page.h"
#include "screens/setup/setup_component.h"
#include "support/fake_supabase.h"
#include "support/wait_for.h"

#include "core/ui/components/quil_text_field.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

// QTest keeps its data rows in QVariant-like storage, so both enums need a metatype before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(AiMode)
Q_DECLARE_METATYPE(MainPage::Screen)

// A desktop whose light or dark preference the test sets.
class FakeAppearance final : public DesktopAppearance {
public:
    // An empty optional stands for a desktop that states no preference; the theme test expects the
    // window to be dark then.
    std::optional<QuilBrightness> preferred() const override { return value; }
    void set(std::optional<QuilBrightness> next)
    {
        // The value is stored before the signal goes out, so a slot that calls preferred() while
        // handling it reads the new preference. The signal is sent even when the value is the
        // same, which the theme test uses to check that a repeated preference changes nothing.
        value = next;
        Q_EMIT preferenceChanged();
    }
    std::optional<QuilBrightness> value;
};

// The window's screens and when the shortcut is registered, driven through the page with the
// real registry over fakes; pictures of the screens land beside the test program.
class TestMainPage : public QObject {
    Q_OBJECT

    QTemporaryDir _data;
    // Counts the home folders handed out, so that settings stored by one rig can't reach the next;
    // startScreen alone builds four rigs, one per data row.
    int _homes = 0;

    // Members are destroyed from last to first: the window goes before the locator, the locator
    // before the registry, and the backend last. Keep that order when adding members, so that
    // nothing outlives what it uses. The three shared fakes are kept here as well as passed on, so
    // a test can change or read them while the services run.
    struct Rig {
        FakeSupabase backend;
        ServiceRegistry registry;
        std::shared_ptr<FakeHotkeys> hotkeys = std::make_shared<FakeHotkeys>();
        std::shared_ptr<FakeRecordingService> recording = std::make_shared<FakeRecordingService>();
        std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
        std::unique_ptr<ServiceLocator> locator;
        std::unique_ptr<QuilloraApp> root;

        Rig(const QString& home, bool withKey, AiMode mode)
        {
            ServiceLocatorDependencies d;
            d.backend = makeShared<SupabaseClient>();
            // The real client is pointed at the fake server's own address, so sign-in runs through
            // the real client code without leaving the machine.
            d.backend->initialize(backend.baseUrl().toString(), FakeSupabase::anonKey);
            d.speechEngine = std::make_shared<FakeSpeechEngine>();
            d.paths = std::make_shared<FolderPlatformPaths>(home);
            d.secrets = std::make_shared<MemorySecretStore>();
            // This name has to match the file ggml-tiny.en.bin written in initTestCase; otherwise
            // the checklist would miss its model and no test would reach the main screen.
            d.defaultWhisperModel = SpeechModel::named(QStringLiteral("tiny.en"));
            d.clipboard = std::make_shared<FakeClipboard>();
            d.platform = platform;
            d.recording = recording;
            d.hotkeys = hotkeys;
            d.makeRecorder = [] { return makeShared<FakeRecorder>(); };
            // Reports success without opening a browser, and the warm-up below finishes at once
            // without loading a speech engine.
            d.openBrowser = [](const QUrl&) { return true; };
            d.warmupRoutine.run = [](std::shared_ptr<TranscriptionService>) -> QCoro::Task<void> { co_return; };
            locator = std::make_unique<ServiceLocator>(registry, d);
            // Waits for the setup to finish because the settings controller is fetched from the
            // registry right after.
            awaitResult(locator->setupServiceLocator());
            auto settings = registry.get<SettingsController>();
            if (withKey)
                awaitResult(settings->updateApiKey(QStringLiteral("sk-test-key")));
            // Key and mode are stored before the window is created, so the page finds them in
            // place when it starts and its first choice of screen depends on them alone.
            awaitResult(settings->update(&UserSettings::aiMode, mode));
            root = std::make_unique<QuilloraApp>();
            root->resize(1120, 760);
            root->show();
        }
        MainPage* page() const { return root->mainPage(); }
        // Kept apart from the constructor so that a test can look at the loading screen, sign in
        // or withdraw a permission before the page decides where to go.
        void start() { page()->start(mainPageServices(registry)); }
    };

    // The counter goes up before it is used: the first call gives home1, the second home2, all
    // inside the temporary folder that is removed with the test object.
    QString home() { return _data.filePath(QStringLiteral("home%1").arg(++_homes)); }

    void saveShot(QWidget* widget, const QString& name)
    {
        // Runs the event loop for a moment so that pending layout and paint work is done before
        // the picture is taken.
        QTest::qWait(50);
        widget->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-") + name
                            + QStringLiteral(".png"));
    }

private Q_SLOTS:
    // Runs once before the other slots. The variable has to be set before a rig is built, because
    // the data folder is looked up through it.
    void initTestCase()
    {
        // The speech model the checklist looks for is in this folder.
        qputenv("XDG_DATA_HOME", _data.filePath(QStringLiteral("data")).toUtf8());
        QVERIFY(QDir().mkpath(_data.filePath(QStringLiteral("data/ondrelis/models"))));
        QFile model(_data.filePath(QStringLiteral("data/ondrelis/models/ggml-tiny.en.bin")));
        QVERIFY(model.open(QIODevice::WriteOnly));
        model.write("model");
    }

    // The shortcut is expected to be registered in just the two rows that end on the main screen.
    // Direct mode gets there with a key; gateway mode gets there with a signed-in user and no key.
    void startScreen_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<AiMode>("mode");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<MainPage::Screen>("screen");
        QTest::addColumn<bool>("registered");
        QTest::newRow("ready, direct") << true << AiMode::direct << false << MainPage::Screen::main << true;
        QTest::newRow("no key, direct") << false << AiMode::direct << false << MainPage::Screen::setup << false;
        QTest::newRow("gateway, signed out") << false << AiMode::gateway << false << MainPage::Screen::setup << false;
        QTest::newRow("gateway, signed in") << false << AiMode::gateway << true << MainPage::Screen::main << true;
    }

    void startScreen()
    {
        QFETCH(bool, withKey);
        QFETCH(AiMode, mode);
        QFETCH(bool, signedIn);
        QFETCH(MainPage::Screen, screen);
        QFETCH(bool, registered);
        Rig rig(home(), withKey, mode);
        if (signedIn) {
            // The account has to exist in the backend before the sign-in, and the sign-in comes
            // before start(), so the page meets a signed-in user from the outset.
            rig.backend.addUser(QStringLiteral("ada@example.com"), QStringLiteral("password123"));
            awaitResult(rig.registry.get<AuthController>()->signInWithEmail(QStringLiteral("ada@example.com"),
                                                                            QStringLiteral("password123")));
        }
        // Nothing has called start() yet, so the page must still be loading, whatever the settings
        // say.
        QCOMPARE(rig.page()->screen(), MainPage::Screen::loading);
        if (QTest::currentDataTag() == QLatin1String("ready, direct"))
            saveShot(rig.root.get(), QStringLiteral("loading"));
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), screen);
        QCOMPARE(rig.page()->section(), MainSection::dashboard);
        // Compared without waiting: by the time the screen has changed, the registration must
        // already be in place, or be absent for the setup screen.
        QCOMPARE(rig.hotkeys->active.size(), registered ? 1 : 0);
        if (registered)
            QVERIFY(hotKeysEqual(rig.hotkeys->active.first(), defaultGlobalHotKey()));
    }

    // The checklist completes while shown: the page moves on and registers the shortcut; a
    // settings change that keeps the shortcut does not register it again.
    void aCompletedChecklistLeadsToTheMainScreen()
    {
        Rig rig(home(), false, AiMode::direct);
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::setup);
        saveShot(rig.root.get(), QStringLiteral("setup-not-done"));
        QVERIFY(rig.hotkeys->active.isEmpty());
        awaitResult(rig.registry.get<SettingsController>()->updateApiKey(QStringLiteral("sk-now")));
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::main);
        QTRY_COMPARE(rig.hotkeys->active.size(), 1);
        // The number of active shortcuts would still be 1 after an unregister and a new register,
        // so the length of the registration list is what shows a repeat.
        const int registrations = int(rig.hotkeys->registered.size());
        awaitResult(rig.registry.get<SettingsController>()->update(&UserSettings::micSensitivity, 0.4));
        // An absence can't be polled for; the pause gives an unwanted registration time to happen
        // before the count is compared.
        QTest::qWait(50);
        QCOMPARE(int(rig.hotkeys->registered.size()), registrations);
        // The first entry spells out std::pair and so fixes the element type, which lets the
        // others be plain braces.
        for (const auto& [section, name] : {std::pair{MainSection::dashboard, "dashboard"},
                                            {MainSection::history, "history"},
                                            {MainSection::models, "models"},
                                            {MainSection::settings, "settings"}}) {
            // The button's object name is built from the section name with a capital first letter:
            // "dashboard" becomes "navDashboard".
            QTest::mouseClick(rig.root->findChild<QAbstractButton*>(QStringLiteral("nav")
                                                                    + QString::fromLatin1(name).left(1).toUpper()
                                                                    + QString::fromLatin1(name).mid(1)),
                              Qt::LeftButton);
            QCOMPARE(rig.page()->section(), section);
            saveShot(rig.root.get(), QStringLiteral("main-") + QLatin1String(name));
        }
    }

    // Signing out in gateway mode opens the sign-in screen and leaves the shortcut registered;
    // Back returns to the main screen.
    void signingOutInGatewayModeAsksForSignIn()
    {
        Rig rig(home(), false, AiMode::gateway);
        rig.backend.addUser(QStringLiteral("bo@example.com"), QStringLiteral("password123"));
        auto auth = rig.registry.get<AuthController>();
        awaitResult(auth->signInWithEmail(QStringLiteral("bo@example.com"), QStringLiteral("password123")));
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::main);
        QCOMPARE(rig.hotkeys->active.size(), 1);
        // Signs out through the controller and not through a button, so the page has to notice the
        // change of account by itself.
        awaitResult(auth->signOut());
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::authSignIn);
        QCOMPARE(rig.page()->screenBeforeAuth(), MainPage::Screen::main);
        QCOMPARE(rig.hotkeys->active.size(), 1);
        QTest::mouseClick(rig.root->findChild<QAbstractButton*>(QStringLiteral("authBack")), Qt::LeftButton);
        QCOMPARE(rig.page()->screen(), MainPage::Screen::main);
    }

    // The checklist's sign-in returns to the checklist; a sign-in that completes it passes on.
    void signInFromTheChecklistReturnsThere()
    {
        Rig rig(home(), false, AiMode::gateway);
        rig.backend.addUser(QStringLiteral("cy@example.com"), QStringLiteral("password123"));
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::setup);
        QTest::mouseClick(rig.root->findChild<QAbstractButton*>(QStringLiteral("gatewaySignIn")), Qt::LeftButton);
        QCOMPARE(rig.page()->screen(), MainPage::Screen::authSignIn);
        QCOMPARE(rig.page()->screenBeforeAuth(), MainPage::Screen::setup);
        // The form on screen is bypassed: the page has to leave it because the account changed.
        // Gateway mode needs no key, so this sign-in fulfils the last open item and the test waits
        // for the main screen.
        awaitResult(rig.registry.get<AuthController>()->signInWithEmail(QStringLiteral("cy@example.com"),
                                                                        QStringLiteral("password123")));
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::main);
        QTRY_COMPARE(rig.hotkeys->active.size(), 1);
    }

    // From the settings section: sign-in, on to sign-up, and Back returns past both to the
    // settings; a screen left starts with empty fields the next time.
    void theAccountScreensReturnWhereTheyWereOpened()
    {
        Rig rig(home(), true, AiMode::direct);
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::main);
        rig.page()->selectMainSection(MainSection::settings);
        QTest::mouseClick(rig.root->findChild<QAbstractButton*>(QStringLiteral("signInButton")), Qt::LeftButton);
        QCOMPARE(rig.page()->screen(), MainPage::Screen::authSignIn);
        QCOMPARE(rig.page()->screenBeforeAuth(), MainPage::Screen::main);
        // Both account screens have a button named authSecondaryButton, so the lookups below start
        // at the screen in question and not at the window.
        auto* signIn = rig.root->findChild<QWidget*>(QStringLiteral("signInScreen"));
        QTest::keyClicks(signIn->findChild<QuilTextField*>(QStringLiteral("emailField"))->lineEdit(),
                         QStringLiteral("typed@example.com"));
        QTest::mouseClick(signIn->findChild<QAbstractButton*>(QStringLiteral("authSecondaryButton")), Qt::LeftButton);
        QCOMPARE(rig.page()->screen(), MainPage::Screen::authSignUp);
        auto* signUp = rig.root->findChild<QWidget*>(QStringLiteral("signUpScreen"));
        QTest::mouseClick(signUp->findChild<QAbstractButton*>(QStringLiteral("authSecondaryButton")), Qt::LeftButton);
        QCOMPARE(rig.page()->screen(), MainPage::Screen::authSignIn);
        // The screen is looked up afresh here, so the check holds whether the page keeps its
        // sign-in screen or builds a new one.
        QTRY_VERIFY(rig.root->findChild<QWidget*>(QStringLiteral("signInScreen"))->isVisible());
        QCOMPARE(rig.root->findChild<QWidget*>(QStringLiteral("signInScreen"))
                     ->findChild<QuilTextField*>(QStringLiteral("emailField"))
                     ->text(),
                 QString());
        QTest::mouseClick(rig.root->findChild<QWidget*>(QStringLiteral("signInScreen"))
                              ->findChild<QAbstractButton*>(QStringLiteral("authBack")),
                          Qt::LeftButton);
        QCOMPARE(rig.page()->screen(), MainPage::Screen::main);
        QCOMPARE(rig.page()->section(), MainSection::settings);
    }

    // The section is set to models first, because dashboard is where the page starts and finding
    // it afterwards wouldn't prove that the section was kept.
    void theOverlayBodyHidesTheScreensAndGivesThemBack()
    {
        Rig rig(home(), true, AiMode::direct);
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::main);
        rig.page()->selectMainSection(MainSection::models);
        rig.page()->setOverlayOnly(true);
        QTRY_VERIFY(rig.root->findChild<QWidget*>(QStringLiteral("overlayBody"))->isVisible());
        QVERIFY(!rig.root->findChild<QWidget*>(QStringLiteral("mainScreen"))->isVisible());
        rig.page()->setOverlayOnly(false);
        QVERIFY(rig.root->findChild<QWidget*>(QStringLiteral("mainScreen"))->isVisible());
        QCOMPARE(rig.page()->section(), MainSection::models);
    }

    // The shortcut row on the dashboard: a refused shortcut keeps the old one and shows the
    // message in a toast.
    void aRefusedShortcutShowsAToast()
    {
        Rig rig(home(), true, AiMode::direct);
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::main);
        auto* row = rig.root->findChild<GlobalShortcutSettingRow*>();
        QVERIFY(row);
        // Set after the main screen has appeared, so the default shortcut is already registered.
        // The rule refuses every combination but the default, which can therefore be registered
        // again after the refusal.
        rig.hotkeys->refuses = [](const HotkeyCombination& c) { return !hotKeysEqual(c, defaultGlobalHotKey()); };
        row->startRecording();
        // While the row records, the policy must be suspended; the keys are sent once that has
        // taken effect.
        QTRY_VERIFY(rig.page()->hotkeyPolicy()->isSuspended());
        saveShot(rig.root.get(), QStringLiteral("shortcut-recording"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier);
        // The events go straight to the row, so the test doesn't depend on which widget has the
        // keyboard focus. Press and release together make up the F8 shortcut that is then refused.
        row->handleKey(&press);
        row->handleKey(&release);
        QTRY_VERIFY(rig.page()->toast()->isVisible());
        QCOMPARE(rig.page()->toast()->message(), HotkeyRegistrationPolicy::kUnavailable);
        // After the refusal the row stays in recording, so another combination can be tried, and
        // the stored setting is still the default.
        QVERIFY(row->isRecording());
        QVERIFY(hotKeysEqual(rig.registry.get<SettingsController>()->values().globalHotkey, defaultGlobalHotKey()));
    }

    // The checklist's tiles per state: a model download shows its progress in the tile.
    void theThemeFollowsTheDesktopAndFadesOnlyWhenShown()
    {
        // Declared before the window that takes its address, so it is destroyed after it.
        FakeAppearance desktop;
        QuilloraApp root(&desktop);
        root.resize(1120, 760);
        QCOMPARE(root.brightness(), QuilBrightness::dark);
        // Searches the window's children anew at each call, so a fade that has ended and been
        // deleted drops out of the list.
        auto fades = [&root] { return root.findChildren<QuilCrossFade*>(); };

        // Hidden: the look changes at once, nothing animates.
        desktop.set(QuilBrightness::light);
        QCOMPARE(root.brightness(), QuilBrightness::light);
        QVERIFY(fades().isEmpty());

        root.show();
        // The fade is expected just for a window that is on screen, so the test waits for exposure
        // before changing the preference.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Clearing the preference leads back to dark. As the window was light, this is a real
        // change and must start a fade that covers the whole window and lets clicks through.
        desktop.set(std::nullopt);
        QCOMPARE(root.brightness(), QuilBrightness::dark);
        QCOMPARE(fades().size(), 1);
        QCOMPARE(fades().first()->geometry(), root.rect());
        QVERIFY(fades().first()->testAttribute(Qt::WA_TransparentForMouseEvents));

        // A second change during the fade starts one fade from what is on screen.
        desktop.set(QuilBrightness::light);
        QCOMPARE(fades().size(), 1);
        // The same preference again changes nothing.
        QuilCrossFade* running = fades().first();
        desktop.set(QuilBrightness::light);
        // Compares the pointer and not just the count, since a fade replaced by a new one would
        // also give a count of 1.
        QCOMPARE(fades(), QList<QuilCrossFade*>{running});

        QTRY_VERIFY_WITH_TIMEOUT(fades().isEmpty(), 2000);
    }

    void checklistPictures()
    {
        Rig rig(home(), false, AiMode::direct);
        rig.recording->granted = false;
        rig.platform->accessibility = false;
        // The model file is shared by all rigs, so it is taken away before start() and written
        // again at the end of the test.
        QFile::remove(_data.filePath(QStringLiteral("data/ondrelis/models/ggml-tiny.en.bin")));
        rig.start();
        QTRY_COMPARE(rig.page()->screen(), MainPage::Screen::setup);
        auto* model = rig.root->findChild<QWidget*>(QStringLiteral("modelTile"));
        QVERIFY(model->isVisible());
        saveShot(rig.root.get(), QStringLiteral("setup-nothing-done"));
        QFile restore(_data.filePath(QStringLiteral("data/ondrelis/models/ggml-tiny.en.bin")));
        QVERIFY(restore.open(QIODevice::WriteOnly));
        restore.write("model");
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file follows because the
// class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestMainPage)
#include "tst_main_page.moc"
