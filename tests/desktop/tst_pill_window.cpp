/*
 * Starts the app as a process of its own beside a second program that holds the keyboard, drives
 * them with xdotool and inspects the pill through X11 tools and the shape extension. The profile
 * is written once, before any app starts; then the dictation runs once for each data row, without
 * and with xcompmgr. The first press of the hotkey starts recording and the second ends it, and
 * the checks of the window sit between the two. Each run starts and ends its own processes.
 */
#include "support/desktop_tools.h"
#include "support/engine_pace.h"
#include "support/real_model.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using desktop_tools::run;
using desktop_tools::xdotool;

namespace {

// The rectangles of a window's input or bounding shape.
QList<QRect> shapeOf(unsigned long window, int kind)
{
    QList<QRect> rects;
    // Each call opens its own connection, because this test process has no GUI application to
    // borrow one from. Without a display the list stays empty.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return rects;
    int count = 0, ordering = 0;
    // The rectangles are relative to the window's own origin. The library allocates the list, and
    // the caller has to release it with XFree.
    XRectangle* list = XShapeGetRectangles(display, Window(window), kind, &count, &ordering);
    for (int i = 0; i < count; ++i)
        rects.append(QRect(list[i].x, list[i].y, list[i].width, list[i].height));
    if (list)
        XFree(list);
    XCloseDisplay(display);
    return rects;
}

} // namespace

// The floating pill during a real dictation, on a desktop with and without a compositing
// manager: above the other windows, on every desktop, never taking the keyboard, letting clicks
// through to the window beneath, and cut to the pill's shape when nothing composites.
class TestPillWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions as well, so they don't repeat these
        // checks.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("ONDRELIS_SESSION_DIR"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        if (!QFile::exists(real_model::path()))
            QSKIP("needs the real test model (scripts/fetch-test-model.sh)");
        QVERIFY(desktop_tools::writeReadyProfile());
    }

    void thePillDuringADictation_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("no compositing manager") << false;
        QTest::newRow("xcompmgr") << true;
    }

    void thePillDuringADictation()
    {
        QFETCH(bool, compositor);
        QProcess compositing;
        if (compositor) {
            compositing.start(QStringLiteral("xcompmgr"), QStringList());
            QVERIFY2(compositing.waitForStarted(), "xcompmgr is missing: run scripts/install-deps.sh");
            // waitForStarted only tells that the process runs. The pause gives xcompmgr time to
            // take over the screen before the app starts.
            QTest::qWait(500);
        }
        desktop_tools::AppProcess app;
        QVERIFY(app.start());
        QTRY_VERIFY_WITH_TIMEOUT(app.logged("[WHISPER WARMUP] Completed"), engine_pace::limitMs(120000));

        // The user's app fills the screen and has the keyboard.
        QProcess other;
        other.start(QStringLiteral(ONDRELIS_PASTE_TARGET), QStringList());
        QVERIFY(other.waitForStarted());
        QString target;
        // The search is repeated until the window shows. The assignment inside the condition keeps
        // its id, and section() takes the first line in case several windows are listed.
        QTRY_VERIFY_WITH_TIMEOUT(!(target = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(other.processId())})
                                                .section(QLatin1Char('\n'), 0, 0))
                                      .isEmpty(),
                                 10000);
        // The window covers the whole screen, so it lies beneath the pill wherever the pill
        // appears.
        xdotool({QStringLiteral("windowsize"), target, QStringLiteral("1920"), QStringLiteral("1080")});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), target});

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+space")});
        QProcess speech;
        speech.start(QStringLiteral("paplay"),
                     {QStringLiteral("--device=") + qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
                      QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav")});
        QString pill;
        // The process id alone could match another window of the app, so the size has to be
        // 520x220 as well. Both are asked again on each try.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(pill = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(app.processId())})
                         .section(QLatin1Char('\n'), 0, 0))
                    .isEmpty()
                && xdotool({QStringLiteral("getwindowgeometry"), pill}).contains(QLatin1String("520x220")),
            10000);
        QVERIFY(speech.waitForFinished(30000));
        const unsigned long pillId = pill.toULong();

        // Above the others, on every desktop, and the user's app keeps the keyboard.
        const QString properties =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), pill, QStringLiteral("_NET_WM_STATE"),
                                          QStringLiteral("_NET_WM_DESKTOP"), QStringLiteral("WM_HINTS")});
        QVERIFY2(properties.contains(QLatin1String("_NET_WM_STATE_ABOVE")), qPrintable(properties));
        // 4294967295 is 0xFFFFFFFF, the value the window manager hints use for a window shown on
        // all desktops.
        QVERIFY2(properties.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")), qPrintable(properties));
        QVERIFY2(properties.contains(QLatin1String("accepts input or input focus: False")), qPrintable(properties));
        QCOMPARE(xdotool({QStringLiteral("getwindowfocus")}), target);

        // A click on the pill reaches the app beneath.
        QVERIFY(shapeOf(pillId, ShapeInput).isEmpty());
        const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), pill});
        // The tool prints lines such as X=700 and Y=800. The text after "X=" up to the line's end
        // is taken, here 700.
        const int x = geometry.section(QLatin1String("X="), 1).section(QLatin1Char('\n'), 0, 0).toInt();
        const int y = geometry.section(QLatin1String("Y="), 1).section(QLatin1Char('\n'), 0, 0).toInt();
        // Half of 520 by 220: the pointer goes to the middle of the window, where the pill itself
        // is drawn.
        xdotool({QStringLiteral("mousemove"), QString::number(x + 260), QString::number(y + 110)});
        QTest::qWait(100);
        // The tool names the window under the pointer. Getting the other program's id, not the
        // pill's, shows that the pointer passes through.
        QVERIFY(xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")})
                    .contains(QStringLiteral("WINDOW=") + target));

        // Nothing composites: the window is cut to the pill; otherwise it is whole (and
        // see-through).
        const QList<QRect> bounding = shapeOf(pillId, ShapeBounding);
        // Starts as a null rectangle, which adds nothing when united, so the result is the box
        // around all the pieces.
        QRect extents;
        for (const QRect& rect : bounding)
            extents |= rect;
        if (compositor) {
            QCOMPARE(extents, QRect(0, 0, 520, 220));
        } else {
            QVERIFY(bounding.size() > 1);
            // The upper limits show that the window was cut, the lower ones that something the
            // size of a pill is left. A rounded outline also needs more than one rectangle.
            QVERIFY2(extents.width() < 520 && extents.height() < 220 && extents.width() > 100 && extents.height() >= 36,
                     qPrintable(QStringLiteral("%1x%2").arg(extents.width()).arg(extents.height())));
        }

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+space")});
        // The cleanup step is expected to fail in this run and fall back to the raw text. The
        // message comes after transcription, so waiting for it lets the dictation finish before
        // the app is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(app.logged("Cleanup failed, using raw text"), engine_pace::limitMs(60000));
        other.terminate();
        other.waitForFinished(5000);
        QVERIFY(app.stop());
        if (compositor) {
            compositing.terminate();
            compositing.waitForFinished(5000);
        }
    }
};

// No GUI application is needed here: the windows belong to other processes and are reached through
// Xlib and command-line tools.
QTEST_GUILESS_MAIN(TestPillWindow)
#include "tst_pill_window.moc"
