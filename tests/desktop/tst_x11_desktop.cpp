#include "platform/linux/x11_desktop.h"

#include <QProcess>
#include <QtTest>

// The host's view of the X11 desktop: which application is active, and bringing one forward.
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
};

QTEST_MAIN(TestX11Desktop)
#include "tst_x11_desktop.moc"
