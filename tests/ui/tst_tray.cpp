#include "core/foundation/dev_log.h"
#include "fakes/dictation_fakes.h"
#include "features/tray/tray_window_handler.h"

#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

class FakeTray : public TrayService {
public:
    bool available = true;
    QString title;
    QList<QList<TrayMenuItem>> menus;
    bool destroyed = false;

    bool isAvailable() const override { return available; }
    void initialize(const QString& t) override { title = t; }
    void setContextMenu(const QList<TrayMenuItem>& items) override { menus << items; }
    void destroy() override { destroyed = true; }
};

class CountingOverlay : public FakeOverlay {
public:
    int disabled = 0;
    QCoro::Task<void> disableOverlay() override
    {
        ++disabled;
        co_return;
    }
};

} // namespace

// The tray icon's clicks and menu, and the window's close button with and without a tray.
class TestTray : public QObject {
    Q_OBJECT

    struct Rig {
        std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
        std::shared_ptr<CountingOverlay> overlay = std::make_shared<CountingOverlay>();
        QWidget window;
        int settingsOpened = 0;
        int quits = 0;
        std::unique_ptr<TrayWindowHandler> handler;

        explicit Rig(bool trayAvailable = true)
        {
            tray->available = trayAvailable;
            window.resize(400, 300);
            TrayWindowHandler::Inputs inputs{tray, overlay, &window, [this] { ++settingsOpened; }, [this] { ++quits; }};
            handler = std::make_unique<TrayWindowHandler>(std::move(inputs));
        }
        bool close() { return window.close(); }
    };

private Q_SLOTS:
    void theIconAndItsMenuAreSetUp()
    {
        Rig rig;
        QCOMPARE(rig.tray->title, QStringLiteral("Quillora"));
        QCOMPARE(rig.tray->menus.size(), 1);
        const QList<TrayMenuItem> menu = rig.tray->menus.first();
        QCOMPARE(menu.size(), 4);
        QCOMPARE(menu.at(0).label, QStringLiteral("Show Quillora"));
        QCOMPARE(menu.at(1).label, QStringLiteral("Settings"));
        QVERIFY(menu.at(2).separator && !menu.at(2).enabled);
        QCOMPARE(menu.at(3).key, QStringLiteral("quit"));
        // A right click sets the same menu again as it opens.
        Q_EMIT rig.tray->rightMouseDown();
        QCOMPARE(rig.tray->menus.size(), 2);
        QCOMPARE(rig.tray->menus.last(), menu);
        rig.handler.reset();
        QVERIFY(rig.tray->destroyed);
    }

    void clicksBringTheWindowBack_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("settings");
        QTest::newRow("left click") << "left" << 0;
        QTest::newRow("Show Quillora") << "show" << 0;
        QTest::newRow("Settings") << "settings" << 1;
    }

    void clicksBringTheWindowBack()
    {
        QFETCH(QString, action);
        QFETCH(int, settings);
        Rig rig;
        QVERIFY(!rig.window.isVisible());
        if (action == QLatin1String("left"))
            Q_EMIT rig.tray->leftMouseDown();
        else
            Q_EMIT rig.tray->menuItemClicked(action);
        // The pill on screen ends first; the window is shown and given the keyboard.
        QCOMPARE(rig.overlay->disabled, 1);
        QCOMPARE(rig.settingsOpened, settings);
        QVERIFY(rig.window.isVisible());
        QCOMPARE(rig.quits, 0);
    }

    void quitEndsTheApp()
    {
        Rig rig;
        Q_EMIT rig.tray->menuItemClicked(QStringLiteral("quit"));
        QCOMPARE(rig.quits, 1);
        Q_EMIT rig.tray->menuItemClicked(QStringLiteral("other"));
        QCOMPARE(rig.quits, 1);
        QCOMPARE(rig.overlay->disabled, 0);
    }

    void closingHidesWhileTheIconIsThere()
    {
        Rig rig;
        rig.window.show();
        rig.close();
        QVERIFY(!rig.window.isVisible());
        QCOMPARE(rig.quits, 0);
        Q_EMIT rig.tray->leftMouseDown();
        QVERIFY(rig.window.isVisible());
    }

    void withoutATrayClosingQuits()
    {
        QStringList log;
        devlog::setSinkForTesting([&log](const QString& line) { log << line; });
        Rig rig(false);
        devlog::setSinkForTesting({});
        QCOMPARE(rig.tray->menus.size(), 0);
        QVERIFY(log.contains(QStringLiteral("Tray: no tray on this desktop; closing the window quits the app")));
        rig.window.show();
        rig.close();
        QCOMPARE(rig.quits, 1);
        rig.handler.reset();
        QVERIFY(!rig.tray->destroyed);
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
