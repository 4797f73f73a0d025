/*
 * Drives SystemOverlayWindowService through dictation states against a fake window and fake
 * screens, then checks the window it leaves behind. In these tests recording brings up the pill,
 * transcribing and cleaning leave it alone, and pasting, error or idle ends it; disableOverlay()
 * ends it from outside. Rig joins one service to the fakes, and its state() waits for a switch to
 * finish, while the overlap test starts several without waiting and holds them at nativeGate. The
 * placement functions are static and are also called without a rig.
 */
#include "core/foundation/detached_task.h"
#include "fakes/dictation_fakes.h"
#include "features/overlay/overlay_mode_controller.h"
#include "features/overlay/overlay_window.h"
#include "features/overlay/system_overlay_window_service.h"
#include "support/wait_for.h"

#include <QtTest>

namespace {

// The window as the service sees it, with a log of what was done to it.
class FakeWindow : public OverlayWindow {
public:
    bool visible = true;
    QRect frame{100, 100, 1120, 760};
    QSize minimum{960, 640};
    QSize maximum{16777215, 16777215};
    QString form = QStringLiteral("normal");
    // Holds the changes in the order they were made. Tests that set the fields directly leave no
    // entry, so the log shows only what came through the window's methods.
    QStringList log;

    bool isVisible() const override { return visible; }
    QRect bounds() const override { return frame; }
    void setBounds(const QRect& bounds) override
    {
        frame = bounds;
        log << QStringLiteral("bounds");
    }
    void hide() override
    {
        visible = false;
        log << QStringLiteral("hide");
    }
    void showInactive() override
    {
        visible = true;
        log << QStringLiteral("show");
    }
    // Leaves no log entry, so a test that needs the position has to look at frame.
    void move(const QPoint& topLeft) override { frame.moveTopLeft(topLeft); }
    QSize minimumSize() const override { return minimum; }
    QSize maximumSize() const override { return maximum; }
    void applyOverlayForm(const QSize& size) override
    {
        form = QStringLiteral("overlay");
        frame.setSize(size);
        // Equal limits pin the window to the pill's size, so the old limits must come back when
        // the overlay ends.
        minimum = maximum = size;
        log << QStringLiteral("overlay form");
    }
    // Restores the limits but not the frame, which stays at the pill's size until setBounds() is
    // called.
    void applyNormalForm(const QSize& min, const QSize& max) override
    {
        form = QStringLiteral("normal");
        minimum = min;
        maximum = max;
        log << QStringLiteral("normal form");
    }
};

class FakeScreens : public ScreenInfo {
public:
    QPoint pointer{100, 100};
    QList<DisplayInfo> list;
    bool fails = false;

    QPoint pointerPosition() const override { return pointer; }
    QList<DisplayInfo> displays() const override
    {
        // Only displays() fails; the pointer and the primary display still answer, which leaves
        // the service something to fall back on.
        if (fails)
            throw PlatformServiceException(QStringLiteral("no answer"));
        return list;
    }
    DisplayInfo primaryDisplay() const override
    {
        // The first display in the list counts as primary, which is "left" in a Rig.
        return list.isEmpty() ? display("primary", {0, 0, 1280, 800}) : list.first();
    }

    static DisplayInfo display(const QString& id, const QRect& workArea)
    {
        return DisplayInfo{id, workArea.size(), workArea.topLeft(), workArea.size()};
    }
};

// Two displays side by side, each with a 40-high panel on top.
QList<DisplayInfo> sideBySide()
{
    // The work areas span x 0 to 1919 and 1920 to 3199. The right one ends at y 1023, the left one
    // at 1079, so there is a strip below the right display that belongs to neither.
    return {FakeScreens::display(QStringLiteral("left"), {0, 40, 1920, 1040}),
            FakeScreens::display(QStringLiteral("right"), {1920, 40, 1280, 984})};
}

} // namespace

using S = DictationState;

// The pill's window: where it goes, what becomes of the window afterwards, and switches that
// overlap.
class TestOverlayWindowService : public QObject {
    Q_OBJECT

    struct Rig {
        // The fakes are shared with the service, so a test can change them between states and read
        // them afterwards.
        std::shared_ptr<OverlayModeController> mode = std::make_shared<OverlayModeController>();
        std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
        std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
        QStringList native;
        Gate nativeGate;
        // Declared last, so it is destroyed first, while native and nativeGate, which its callback
        // uses, still exist.
        std::unique_ptr<SystemOverlayWindowService> service;

        Rig()
        {
            screens->list = sideBySide();
            SystemOverlayWindowService::Dependencies d;
            d.overlayMode = mode;
            d.window = window;
            d.screens = screens;
            // The callback keeps a pointer to this Rig, so a Rig must stay where it was built. The
            // call is logged before the wait, which lets a test see a switch that is still held at
            // the gate. The two flags print as digits, so "1/1" is on with click-through and "0/0"
            // is off without it.
            d.setNativeOverlayMode = [this](bool enabled, bool clickThrough) -> QCoro::Task<void> {
                native << QStringLiteral("%1/%2").arg(enabled).arg(clickThrough);
                co_await nativeGate.pass();
            };
            service = std::make_unique<SystemOverlayWindowService>(std::move(d));
        }
        void state(S s) { awaitResult(service->onDictationStateChanged(s)); }
        // Waits for switches that were started with runDetached(), whose results nobody holds.
        void settle() { awaitResult(service->settled()); }
    };

private Q_SLOTS:
    void thePillGoesToTheDisplayUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QString>("display");
        QTest::newRow("on the second display") << QPoint(2500, 500) << "right";
        QTest::newRow("on the first display") << QPoint(10, 900) << "left";
        // x 1920 is one past the left display's last column, so this corner belongs to the right
        // display alone.
        QTest::newRow("on the right display's top-left corner") << QPoint(1920, 40) << "right";
        // From this row on the pointer is inside no work area and the nearest one wins: here the
        // right area is 30 below, the left one more than 500 away.
        QTest::newRow("in the panel above the right display") << QPoint(2500, 10) << "right";
        // The left area reaches down to this height but is about 680 away sideways; the right one
        // is under 40 above.
        QTest::newRow("below the right display, nearer to it") << QPoint(2600, 1060) << "right";
        QTest::newRow("far left of everything") << QPoint(-500, 600) << "left";
    }

    void thePillGoesToTheDisplayUnderThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QString, display);
        const DisplayInfo chosen =
            SystemOverlayWindowService::displayForPointer(pointer, sideBySide(), sideBySide().first());
        QCOMPARE(chosen.id, display);

        Rig rig;
        rig.screens->pointer = pointer;
        rig.state(S::recording);
        const QRect area = chosen.workArea();
        // Centred across the work area, its middle three quarters down.
        QCOMPARE(rig.window->frame.left(), area.left() + (area.width() - 520) / 2);
        // For the right display the top is 40 + 738 - 110 = 668 and the left edge 1920 + 380 =
        // 2300; for the left display they are 710 and 700.
        QCOMPARE(rig.window->frame.top(), int(area.top() + 0.75 * area.height() - 110));
        QCOMPARE(rig.window->frame.size(), SystemOverlayWindowService::overlaySize);
        QCOMPARE(rig.service->overlayDisplayId(), std::optional<QString>(display));
    }

    void equalDistancesKeepTheDesktopsOrder()
    {
        const QList<DisplayInfo> displays{FakeScreens::display(QStringLiteral("a"), {0, 0, 100, 100}),
                                          FakeScreens::display(QStringLiteral("b"), {200, 0, 100, 100})};
        // x 150 is 50 from b's left edge at 200 and 50 from a's right edge at 100. The fallback
        // passed in is b, so the answer a can only come from the list.
        QCOMPARE(SystemOverlayWindowService::displayForPointer({150, 50}, displays, displays.last()).id,
                 QStringLiteral("a"));
        // With no displays to choose from, the fallback is returned.
        QCOMPARE(SystemOverlayWindowService::displayForPointer({150, 50}, {}, displays.last()).id, QStringLiteral("b"));
    }

    void aWorkAreaSmallerThanThePillKeepsItsCornerInside()
    {
        // Centring a pill 520 wide in 400 would put its left edge at 10 - 60 = -50, outside the
        // work area. The expected position is the area's own top-left corner, so any overflow goes
        // right and down.
        QCOMPARE(SystemOverlayWindowService::overlayPosition({10, 20, 400, 150}), QPoint(10, 20));
    }

    // Moving the pointer to another display mid-dictation does not move the pill there.
    void laterStatesKeepTheFirstDisplay()
    {
        Rig rig;
        rig.screens->pointer = QPoint(2500, 500);
        rig.state(S::recording);
        const QRect first = rig.window->frame;
        // This point is nearest to the left display, so choosing again in a later state would
        // change both the frame and the id.
        rig.screens->pointer = QPoint(10, 10);
        rig.state(S::transcribing);
        rig.state(S::cleaning);
        QCOMPARE(rig.window->frame, first);
        QCOMPARE(rig.service->overlayDisplayId(), std::optional<QString>(QStringLiteral("right")));
    }

    void switchingOnAndOffRestoresTheWindow_data()
    {
        QTest::addColumn<bool>("visibleBefore");
        QTest::newRow("visible before") << true;
        QTest::newRow("hidden before") << false;
    }

    void switchingOnAndOffRestoresTheWindow()
    {
        QFETCH(bool, visibleBefore);
        Rig rig;
        rig.window->visible = visibleBefore;
        // Copied before recording starts, because the switch overwrites the window's frame.
        const QRect frame = rig.window->frame;
        rig.state(S::recording);
        QVERIFY(rig.mode->isOverlayMode());
        QVERIFY(rig.service->isActive());
        QCOMPARE(rig.window->form, QStringLiteral("overlay"));
        QVERIFY(rig.window->visible);
        // The whole list is compared, so a second call to the host for the same switch would fail
        // too.
        QCOMPARE(rig.native, QStringList{"1/1"});

        rig.state(S::transcribing);
        rig.state(S::cleaning);
        // Pasting ends the overlay before the dictation is over, and the frame, limits and
        // visibility are all expected back at this point, not at idle.
        rig.state(S::pasting);
        QVERIFY(!rig.mode->isOverlayMode());
        QCOMPARE(rig.window->form, QStringLiteral("normal"));
        QCOMPARE(rig.window->frame, frame);
        QCOMPARE(rig.window->minimum, QSize(960, 640));
        QCOMPARE(rig.window->maximum, QSize(16777215, 16777215));
        QCOMPARE(rig.window->visible, visibleBefore);
        QCOMPARE(rig.native, (QStringList{"1/1", "0/0"}));
        QVERIFY(!rig.service->overlayDisplayId());

        // The paste hides the window so the user's app is frontmost; once the dictation is
        // over, a window that was visible before comes back, a hidden one stays hidden.
        rig.window->hide();
        rig.state(S::idle);
        QCOMPARE(rig.window->visible, visibleBefore);
        // The second idle must not show the window again: what was remembered about its visibility
        // is used up by the first one.
        rig.window->hide();
        rig.state(S::idle);
        QVERIFY(!rig.window->visible);
    }

    // The tray icon during a dictation: the overlay ends and the window is back, visible, at
    // the frame it had.
    void aForcedSwitchOffKeepsTheWindowVisible()
    {
        Rig rig;
        // Hidden beforehand, so an ordinary end would hide it again; the forced one has to show it
        // regardless.
        rig.window->visible = false;
        const QRect frame = rig.window->frame;
        rig.state(S::recording);
        awaitResult(rig.service->disableOverlay());
        QVERIFY(!rig.service->isActive());
        QVERIFY(rig.window->visible);
        QCOMPARE(rig.window->frame, frame);
        QCOMPARE(rig.window->minimum, QSize(960, 640));
        // The dictation's own end changes nothing more.
        rig.window->log.clear();
        rig.state(S::pasting);
        rig.state(S::idle);
        // An empty log means that neither state hid, showed, resized or reshaped the window after
        // the forced end.
        QCOMPARE(rig.window->log, QStringList{});
    }

    // The tray's Show with no pill (before any dictation, or after one): the window comes back
    // as it was, its frame and its size limits untouched.
    void aForcedSwitchOffWithoutThePillLeavesTheWindowAsItWas()
    {
        Rig rig;
        rig.window->visible = false;
        rig.window->frame = QRect(300, 200, 1200, 800);
        awaitResult(rig.service->disableOverlay());
        QVERIFY(rig.window->visible);
        // The single entry shows that no form and no bounds were applied. With no pill there is no
        // saved frame to restore, and the user's own must survive.
        QCOMPARE(rig.window->log, QStringList{"show"});
        QCOMPARE(rig.window->frame, QRect(300, 200, 1200, 800));
        QCOMPARE(rig.window->minimum, QSize(960, 640));

        // A full dictation first, so that anything it saved could wrongly be applied by the next
        // call. Idle straight after recording also ends the overlay.
        rig.state(S::recording);
        rig.state(S::idle);
        rig.window->hide();
        rig.window->log.clear();
        awaitResult(rig.service->disableOverlay());
        QCOMPARE(rig.window->log, QStringList{"show"});
        QCOMPARE(rig.window->frame, QRect(300, 200, 1200, 800));
        QCOMPARE(rig.window->minimum, QSize(960, 640));
        QCOMPARE(rig.window->form, QStringLiteral("normal"));
    }

    // States that arrive while a switch waits on the host run after it, in order; the window
    // ends in the form of the last one.
    void overlappingSwitchesEndInTheLastStatesForm()
    {
        Rig rig;
        // Closed before the first state, so that the first switch stops at the host and the other
        // four queue behind it.
        rig.nativeGate.closed = true;
        runDetached(rig.service->onDictationStateChanged(S::recording));
        runDetached(rig.service->onDictationStateChanged(S::error));
        runDetached(rig.service->onDictationStateChanged(S::idle));
        runDetached(rig.service->onDictationStateChanged(S::recording));
        runDetached(rig.service->onDictationStateChanged(S::pasting));
        // Only the first switch has reached the host; a second entry would mean that two ran at
        // once.
        QCOMPARE(rig.native, QStringList{"1/1"});
        rig.nativeGate.open();
        rig.settle();
        // Five states make four calls: error has already ended the overlay, so idle finds nothing
        // to switch off.
        QCOMPARE(rig.native, (QStringList{"1/1", "0/0", "1/1", "0/0"}));
        QVERIFY(!rig.service->isActive());
        QVERIFY(!rig.mode->isOverlayMode());
        QCOMPARE(rig.window->form, QStringLiteral("normal"));
        QVERIFY(rig.window->visible);
    }

    void aFailingDisplayQueryFallsBackToThePrimary()
    {
        Rig rig;
        // The exception from displays() must not escape through state(), and the pill still has to
        // appear.
        rig.screens->fails = true;
        rig.state(S::recording);
        QCOMPARE(rig.service->overlayDisplayId(), std::optional<QString>(QStringLiteral("left")));
        QVERIFY(rig.window->visible);
    }
};

QTEST_MAIN(TestOverlayWindowService)
#include "tst_overlay_window_service.moc"
