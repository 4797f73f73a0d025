#include "main_window.h"
#include "platform/linux/x11_desktop.h"

#include <QProcess>
#include <QWindow>
#include <QtTest>

// The host's view of the X11 desktop: which application is active, bringing one forward, and
// keeping the pill on every desktop.
class TestX11Desktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
    }

    void activeApplicationAndFocus()
    {
        QProcess target;
        target.start(QStringLiteral(ONDRELIS_PASTE_TARGET));
        QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), 10000);

        // Bringing it forward by its class gives it the keyboard; it is then the active app.
        QVERIFY(x11_desktop::activateApp(QStringLiteral("paste_target")));
        QTRY_COMPARE(x11_desktop::activeAppToken(), std::optional<QString>(QStringLiteral("paste_target")));
        QVERIFY(!x11_desktop::activateApp(QStringLiteral("org.example.none")));

        target.kill();
        target.waitForFinished();
    }

    // The window is hidden before it turns into the pill, and its native window is re-created by
    // the flag changes that follow; shown, it must still be on every desktop.
    void theOverlayIsOnEveryDesktopWhenShownAfterSwitching()
    {
        MainWindow window;
        window.resize(520, 220);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        window.setOverlayMode(true, true);
        window.setWindowFlags(window.windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(x11_desktop::desktopOf(window.windowHandle()->winId()),
                     std::optional<unsigned long>(0xFFFFFFFFul));

        window.setOverlayMode(false, false);
        QCOMPARE(x11_desktop::desktopOf(window.windowHandle()->winId()), std::optional<unsigned long>(0ul));
    }
};

QTEST_MAIN(TestX11Desktop)
#include "tst_x11_desktop.moc"
