/*
 * Checks what happens between launch and the first usable screen: the speech model picked from the
 * system language, the main window's size and title, the settings the backend client accepts, and
 * a whole run that ends on the setup checklist. The profile folders are redirected once before the
 * first test, so later tests work below a temporary directory. Table-driven tests take their rows
 * from the function of the same name ending in _data. Two tests divert the developer log into a
 * local list and judge its lines once the sink is cleared.
 */
#include "core/backend/supabase_client.h"
#include "core/channels/binary_messenger.h"
#include "core/foundation/dev_log.h"
#include "main/app_defaults.h"
#include "main/ondrelis_app.h"
#include "main/quillora_app.h"
#include "main/startup_window.h"
#include "screens/main/main_page.h"
#include "support/wait_for.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
    // A fresh profile of its own: the desktop session's folders may hold another test's ready
    // profile.
    QTemporaryDir _home;

private Q_SLOTS:
    // Qt Test runs this once, ahead of the other slots, and runs none of them if it fails. The
    // variables have to be set before anything asks for a profile path. Each one points to a
    // folder named after itself, so XDG_DATA_HOME becomes XDG_DATA_HOME below the temporary
    // directory.
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(folder, _home.filePath(QString::fromLatin1(folder)).toUtf8());
    }

    // Only English gets the ".en" model. The other rows keep the multilingual one, and withdrawn
    // language codes are first mapped to their current form, such as "iw" to "he".
    void defaultSpeechModelFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("model");
        QTest::newRow("english") << "en"
                                 << "en"
                                 << "large-v3-turbo.en";
        QTest::newRow("upper case") << "EN"
                                    << "en"
                                    << "large-v3-turbo.en";
        QTest::newRow("german") << "de"
                                << "de"
                                << "large-v3-turbo";
        QTest::newRow("hebrew, old code") << "iw"
                                          << "he"
                                          << "large-v3-turbo";
        QTest::newRow("indonesian, old code") << "in"
                                              << "id"
                                              << "large-v3-turbo";
        QTest::newRow("yiddish, old code") << "ji"
                                           << "yi"
                                           << "large-v3-turbo";
        QTest::newRow("javanese, old code") << "jw"
                                            << "jv"
                                            << "large-v3-turbo";
        QTest::newRow("romanian, old code") << "mo"
                                            << "ro"
                                            << "large-v3-turbo";
        // "C" is lowered to "c" but does not count as English, so it gets the multilingual model.
        QTest::newRow("C locale") << "C"
                                  << "c"
                                  << "large-v3-turbo";
    }

    // Both calls get the raw code, so fromLocaleLanguage has to normalise it by itself: "EN" must
    // still end in "large-v3-turbo.en".
    void defaultSpeechModelFollowsTheLocale()
    {
        QFETCH(QString, language);
        QFETCH(QString, canonical);
        QFETCH(QString, model);
        QCOMPARE(AppDefaults::canonicalLanguageCode(language), canonical);
        QCOMPARE(AppDefaults::fromLocaleLanguage(language).defaultWhisperModel.name(), model);
    }

    void platformLocaleIsRead()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
        // QLocale::system() does not follow setDefault; the code must at least be a canonical
        // two- or three-letter code or "c".
        const QString code = AppDefaults::platformLanguageCode();
        // A full locale name such as "en_GB" fails on both counts, the capitals and the
        // underscore.
        QVERIFY2(code == code.toLower() && !code.contains(QLatin1Char('_')), qPrintable(code));
        QLocale::setDefault(saved);
    }

    void windowOptions()
    {
        QMainWindow window;
        // Maximized first, so that the function under test has a window state to undo.
        window.showMaximized();
        applyStartupWindowOptions(&window);
        QVERIFY(!(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)));
        QCOMPARE(window.size(), QSize(1120, 760));
        QCOMPARE(window.minimumSize(), QSize(960, 640));
        QCOMPARE(window.windowTitle(), QStringLiteral("Ondrelis"));
        QVERIFY(window.isVisible());
        const QRect area = window.screen()->availableGeometry();
        // Centring is checked only where the screen can hold the whole window. On a 1024 by 768
        // screen the width falls short of 1120 and the check is left out.
        if (area.width() >= 1120 && area.height() >= 760)
            QCOMPARE(window.geometry().center(), area.center());
    }

    void backendClientTakesOnlySafeSettings_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");
        // The trailing slash is deliberate: the test checks that the client's base URL no longer
        // ends with one.
        QTest::newRow("https") << "https://project.example.co/"
                               << "anon-key-value" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:54321"
                                       << "anon-key-value" << true;
        QTest::newRow("remote http") << "http://project.example.co"
                                     << "anon-key-value" << false;
        QTest::newRow("no url") << ""
                                << "anon-key-value" << false;
        QTest::newRow("no key") << "https://project.example.co"
                                << "" << false;
        QTest::newRow("not a url") << "::::"
                                   << "anon-key-value" << false;
    }

    void backendClientTakesOnlySafeSettings()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(bool, configured);
        QStringList lines;
        // The sink goes in before the client exists, so that whatever initialize logs about the
        // settings is caught.
        devlog::setSinkForTesting([&](const QString& line) { lines << line; });
        SupabaseClient client;
        client.initialize(url, key);
        devlog::setSinkForTesting({});
        QCOMPARE(client.isConfigured(), configured);
        // The reason is empty exactly when the client is configured, so a refused setting always
        // comes with an explanation.
        QCOMPARE(client.unavailableReason().isEmpty(), configured);
        if (configured)
            QVERIFY(!client.baseUrl().toString().endsWith(QLatin1Char('/')));
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QLatin1String("anon-key-value")));
    }

    void startUpShowsTheWindowAndTheLoadingScreen()
    {
        QStringList lines;
        devlog::setSinkForTesting([&](const QString& line) { lines << line; });
        QMainWindow window;
        BinaryMessenger messenger;
        OndrelisApp app(HostContext{&window, &messenger});
        QSignalSpy started(&app, &OndrelisApp::started);
        // The run is started but not awaited yet, so the checks up to awaitResult see the app as
        // it stands at its first suspension.
        auto running = app.run();
        // The loading screen is up before the first awaited step (the keyring) has answered.
        QVERIFY(app.rootView());
        QCOMPARE(window.centralWidget(), app.rootView());
        QCOMPARE(app.rootView()->mainPage()->screen(), MainPage::Screen::loading);
        auto* loading = app.rootView()->findChild<QWidget*>(QStringLiteral("loadingScreen"));
        QVERIFY(loading && loading->isVisible());
        QCOMPARE(loading->findChild<QWidget*>(QStringLiteral("logo"))->size(), QSize(200, 50));
        QCOMPARE(loading->findChild<QWidget*>(QStringLiteral("loader"))->size(), QSize(48, 48));
        awaitResult(std::move(running));
        devlog::setSinkForTesting({});

        QCOMPARE(started.count(), 1);
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("Ondrelis"));
        QVERIFY(app.rootView());
        QCOMPARE(window.centralWidget(), app.rootView());
        // A fresh profile has no key and no model: the loading ends on the setup checklist.
        QTRY_COMPARE(app.rootView()->mainPage()->screen(), MainPage::Screen::setup);
        QVERIFY(app.rootView()->findChild<QWidget*>(QStringLiteral("setupScreen"))->isVisible());
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QLatin1String("Speech engine: whisper.cpp 1.9.1")));
        // Only the start of the name is fixed, because an English system adds ".en" to it.
        QVERIFY(app.defaults().defaultWhisperModel.name().startsWith(QLatin1String("large-v3-turbo")));
    }
};

// The tests show real windows, so they need the full application object and not just an event
// loop.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
