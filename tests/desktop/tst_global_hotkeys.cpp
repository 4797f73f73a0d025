/*
 * Presses real key combinations on an X server and counts how often the registered handler runs,
 * then checks how registration behaves when two clients want the same combination. The service
 * under test and OtherClient hold separate grabs on Control+Shift+Space, and the server grants it
 * to one client at a time. The order of grabbing and releasing therefore decides each result in
 * the second test.
 */
#include "core/foundation/app_exceptions.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/hotkey/keyboard_keys.h"
#include "features/hotkey/platform/linux/x11_global_hotkeys.h"
#include "features/hotkey/system_hotkey_service.h"
#include "support/wait_for.h"

#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Another X client, to hold or try a grab of its own.
class OtherClient {
public:
    // Xlib's default handler ends the process on a protocol error, so a refused grab would kill
    // the test. The handler applies to the whole process, not to this display alone.
    OtherClient() : _display(XOpenDisplay(nullptr)) { XSetErrorHandler(&OtherClient::record); }
    ~OtherClient()
    {
        // Closing the connection makes the server drop this client's grabs, which is how the tests
        // free the combination at the end of a scope.
        if (_display)
            XCloseDisplay(_display);
    }

    // Grabs Control+Shift+Space; false when the server refused.
    bool grab()
    {
        _refused = false;
        XGrabKey(_display, XKeysymToKeycode(_display, XK_space), ControlMask | ShiftMask, DefaultRootWindow(_display),
                 True, GrabModeAsync, GrabModeAsync);
        // Requests are buffered and errors come back later. The sync waits until the server has
        // handled the grab, so record() has run before _refused is read.
        XSync(_display, False);
        return !_refused;
    }

private:
    static int record(Display*, XErrorEvent* error)
    {
        if (error->error_code == BadAccess)
            _refused = true;
        return 0;
    }
    // Static because Xlib takes a plain function as handler; all instances share it, hence the
    // reset at the start of grab().
    static inline bool _refused = false;
    Display* _display;
};

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // A failed check returns from this helper alone: the test is marked as failed, but its
    // remaining steps still run.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

HotkeyCombination controlShiftSpace()
{
    // Must stay the same combination as in OtherClient::grab(), or the two would no longer
    // compete.
    return HotkeyCombination::create(KeyIdentity::physical(keyboard_keys::spaceUsageCode),
                                     QList<ModifierKey>{ModifierKey::control, ModifierKey::shift});
}

} // namespace

// The dictation shortcut on a real X server (the desktop session's Xvfb), pressed with xdotool.
class TestGlobalHotkeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
    }

    void eachPressRunsTheHandlerOnce()
    {
        SystemHotkeyService service(std::make_shared<X11GlobalHotkeys>());
        int presses = 0;
        awaitResult(service.registerHotkey(controlShiftSpace(), [&presses] { ++presses; }));

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+space")});
        QTRY_COMPARE(presses, 1);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+space")});
        QTRY_COMPARE(presses, 2);

        // Held down (the key goes down twice before it comes up): one press.
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+space")});
        xdotool({QStringLiteral("keydown"), QStringLiteral("space")});
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift+space")});
        // A fixed wait, since QTRY_COMPARE would pass as soon as the third press arrived and miss
        // a surplus fourth.
        QTest::qWait(300);
        QCOMPARE(presses, 3);

        // With Num Lock on the shortcut still fires; other modifiers do not.
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+space")});
        // Switches Num Lock off again, so that the next check differs from the shortcut by the
        // missing Shift alone.
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
        QTRY_COMPARE(presses, 4);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")});
        QTest::qWait(300);
        QCOMPARE(presses, 4);

        awaitResult(service.unregisterAll());
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+space")});
        QTest::qWait(300);
        QCOMPARE(presses, 4);
    }

    void aCombinationHeldElsewhereIsRefused()
    {
        SystemHotkeyService service(std::make_shared<X11GlobalHotkeys>());
        {
            OtherClient other;
            QVERIFY(other.grab());
            // Stays empty when nothing is thrown, so the check below fails for a missing exception
            // as well as for a different message.
            QString failure;
            try {
                awaitResult(service.registerHotkey(controlShiftSpace(), [] {}));
            } catch (const HotkeyRegistrationException& e) {
                failure = e.message();
            }
            QVERIFY2(failure.contains(QStringLiteral("already used by another application")), qPrintable(failure));
        }

        // Once the other client let go, the combination registers; after unregisterAll it is
        // free for anyone.
        awaitResult(service.registerHotkey(controlShiftSpace(), [] {}));
        {
            OtherClient other;
            QVERIFY(!other.grab());
        }
        awaitResult(service.unregisterAll());
        OtherClient other;
        QVERIFY(other.grab());
    }
};

QTEST_MAIN(TestGlobalHotkeys)
#include "tst_global_hotkeys.moc"
