/*
 * Checks the dashboard from outside: staged controllers are brought into a state or made to emit
 * errors, and the tests read the labels, dot, button and toast, found in a window by object name.
 * The dashboard is given a CurrentDictationController, so a test can swap the controller behind
 * it. Emitted errors are compared at once, while presses that start or stop a dictation are
 * polled, since their effect may need the event loop.
 */
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_status_dot.h"
#include "core/ui/theme/quil_theme.h"
#include "di/service_registry.h"
#include "fakes/staged_dictation.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/hotkey/keyboard_keys.h"
#include "screens/main/dashboard_component.h"
#include "screens/main/dashboard_error_toasts.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QTest>

// The dashboard over a real controller: what each state shows, the button, the error toasts and
// the move to a replaced controller.
class TestDashboard : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

    struct Rig {
        std::shared_ptr<CurrentDictationController> current = std::make_shared<CurrentDictationController>();
        QWidget window;
        DashboardComponent* dashboard = nullptr;
        int configureClicks = 0;

        Rig(const QuilTheme& theme, std::shared_ptr<DictationController> controller)
        {
            // The controller is in place before the dashboard is built, so there is one to show
            // from the start; a later replacement goes through the same object.
            current->set(std::move(controller));
            setQuilTheme(&window, &theme);
            window.resize(852, 760);
            DashboardComponent::Inputs inputs;
            inputs.controller = current;
            inputs.hotkey = HotkeyCombination::create(
                KeyIdentity::physical(keyboard_keys::physicalKeyForQtKey(Qt::Key_Space)->usageCode),
                QList<ModifierKey>{ModifierKey::control, ModifierKey::shift});
            // Ends at once with an empty string; no test here asks for another hotkey.
            inputs.onHotkeyChangeRequested = [](HotkeyCombination) -> QCoro::Task<QString> { co_return QString(); };
            inputs.onConfigureModels = [this] { ++configureClicks; };
            dashboard = new DashboardComponent(std::move(inputs), &window);
            // Leaves 24 pixels on each side: 24 + 804 + 24 = 852 across and 24 + 712 + 24 = 760
            // down.
            dashboard->setGeometry(24, 24, 804, 712);
            window.show();
        }
        QString text(const char* name) const { return window.findChild<QLabel*>(QLatin1String(name))->text(); }
        QuilPrimaryButton* button() const
        {
            return window.findChild<QuilPrimaryButton*>(QStringLiteral("dictationButton"));
        }
        QString toast() const
        {
            // Without a toast object the result is the same empty string as with no message on
            // view, so the tests compare without a null check.
            return dashboard->errorToasts() ? dashboard->errorToasts()->shownMessage() : QString();
        }
        void pressOk() const
        {
            QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("errorToastOk")), Qt::LeftButton);
        }
        void shot(const QString& name)
        {
            QTest::qWait(30);
            window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-dashboard-") + name
                               + QStringLiteral(".png"));
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // The failures these tests cause on purpose stay out of the output.
        devlog::setSinkForTesting([](const QString&) {});
    }

    // Each row pairs a state with what the dashboard must show in it. The dot column names a
    // colour role that the test turns into a colour of the theme, and the row's tag ends up in the
    // screenshot's file name.
    void eachStateShowsItsWordsAndButton_data()
    {
        QTest::addColumn<DictationState>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("dot");
        QTest::addColumn<QString>("button");
        // True for idle, recording and error. The three working states keep the start label but
        // must disable the button.
        QTest::addColumn<bool>("enabled");
        using S = DictationState;
        QTest::newRow("idle") << S::idle << "Ready"
                              << "Start speaking, then let Quillora paste the result into your active app."
                              << "primary"
                              << "START DICTATION" << true;
        QTest::newRow("recording") << S::recording << "Recording…"
                                   << "Listening… press Stop when you’re done."
                                   << "error"
                                   << "STOP DICTATION" << true;
        QTest::newRow("transcribing") << S::transcribing << "Transcribing…"
                                      << "Transcribing audio into text…"
                                      << "primary"
                                      << "START DICTATION" << false;
        QTest::newRow("cleaning") << S::cleaning << "Processing…"
                                  << "Polishing text with your configured provider…"
                                  << "primary"
                                  << "START DICTATION" << false;
        QTest::newRow("pasting") << S::pasting << "Pasting…"
                                 << "Pasting into your active app…"
                                 << "onSurfaceVariant"
                                 << "START DICTATION" << false;
        QTest::newRow("error") << S::error << "Error"
                               << "Something went wrong. Try again in Models or Profile."
                               << "error"
                               << "START DICTATION" << true;
    }

    void eachStateShowsItsWordsAndButton()
    {
        QFETCH(DictationState, state);
        QFETCH(QString, label);
        QFETCH(QString, description);
        QFETCH(QString, dot);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        StagedDictation dictation;
        Rig rig(_theme, dictation.controller);
        // The dashboard is already on view when the state is reached, so the checks below cover
        // its updates and not just its first fill.
        dictation.reach(state);

        QCOMPARE(rig.text("dictationStateLabel"), label);
        QCOMPARE(rig.text("dictationStateDescription"), description);
        const QuilColorScheme& c = _theme.colors;
        // A name other than error or primary falls through to onSurfaceVariant, which only the
        // pasting row uses.
        const QColor expected = dot == "error" ? c.error : dot == "primary" ? c.primary : c.onSurfaceVariant;
        QCOMPARE(rig.window.findChild<QuilStatusDot*>(QStringLiteral("dictationStateDot"))->color(), expected);
        QCOMPARE(rig.button()->shownText(), button);
        QCOMPARE(rig.button()->isEnabled(), enabled);
        rig.shot(QString::fromLatin1(QTest::currentDataTag()));

        // A press toggles only when the button is enabled.
        const DictationState before = dictation.controller->state();
        QTest::mouseClick(rig.button(), Qt::LeftButton);
        // A press that does nothing gives no change to wait for, so the loop runs for 20 ms to let
        // a wrong toggle show before the states are compared.
        if (!enabled) {
            QTest::qWait(20);
            QCOMPARE(dictation.controller->state(), before);
        } else if (state == DictationState::recording) {
            // Only leaving the recording state is checked, since the dictation may already be past
            // the next state when it is polled.
            QTRY_VERIFY(dictation.controller->state() != DictationState::recording);
        } else {
            // Idle and error both end up here: an earlier error must not keep a press from
            // starting a new recording.
            QTRY_COMPARE(dictation.controller->state(), DictationState::recording);
        }
    }

    void configureModelsOpensTheModels()
    {
        StagedDictation dictation;
        Rig rig(_theme, dictation.controller);
        QTest::mouseClick(rig.window.findChild<QAbstractButton*>(QStringLiteral("configureModels")), Qt::LeftButton);
        QCOMPARE(rig.configureClicks, 1);
    }

    // Errors queue: the second shows once the first is dismissed with "OK".
    void errorsShowOneAtATimeUntilDismissed()
    {
        StagedDictation dictation;
        Rig rig(_theme, dictation.controller);
        // Emitting the signal directly tests the toasts without making a recording fail. Both
        // errors go out before any "OK", so one shows and waiting() counts just the other.
        Q_EMIT dictation.controller->errorEvent(QStringLiteral("The microphone is not available."));
        Q_EMIT dictation.controller->errorEvent(QStringLiteral("Transcription failed."));
        QCOMPARE(rig.toast(), QStringLiteral("The microphone is not available."));
        QCOMPARE(rig.dashboard->errorToasts()->waiting(), 1);
        const QRect toast = rig.dashboard->errorToasts()->geometry();
        // QRect's bottom() and right() name the last pixel inside, hence the + 1 to get the edge:
        // a rectangle with left 0 and width 10 has right() 9.
        QCOMPARE(toast.bottom() + 1, DashboardErrorToasts::bottomFromTop);
        QCOMPARE(toast.left(), QuilUiTokens::spaceL);
        QCOMPARE(toast.right() + 1, rig.window.width() - QuilUiTokens::spaceL);
        rig.shot(QStringLiteral("error-toast"));
        // It stays until "OK".
        QTest::qWait(100);
        QCOMPARE(rig.toast(), QStringLiteral("The microphone is not available."));
        // The first press brings up the queued message and the second leaves none, so a press
        // dismisses one message and not the whole queue.
        rig.pressOk();
        QCOMPARE(rig.toast(), QStringLiteral("Transcription failed."));
        rig.pressOk();
        QCOMPARE(rig.toast(), QString());
    }

    // A settings change replaces the controller: the section follows the new one and hears
    // nothing from the old; a hidden section shows no toast.
    void followsAReplacedControllerAndListensOnlyWhileShown()
    {
        StagedDictation first;
        StagedDictation second;
        Rig rig(_theme, first.controller);
        rig.current->set(second.controller);
        // The first controller is still alive after its replacement, so this signal is really sent
        // and the empty toast means that the dashboard no longer listens to it.
        Q_EMIT first.controller->errorEvent(QStringLiteral("from the old controller"));
        QCOMPARE(rig.toast(), QString());
        Q_EMIT second.controller->errorEvent(QStringLiteral("from the new controller"));
        QCOMPARE(rig.toast(), QStringLiteral("from the new controller"));
        // Clears the toast, so the checks below start with no message on view.
        rig.pressOk();

        // Only the second controller moves and the first stays idle, so the new label can come
        // only from the replacement.
        second.reach(DictationState::recording);
        QCOMPARE(rig.text("dictationStateLabel"), QStringLiteral("Recording…"));
        QCOMPARE(first.controller->state(), DictationState::idle);

        // An error emitted while the dashboard is hidden is dropped, not queued: after show() the
        // toast reads "shown again", where a kept message would have come first.
        rig.dashboard->hide();
        Q_EMIT second.controller->errorEvent(QStringLiteral("while another section shows"));
        QCOMPARE(rig.toast(), QString());
        rig.dashboard->show();
        Q_EMIT second.controller->errorEvent(QStringLiteral("shown again"));
        QCOMPARE(rig.toast(), QStringLiteral("shown again"));
    }
};

// Runs initTestCase first, then the other private slots as tests, calling the slot with the _data
// ending to fill the table for the test it is named after.
QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
