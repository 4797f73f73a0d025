/*
 * Tests the update service and its controller over a real method channel, with both ends on one
 * messenger. A call goes from the service through the app's end to the host's handler, which
 * records it, waits at a gate and then gives the answer the test chose. Closing the gate holds a
 * check in progress, so its busy state can be observed. The controller tests also collect the
 * toasts, which tell the user how the check went.
 */
#include "core/channels/channel_names.h"
#include "core/channels/method_channel.h"
#include "fakes/dictation_fakes.h"
#include "features/updates/system_app_update_service.h"
#include "features/updates/update_check_controller.h"
#include "support/wait_for.h"

#include <QTest>

namespace {

// How the host's updater answers a method.
enum class Answer { yes, no, null, error, none };

// The host's side of the updater channel, answering every method as told (none: no handler).
struct Host {
    // Both channels take this object's address, so it is declared first: it is built before them
    // and destroyed after them.
    BinaryMessenger messenger;
    std::shared_ptr<MethodChannel> appSide = std::make_shared<MethodChannel>(channel_names::updater, &messenger);
    MethodChannel hostSide{channel_names::updater, &messenger};
    QStringList calls;
    Gate gate;

    explicit Host(Answer answer)
    {
        if (answer == Answer::none)
            return;
        hostSide.setMethodCallHandler(
            [this, answer](const MethodChannel::MethodCall& call, const MethodResult& result) {
                // The call is recorded before the gate, so calls shows a request even while its
                // answer is held back.
                calls << call.method;
                // The coroutine may outlive this lambda, so it captures nothing and gets what it
                // needs as parameters. The gate is passed by reference and belongs to Host, which
                // must live until the answer has been given.
                [](Gate& gate, Answer answer, MethodResult result) -> QCoro::Task<void> {
                    co_await gate.pass();
                    switch (answer) {
                    case Answer::yes: result.success(true); break;
                    case Answer::no: result.success(false); break;
                    case Answer::null: result.success(QVariant()); break;
                    case Answer::error:
                        result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("no updater"));
                        break;
                    case Answer::none: break;
                    }
                }(gate, answer, result);
            });
    }
};

} // namespace

// Test data columns need a metatype for the enum. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class TestAppUpdates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("canCheck"); // "true", "false" or the failure
        QTest::addColumn<QString>("check");
        QTest::newRow("yes") << Answer::yes << "true"
                             << "true";
        QTest::newRow("no") << Answer::no << "false"
                            << "false";
        // A null answer is read differently by the two methods: as "cannot check" by the first,
        // but as "started" by the second.
        QTest::newRow("no answer: cannot check, a check has started") << Answer::null << "false"
                                                                      << "true";
        QTest::newRow("an error answer reads as no") << Answer::error << "false"
                                                     << "false";
        QTest::newRow("nobody answers: the failure goes on")
            << Answer::none << "PlatformServiceException: The host does not answer canCheckForUpdates"
            << "PlatformServiceException: The host does not answer checkForUpdates";
    }

    void answers()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, canCheck);
        QFETCH(QString, check);
        Host host(answer);
        SystemAppUpdateService updates(host.appSide);
        const auto outcome = [](QCoro::Task<bool> task) {
            const QString failure = failureOf(std::move(task));
            return failure;
        };
        const auto value = [](QCoro::Task<bool> task) {
            return awaitResult(std::move(task)) ? QStringLiteral("true") : QStringLiteral("false");
        };
        // The failure texts contain a colon while "true" and "false" do not, so the colon tells
        // whether a row expects an exception or a value.
        if (canCheck.contains(QLatin1Char(':'))) {
            QCOMPARE(outcome(updates.canCheckForUpdates()), canCheck);
            QCOMPARE(outcome(updates.checkForUpdates()), check);
        } else {
            QCOMPARE(value(updates.canCheckForUpdates()), canCheck);
            QCOMPARE(value(updates.checkForUpdates()), check);
        }
    }

    // Passing true selects the background method. The exact list also shows that the service does
    // not ask canCheckForUpdates first; that is the controller's step.
    void theBackgroundCheckUsesItsOwnMethod()
    {
        Host host(Answer::yes);
        SystemAppUpdateService updates(host.appSide);
        QVERIFY(awaitResult(updates.checkForUpdates(true)));
        QCOMPARE(host.calls, QStringList{QStringLiteral("checkForUpdatesInBackground")});
    }

    // Two quick presses start one check; without an updater the toast says so and the button
    // is free again.
    void oneCheckAtATimeAndTheNotAvailableToast()
    {
        Host host(Answer::no);
        // With the gate closed, the first check stays suspended in its first host call while the
        // second one is tried.
        host.gate.closed = true;
        QStringList toasts;
        UpdateCheckController controller(std::make_shared<SystemAppUpdateService>(host.appSide),
                                         [&](const QString& message, int durationMs) {
                                             QCOMPARE(durationMs, 4000);
                                             toasts << message;
                                         });
        int changes = 0;
        connect(&controller, &Observable::changed, this, [&] { ++changes; });
        auto first = controller.check();
        auto second = controller.check();
        QVERIFY(controller.isChecking());
        // The second check ends while the gate is still closed. If it waited for the first one,
        // this line would not get past it.
        awaitResult(std::move(second));
        QVERIFY(controller.isChecking());
        host.gate.open();
        awaitResult(std::move(first));
        QVERIFY(!controller.isChecking());
        // The host said no, so the real check is not sent, and the second press added no call of
        // its own.
        QCOMPARE(host.calls, QStringList{QStringLiteral("canCheckForUpdates")});
        QCOMPARE(toasts, QStringList{QStringLiteral(
                             "Quillora is updated with your system: use your software center or package manager.")});
        // One change when the check begins and one when it ends; the ignored second press causes
        // none.
        QCOMPARE(changes, 2);
    }

    void anAvailableUpdaterChecksAndSaysSo()
    {
        Host host(Answer::yes);
        QStringList toasts;
        UpdateCheckController controller(std::make_shared<SystemAppUpdateService>(host.appSide),
                                         [&](const QString& message, int) { toasts << message; });
        awaitResult(controller.check());
        QCOMPARE(host.calls, (QStringList{QStringLiteral("canCheckForUpdates"), QStringLiteral("checkForUpdates")}));
        QCOMPARE(toasts, QStringList{QStringLiteral("Checking for updates...")});
    }

    // With no handler on the host's side, the first call already throws. The controller has to
    // clear its busy state on that path too, or the button would stay blocked.
    void aFailedCheckFreesTheButtonAndIsPassedOn()
    {
        Host host(Answer::none);
        QStringList toasts;
        UpdateCheckController controller(std::make_shared<SystemAppUpdateService>(host.appSide),
                                         [&](const QString& message, int) { toasts << message; });
        QCOMPARE(failureOf(controller.check()),
                 QStringLiteral("PlatformServiceException: The host does not answer canCheckForUpdates"));
        QVERIFY(!controller.isChecking());
        QVERIFY(toasts.isEmpty());
    }
};

// The guiless main needs no display, since the tests use nothing from the GUI.
QTEST_GUILESS_MAIN(TestAppUpdates)
#include "tst_app_updates.moc"
