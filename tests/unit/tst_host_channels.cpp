/*
 * Sends method calls through a real messenger to the host's overlay, updater and accessibility
 * channels and compares the replies as short texts. For each test or data row, init builds a shown
 * main window and the channels on top of it, with the desktop replaced by fixed answers; cleanup
 * takes both down again. Overlay calls are followed further, into the log lines and the state of
 * the window. The last test removes the window under living channels to see what they still
 * answer.
 */
#include "core/channels/channel_names.h"
#include "core/channels/method_channel.h"
#include "core/foundation/dev_log.h"
#include "host_channels.h"
#include "main_window.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QTest>

namespace {

// Flattens a reply so that a data row can state it as one string, such as "success true" or "error
// bad_args Missing token". A success without a value reads "success null", which keeps it apart
// from a false result.
QString describe(const MethodReply& reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        return reply.result.isValid() ? QStringLiteral("success ") + reply.result.toString()
                                      : QStringLiteral("success null");
    case MethodReply::Kind::Error: return QStringLiteral("error ") + reply.code + QStringLiteral(" ") + reply.message;
    // Leaves the switch for the return at the end. With no default label, a compiler can warn when
    // a new kind is not handled.
    case MethodReply::Kind::NotImplemented: break;
    }
    return QStringLiteral("not implemented");
}

} // namespace

// The wire of the host's channels, as the application library sees it.
class TestHostChannels : public QObject {
    Q_OBJECT

    BinaryMessenger _messenger;
    std::unique_ptr<MainWindow> _window;
    // The window's callback reads this field when it is asked, so a test can change it after init
    // has built the window. init does not reset it: overlayMode sets it for every row, and its
    // last row leaves it true for the tests that follow.
    bool _compositing = true;
    std::unique_ptr<HostChannels> _channels;

    // The channel is a temporary, which works because awaitResult gets the reply before the
    // expression ends. Without arguments an invalid QVariant is sent.
    QString call(const QString& channel, const QString& method, const QVariant& arguments = QVariant())
    {
        return describe(awaitResult(MethodChannel(channel, &_messenger).invokeMethod(method, arguments)));
    }

private Q_SLOTS:
    void init()
    {
        // A desktop that composites, unless a test says otherwise.
        _window = std::make_unique<MainWindow>(nullptr, [this] { return _compositing; });
        // Shown up front, so that the tests can tell whether a change of mode leaves the window
        // visible.
        _window->show();
        // "Code" is both the active app and the only one that can be activated; any other token
        // makes activateApp return false.
        HostChannels::Desktop desktop;
        desktop.isTrusted = [] { return true; };
        desktop.activeAppToken = [] { return std::optional<QString>(QStringLiteral("Code")); };
        desktop.activateApp = [](const QString& token) { return token == QLatin1String("Code"); };
        _channels = std::make_unique<HostChannels>(&_messenger, _window.get(), desktop);
    }

    void cleanup()
    {
        // The channels were given a plain pointer to the window, so they go first. The messenger
        // stays for the next test, whose channels are then built on it without the old ones.
        _channels.reset();
        _window.reset();
    }

    void overlayMode_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("reply");
        // An empty log marks a call that is refused before anything is applied; the test derives
        // the expected overlay state from it.
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("clickThrough");
        QTest::addColumn<bool>("compositing");

        QTest::newRow("enabled alone: click-through overlay")
            << QVariant(QVariantMap{{"enabled", true}}) << "success true"
            << QStringList{"[overlay] setOverlayMode enabled=true clickThrough=true",
                           "[overlay] applied: isOpaque=false ignoresMouseEvents=true hasShadow=false "
                           "backgroundColor=#00000000"}
            << true << true;
        QTest::newRow("overlay that takes clicks")
            << QVariant(QVariantMap{{"enabled", true}, {"clickThrough", false}}) << "success true"
            << QStringList{"[overlay] setOverlayMode enabled=true clickThrough=false",
                           "[overlay] applied: isOpaque=false ignoresMouseEvents=false hasShadow=false "
                           "backgroundColor=#00000000"}
            << false << true;
        // "no" is not a bool, so it is treated as absent and clickThrough takes the value of
        // enabled, here true.
        QTest::newRow("clickThrough of another type follows enabled")
            << QVariant(QVariantMap{{"enabled", true}, {"clickThrough", "no"}}) << "success true"
            << QStringList{"[overlay] setOverlayMode enabled=true clickThrough=true",
                           "[overlay] applied: isOpaque=false ignoresMouseEvents=true hasShadow=false "
                           "backgroundColor=#00000000"}
            << true << true;
        // Without compositing the window stays opaque, but the overlay is still entered, and
        // clicks still pass through.
        QTest::newRow("no compositing manager: opaque")
            << QVariant(QVariantMap{{"enabled", true}}) << "success true"
            << QStringList{"[overlay] setOverlayMode enabled=true clickThrough=true",
                           "[overlay] applied: isOpaque=true ignoresMouseEvents=true hasShadow=false "
                           "backgroundColor=#00000000"}
            << true << false;
        // The text "true" is not converted to a bool: the call is refused and the window keeps its
        // normal state.
        QTest::newRow("enabled given as text") << QVariant(QVariantMap{{"enabled", "true"}})
                                               << "error bad_args Missing enabled" << QStringList() << false << true;
        QTest::newRow("no map") << QVariant(true) << "error bad_args Missing enabled" << QStringList() << false << true;
    }

    void overlayMode()
    {
        QFETCH(QVariant, arguments);
        QFETCH(QString, reply);
        QFETCH(QStringList, log);
        QFETCH(bool, clickThrough);
        QFETCH(bool, compositing);
        // Has to be set before the call, since the window looks at it while applying the mode.
        _compositing = compositing;

        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        QCOMPARE(call(channel_names::windowOverlay, QStringLiteral("setOverlayMode"), arguments), reply);
        devlog::setSinkForTesting({});
        QCOMPARE(logged, log);
        // Every row that expects log lines also enables the overlay, so a non-empty log stands for
        // an enabled mode.
        QCOMPARE(_window->isOverlayModeEnabled(), !log.isEmpty());
        QCOMPARE(_window->ignoresMouseEvents(), clickThrough);
        // Qt hides a window when its flags are changed, so it has to be shown again after the
        // switch.
        QCOMPARE(_window->isVisible(), true);
        if (!log.isEmpty()) {
            QVERIFY(_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            // An overlay that accepted focus could take it from the app the user is working in.
            QVERIFY(_window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        }
    }

    // clickThrough counts only while the overlay is on. The request is logged as it came, with
    // clickThrough=true, yet the window ends up with ignoresMouseEvents=false.
    void leavingOverlayModeAlwaysTakesClicks()
    {
        // Enters the mode first, so that there is one to leave. The sink is set afterwards, which
        // keeps the lines of this call out of the list.
        call(channel_names::windowOverlay, QStringLiteral("setOverlayMode"), QVariantMap{{"enabled", true}});
        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        QCOMPARE(call(channel_names::windowOverlay, QStringLiteral("setOverlayMode"),
                      QVariantMap{{"enabled", false}, {"clickThrough", true}}),
                 QStringLiteral("success true"));
        devlog::setSinkForTesting({});
        // value() gives an empty string for a missing line, so a short log fails the comparison
        // instead of stopping the program.
        QCOMPARE(logged.value(0), QStringLiteral("[overlay] setOverlayMode enabled=false clickThrough=true"));
        // Only the start is compared, because the background colour of the normal window is left
        // open.
        QVERIFY(logged.value(1).startsWith(QStringLiteral(
            "[overlay] applied: isOpaque=true ignoresMouseEvents=false hasShadow=true backgroundColor=")));
        QVERIFY(!_window->isOverlayModeEnabled());
        QVERIFY(!_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(_window->isVisible());
    }

    void methodsAndReplies_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("reply");

        const QString overlay = channel_names::windowOverlay;
        QTest::newRow("active app") << overlay << "getActiveAppToken" << QVariant() << "success Code";
        QTest::newRow("restore focus") << overlay << "restoreFocus" << QVariant(QVariantMap{{"token", "Code"}})
                                       << "success true";
        // An app that cannot be activated is a successful call with the result false; errors are
        // kept for bad arguments.
        QTest::newRow("restore focus, no such app")
            << overlay << "restoreFocus" << QVariant(QVariantMap{{"token", "org.none"}}) << "success false";
        QTest::newRow("restore focus without token")
            << overlay << "restoreFocus" << QVariant(QVariantMap{}) << "error bad_args Missing token";
        // As with enabled, a value of the wrong type is reported like a missing one.
        QTest::newRow("restore focus, token not text")
            << overlay << "restoreFocus" << QVariant(QVariantMap{{"token", true}}) << "error bad_args Missing token";
        QTest::newRow("overlay, unknown method") << overlay << "minimise" << QVariant() << "not implemented";

        const QString updater = channel_names::updater;
        QTest::newRow("no updater yet") << updater << "canCheckForUpdates" << QVariant() << "success false";
        // True only acknowledges the call: in the same setup canCheckForUpdates answers false.
        QTest::newRow("check") << updater << "checkForUpdates" << QVariant() << "success true";
        QTest::newRow("background check") << updater << "checkForUpdatesInBackground" << QVariant() << "success true";
        QTest::newRow("updater, unknown method") << updater << "install" << QVariant() << "not implemented";

        const QString accessibility = channel_names::accessibility;
        QTest::newRow("trusted") << accessibility << "isTrusted" << QVariant() << "success true";
        QTest::newRow("prompt") << accessibility << "promptAndOpenSettings" << QVariant() << "success true";
        QTest::newRow("accessibility, unknown method") << accessibility << "reset" << QVariant() << "not implemented";
    }

    void methodsAndReplies()
    {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(QString, reply);
        QCOMPARE(call(channel, method, arguments), reply);
    }

    // The missing window is noticed before the method name or the arguments are looked at:
    // setOverlayMode without enabled gives no bad_args here, and "anything" is not reported as not
    // implemented.
    void withoutTheWindowOverlayAndUpdaterAnswerFalse()
    {
        _window.reset();
        for (const QString& method :
             {QStringLiteral("setOverlayMode"), QStringLiteral("restoreFocus"), QStringLiteral("anything")})
            QCOMPARE(call(channel_names::windowOverlay, method), QStringLiteral("success false"));
        QCOMPARE(call(channel_names::updater, QStringLiteral("checkForUpdates")), QStringLiteral("success false"));
        // Accessibility answers as before, since its reply comes from the desktop callbacks and
        // not from the window.
        QCOMPARE(call(channel_names::accessibility, QStringLiteral("isTrusted")), QStringLiteral("success true"));
    }
};

// The main window is a widget and needs a QApplication, which this macro creates and the guiless
// variant does not.
QTEST_MAIN(TestHostChannels)
#include "tst_host_channels.moc"
