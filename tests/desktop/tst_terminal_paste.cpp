#include "core/platform/linux/xtest_key_event_poster.h"
#include "core/services/system_clipboard_service.h"
#include "core/services/system_platform_service.h"
#include "support/desktop_tools.h"
#include "support/wait_for.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The paste into a real terminal (xterm): Control+V would reach the shell inside as a control
// character; the terminal's own paste keys bring the dictated text.
class TestTerminalPaste : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            QSKIP("xterm is missing: run scripts/install-deps.sh");
    }

    void theDictatedTextReachesTheShellInXterm()
    {
        QTemporaryDir folder;
        const QString received = folder.filePath(QStringLiteral("received.txt"));
        // The shell reads one line and writes it to a file.
        QProcess terminal;
        terminal.start(QStringLiteral("xterm"),
                       {QStringLiteral("-title"), QStringLiteral("ondrelis-paste-terminal"), QStringLiteral("-e"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("IFS= read -r line; printf '%s' \"$line\" > '%1'").arg(received)});
        QVERIFY(terminal.waitForStarted());
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = desktop_tools::run(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("ondrelis-paste-terminal")})
                           .section(QLatin1Char('\n'), 0, 0))
                 .isEmpty(),
            10000);
        desktop_tools::run(QStringLiteral("xdotool"),
                           {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QTest::qWait(300);

        SystemClipboardService clipboard;
        const QString text = QStringLiteral("ask not what your country can do for you");
        awaitResult(clipboard.copyToClipboard(text));
        auto poster = std::make_shared<XTestKeyEventPoster>();
        QVERIFY(poster->focusedAppNames().contains(QStringLiteral("xterm"), Qt::CaseInsensitive));
        SystemPlatformService platform({}, poster, {}, SystemPlatformService::Timing{std::chrono::milliseconds(100)});
        platform.setPrimarySelectionFiller([] {
            QClipboard* system = QGuiApplication::clipboard();
            system->setText(system->text(QClipboard::Clipboard), QClipboard::Selection);
        });
        awaitResult(platform.simulatePaste());
        // This process holds the selection: it must keep answering while the terminal asks.
        QTest::qWait(500);
        desktop_tools::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), 10000);
        QFile file(received);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
        terminal.waitForFinished(5000);
    }
};

QTEST_MAIN(TestTerminalPaste)
#include "tst_terminal_paste.moc"
