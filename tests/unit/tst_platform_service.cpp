#include "core/channels/channel_names.h"
#include "core/channels/method_channel.h"
#include "core/foundation/dev_log.h"
#include "core/services/system_platform_service.h"
#include "fakes/dictation_fakes.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QTest>

using Key = KeyEventPoster::Key;
using KeyEvent = KeyEventPoster::KeyEvent;

namespace {

// The host's side of the accessibility channel, answering as told (none: no handler).
struct Host {
    // Declared before the channels because both take its address: members are built in this order
    // and destroyed in reverse, so the messenger outlives them.
    BinaryMessenger messenger;
    // Shares its name and messenger with hostSide, so a call made here reaches the handler set
    // there.
    std::shared_ptr<MethodChannel> appSide = std::make_shared<MethodChannel>(channel_names::accessibility, &messenger);
    MethodChannel hostSide{channel_names::accessibility, &messenger};
    // Method names in the order they arrived; stays empty when there is no handler to fill it.
    QStringList calls;

    // An empty answer differs from false: it leaves the channel without a handler, so the service
    // gets no reply from a host at all.
    explicit Host(std::optional<bool> answer)
    {
        if (!answer)
            return;
        // The handler keeps this, so a Host has to stay where it was built while calls can still
        // arrive; a copy would go on filling the first one's list.
        hostSide.setMethodCallHandler(
            [this, answer](const MethodChannel::MethodCall& call, const MethodResult& result) {
                // Noted before the reply goes out. The same answer serves whatever method is
                // asked, so isTrusted and promptAndOpenSettings agree.
                calls << call.method;
                result.success(*answer);
            });
    }
};

} // namespace

// QTest columns store their values in QVariant, which needs these types known to the meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(QList<KeyEventPoster::KeyEvent>)

class TestPlatformService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Uses the default timing, so this test really waits. The host says no, yet the chord is
    // expected and isTrusted is the only call: the poster's own yes is enough and no prompt is
    // made.
    void pastePostsTheChordAfterTheWindowIsHidden()
    {
        Host host(false);
        auto poster = std::make_shared<RecordingKeyPoster>();
        QElapsedTimer clock;
        clock.start();
        poster->clock = [&clock] { return clock.elapsed(); };
        // Tells "never hidden" from "hidden at once", since the clock may still read 0 when the
        // callback runs.
        qint64 hiddenAtMs = -1;
        SystemPlatformService service(host.appSide, poster, [&]() -> QCoro::Task<void> {
            hiddenAtMs = clock.elapsed();
            co_return;
        });

        awaitResult(service.simulatePaste());

        // The last flag follows Control: true from its press until its release, which already
        // carries false. In Shift+Insert further down it is false throughout.
        const QList<KeyEvent> expected{
            {Key::control, true, true}, {Key::v, true, true}, {Key::v, false, true}, {Key::control, false, false}};
        QCOMPARE(poster->posted, expected);
        QVERIFY(hiddenAtMs >= 0);
        // Both times come from the same clock, so their difference is the real gap. Only a lower
        // bound is checked, so a slow machine cannot fail it; a failure prints the gap measured.
        QVERIFY2(poster->postedAtMs - hiddenAtMs >= 600, qPrintable(QString::number(poster->postedAtMs - hiddenAtMs)));
        QCOMPARE(host.calls, QStringList{QStringLiteral("isTrusted")});
        QCOMPARE(poster->releases, 0);
    }

    // Terminal emulators get the chord they paste with; the xterm family pastes the primary
    // selection, which is filled from the clipboard first.
    void terminalsGetTheirOwnPasteChord_data()
    {
        QTest::addColumn<QStringList>("app");
        QTest::addColumn<QList<KeyEvent>>("chord");
        QTest::addColumn<bool>("primary");
        const QList<KeyEvent> controlV{
            {Key::control, true, true}, {Key::v, true, true}, {Key::v, false, true}, {Key::control, false, false}};
        const QList<KeyEvent> controlShiftV{{Key::control, true, true}, {Key::shift, true, true},
                                            {Key::v, true, true},       {Key::v, false, true},
                                            {Key::shift, false, true},  {Key::control, false, false}};
        const QList<KeyEvent> shiftInsert{{Key::shift, true, false},
                                          {Key::insert, true, false},
                                          {Key::insert, false, false},
                                          {Key::shift, false, false}};
        // The app column holds the focused window's names, and an empty list means none could be
        // told, which falls back to Control+V.
        QTest::newRow("an editor") << QStringList{"Gedit", "gedit"} << controlV << false;
        QTest::newRow("unknown app") << QStringList{} << controlV << false;
        QTest::newRow("GNOME Terminal") << QStringList{"Gnome-terminal", "gnome-terminal-server"} << controlShiftV
                                        << false;
        QTest::newRow("kitty") << QStringList{"kitty", "kitty"} << controlShiftV << false;
        QTest::newRow("st") << QStringList{"st-256color", "st"} << controlShiftV << false;
        QTest::newRow("xterm") << QStringList{"XTerm", "xterm"} << shiftInsert << true;
        QTest::newRow("urxvt") << QStringList{"URxvt", "urxvt"} << shiftInsert << true;
        // "stunnel" begins with "st" and "notkitty" ends with "kitty", so matching by prefix,
        // suffix or substring would wrongly give this app a terminal's chord.
        QTest::newRow("a name that only contains a terminal's")
            << QStringList{"stunnel", "notkitty"} << controlV << false;
    }

    void terminalsGetTheirOwnPasteChord()
    {
        QFETCH(QStringList, app);
        QFETCH(QList<KeyEvent>, chord);
        QFETCH(bool, primary);
        Host host(false);
        auto poster = std::make_shared<RecordingKeyPoster>();
        poster->focusedApp = app;
        // The zero replaces the default pause that the first test measures, so the rows finish
        // quickly. The hide callback is left empty, and pasting must work without one.
        SystemPlatformService service(host.appSide, poster, {},
                                      SystemPlatformService::Timing{std::chrono::milliseconds(0)});
        // Counts rather than flags, so filling the selection twice for one paste would fail too.
        int fills = 0;
        service.setPrimarySelectionFiller([&fills] { ++fills; });
        awaitResult(service.simulatePaste());
        QCOMPARE(poster->posted, chord);
        QCOMPARE(fills, primary ? 1 : 0);
    }

    // Several lines into a terminal would run all but the last as commands: that paste is left
    // to the user, with a message that says so. One line, or several into another app, paste.
    void severalLinesAreNotPastedIntoATerminal_data()
    {
        QTest::addColumn<QStringList>("app");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("two lines into GNOME Terminal")
            << QStringList{"Gnome-terminal", "gnome-terminal-server"} << "ls\nrm -rf ~" << false;
        // One command with a newline at its end is withheld as well: that newline alone would make
        // the shell run it.
        QTest::newRow("two lines into xterm") << QStringList{"XTerm", "xterm"} << "echo hi\n" << false;
        QTest::newRow("one line into a terminal") << QStringList{"kitty", "kitty"} << "git status" << true;
        QTest::newRow("two lines into an editor") << QStringList{"Gedit", "gedit"} << "first\nsecond" << true;
    }

    void severalLinesAreNotPastedIntoATerminal()
    {
        QFETCH(QStringList, app);
        QFETCH(QString, clipboard);
        QFETCH(bool, pasted);
        Host host(false);
        auto poster = std::make_shared<RecordingKeyPoster>();
        poster->focusedApp = app;
        SystemPlatformService service(host.appSide, poster, {},
                                      SystemPlatformService::Timing{std::chrono::milliseconds(0)});
        service.setClipboardReader([clipboard] { return clipboard; });
        // Stays empty when the paste goes through, so the comparison at the end also proves that
        // no exception came in the rows that paste.
        QString failure;
        try {
            awaitResult(service.simulatePaste());
        } catch (const PasteWithheldException& e) {
            failure = e.message();
        }
        QCOMPARE(poster->posted.isEmpty(), !pasted);
        QCOMPARE(failure, pasted ? QString() : SystemPlatformService::kSeveralLinesIntoATerminal);
    }

    void permissionAsksTheHostFirst_data()
    {
        QTest::addColumn<std::optional<bool>>("hostAnswer");
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("granted");
        QTest::newRow("host true wins over native false") << std::optional<bool>(true) << false << true;
        QTest::newRow("host false, native true") << std::optional<bool>(false) << true << true;
        // No handler must not count as a refusal: the poster's availability decides alone.
        QTest::newRow("no host handler, native decides") << std::optional<bool>() << true << true;
        QTest::newRow("neither") << std::optional<bool>(false) << false << false;
    }

    void permissionAsksTheHostFirst()
    {
        QFETCH(std::optional<bool>, hostAnswer);
        QFETCH(bool, native);
        QFETCH(bool, granted);
        Host host(hostAnswer);
        auto poster = std::make_shared<RecordingKeyPoster>();
        poster->available = native;
        SystemPlatformService service(host.appSide, poster, {});
        QCOMPARE(awaitResult(service.hasAccessibilityPermission()), granted);
        // The request gives the same verdict as the question before it, from the same two sources.
        QCOMPARE(awaitResult(service.requestAccessibilityPermission()), granted);
        // Without a handler nothing records the calls. With one, requesting reaches the host even
        // in the row where it had already said yes.
        if (hostAnswer)
            QCOMPARE(host.calls, (QStringList{QStringLiteral("isTrusted"), QStringLiteral("promptAndOpenSettings")}));
    }

    // Both sources say no, so the paste asks, then requests, then gives up with an exception
    // before any key is posted.
    void withoutPermissionNothingIsPosted()
    {
        Host host(false);
        auto poster = std::make_shared<RecordingKeyPoster>();
        poster->available = false;
        SystemPlatformService service(host.appSide, poster, {}, {std::chrono::milliseconds(1)});
        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        QString failure;
        try {
            awaitResult(service.simulatePaste());
        } catch (const PlatformServiceException& e) {
            failure = e.toString();
        }
        // Taken down before the checks: a failing QCOMPARE leaves the function at once, and the
        // sink would go on pointing at the destroyed list.
        devlog::setSinkForTesting({});
        QCOMPARE(failure,
                 QStringLiteral("PlatformServiceException: Ondrelis may not type into other apps on this desktop "
                                "yet: allow it in the setup checklist's accessibility step, then dictate again."));
        QCOMPARE(logged, (QStringList{QStringLiteral("Accessibility permission not granted. Requesting..."),
                                      QStringLiteral("Permission request result: false")}));
        QCOMPARE(host.calls, (QStringList{QStringLiteral("isTrusted"), QStringLiteral("promptAndOpenSettings")}));
        QVERIFY(poster->posted.isEmpty());
    }

    // The shortcut's modifiers may still be down when the paste is due: the chord waits for
    // them, and releases them itself when they stay down.
    void heldModifiersAreWaitedForThenReleased()
    {
        Host host(true);
        // Short limits keep the test quick yet leave room between the cases: three held polls at 5
        // ms steps take about 15 ms, far below 200 ms, while the stuck keys use up the whole wait.
        SystemPlatformService::Timing timing{std::chrono::milliseconds(1), std::chrono::milliseconds(200),
                                             std::chrono::milliseconds(5)};
        auto briefly = std::make_shared<RecordingKeyPoster>();
        briefly->heldPolls = 3;
        // The temporary service lives until the end of this full expression, so it is still there
        // while awaitResult runs its task.
        awaitResult(SystemPlatformService(host.appSide, briefly, {}, timing).simulatePaste());
        QCOMPARE(briefly->releases, 0);
        QCOMPARE(briefly->posted.size(), 4);

        auto stuck = std::make_shared<RecordingKeyPoster>();
        stuck->heldForever = true;
        awaitResult(SystemPlatformService(host.appSide, stuck, {}, timing).simulatePaste());
        // One release, then the usual four events: stuck modifiers delay the paste but do not
        // cancel it.
        QCOMPARE(stuck->releases, 1);
        QCOMPARE(stuck->posted.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestPlatformService)
#include "tst_platform_service.moc"
