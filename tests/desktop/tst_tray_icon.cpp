#include "features/tray/system_tray_service.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

// The tray icon on a real desktop tray (the session's XEmbed tray): it shows, a left click on it
// is reported, and its menu has the app's items.
class TestTrayIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
    }

    void theIconShowsAndAnswersClicks()
    {
        SystemTrayService tray;
        QTRY_VERIFY_WITH_TIMEOUT(tray.isAvailable(), 10000);
        tray.initialize(QStringLiteral("Quillora"));
        tray.setContextMenu({{QStringLiteral("show"), QStringLiteral("Show Quillora")},
                             {QString(), QString(), true, false},
                             {QStringLiteral("quit"), QStringLiteral("Quit")}});
        QVERIFY(tray.trayIcon()->isVisible());
        QCOMPARE(tray.trayIcon()->toolTip(), QStringLiteral("Quillora"));
        QTRY_VERIFY_WITH_TIMEOUT(tray.trayIcon()->geometry().isValid() && !tray.trayIcon()->geometry().isEmpty(),
                                 10000);
        const QList<QAction*> actions = tray.trayIcon()->contextMenu()->actions();
        QCOMPARE(actions.size(), 3);
        QVERIFY(actions.at(1)->isSeparator());

        QSignalSpy left(&tray, &TrayService::leftMouseDown);
        QSignalSpy chosen(&tray, &TrayService::menuItemClicked);
        // Qt reports the icon's place relative to the tray: its absolute place comes from the
        // window tree (the icon's window has the icon's size and the program's name).
        const QSize size = tray.trayIcon()->geometry().size();
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        QVERIFY(tree.waitForFinished());
        const QString sizeText = QStringLiteral(" %1x%2+").arg(size.width()).arg(size.height());
        QPoint topLeft(-1, -1);
        for (const QString& line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1Char('"') + QCoreApplication::applicationName() + QLatin1Char('"'))
                || !line.contains(sizeText))
                continue;
            const QStringList corner =
                line.trimmed().section(QLatin1Char(' '), -1).split(QLatin1Char('+'), Qt::SkipEmptyParts);
            if (corner.size() == 2)
                topLeft = QPoint(corner.at(0).toInt(), corner.at(1).toInt());
        }
        QVERIFY2(topLeft.x() >= 0, "the icon's window is not in the window tree");
        const QPoint centre = topLeft + QPoint(size.width() / 2, size.height() / 2);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                           QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 5000);
        actions.at(2)->trigger();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("quit"));

        tray.destroy();
        QVERIFY(!tray.trayIcon());
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_tray_icon.moc"
