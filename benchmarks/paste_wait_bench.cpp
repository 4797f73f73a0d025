// The shortest wait between hiding the app's window and posting the paste keys that still
// pastes every time, into a Qt app (the tests' paste target), a GTK app (zenity's entry) and
// xterm. Runs inside a desktop session (scripts/bench/paste-wait.sh). Each trial starts the app
// afresh and gives it the keyboard, shows this app's window, puts a new text on the clipboard,
// and pastes with the app's own paste (hide the window, wait, post the keys), then reads what
// the app received.
//
//   paste_wait_bench --paste-target PATH [--trials N] [--waits 0,25,...] [--window pill|active]
//
// pill: the window is the floating pill (never takes the keyboard), as during a dictation.
// active: the window is an ordinary window with the keyboard (a window manager must hand the
// keyboard back to the other app when it hides).

#include "core/foundation/dev_log.h"
#include "core/platform/linux/xtest_key_event_poster.h"
#include "core/services/system_platform_service.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString firstWindow(const QStringList& search)
{
    for (int i = 0; i < 100; ++i) {
        const QString found = run(QStringLiteral("xdotool"),
                                  QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + search)
                                  .section(QLatin1Char('\n'), 0, 0);
        if (!found.isEmpty())
            return found;
        QTest::qWait(50);
    }
    return {};
}

// An app to paste into: started afresh for each trial.
struct TargetApp {
    QString name;
    std::function<QString(QProcess&, const QString& file)> start; // returns its window
    std::function<QString(QProcess&, const QString& file)> received; // what it got
};

void pressReturn()
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
}

QList<TargetApp> targetApps(const QString& pasteTarget)
{
    QList<TargetApp> apps;
    apps << TargetApp{QStringLiteral("Qt (line edit)"),
                      [pasteTarget](QProcess& p, const QString&) {
                          p.start(pasteTarget, {});
                          for (int i = 0; i < 200 && !p.canReadLine(); ++i)
                              p.waitForReadyRead(50);
                          p.readLine();
                          return firstWindow({QStringLiteral("--pid"), QString::number(p.processId())});
                      },
                      [](QProcess& p, const QString&) {
                          p.waitForReadyRead(300);
                          const QStringList lines =
                              QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                          return lines.isEmpty() ? QString() : lines.last().section(QLatin1Char(' '), 1);
                      }};
    if (!QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        apps << TargetApp{QStringLiteral("GTK (zenity entry)"),
                          [](QProcess& p, const QString&) {
                              p.start(QStringLiteral("zenity"),
                                      {QStringLiteral("--entry"), QStringLiteral("--title=ondrelis-paste-gtk"),
                                       QStringLiteral("--text=Paste here")});
                              return firstWindow({QStringLiteral("--name"), QStringLiteral("ondrelis-paste-gtk")});
                          },
                          [](QProcess& p, const QString&) {
                              pressReturn();
                              p.waitForFinished(3000);
                              return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
                          }};
    if (!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        apps << TargetApp{QStringLiteral("xterm"),
                          [](QProcess& p, const QString& file) {
                              p.start(QStringLiteral("xterm"),
                                      {QStringLiteral("-title"), QStringLiteral("ondrelis-paste-xterm"),
                                       QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                       QStringLiteral("IFS= read -r line; printf '%s' \"$line\" > '%1'").arg(file)});
                              return firstWindow({QStringLiteral("--name"), QStringLiteral("ondrelis-paste-xterm")});
                          },
                          [](QProcess& p, const QString& file) {
                              pressReturn();
                              p.waitForFinished(3000);
                              QFile f(file);
                              return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
                          }};
    return apps;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QString pasteTarget;
    int trials = 10;
    QList<int> waits{0, 10, 25, 50, 100, 200, 400, 600};
    bool active = false;
    const QStringList args = application.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--paste-target")) {
            pasteTarget = args[i + 1];
        } else if (args[i] == QLatin1String("--trials")) {
            trials = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--waits")) {
            waits.clear();
            for (const QString& w : args[i + 1].split(QLatin1Char(',')))
                waits << w.toInt();
        } else if (args[i] == QLatin1String("--window")) {
            active = args[i + 1] == QLatin1String("active");
        }
    }
    if (pasteTarget.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage (in a desktop session): paste_wait_bench --paste-target PATH [--trials N] "
                             "[--waits 0,25,...] [--window pill|active]\n");
        return 2;
    }

    // This app's window: the pill (never takes the keyboard) or an ordinary window that has it.
    QWidget window;
    window.setWindowTitle(QStringLiteral("ondrelis-paste-wait"));
    if (!active)
        window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                              | Qt::WindowDoesNotAcceptFocus);
    window.resize(520, 220);

    // The paste's own log lines (which keys went to a terminal) would break up the table.
    devlog::setSinkForTesting([](const QString&) {});
    auto poster = std::make_shared<XTestKeyEventPoster>();
    QTemporaryDir folder;
    std::printf("| app | window | wait ms | pasted |\n|---|---|---|---|\n");
    std::fflush(stdout);
    for (const TargetApp& app : targetApps(pasteTarget)) {
        for (const int wait : waits) {
            int pasted = 0;
            for (int trial = 0; trial < trials; ++trial) {
                const QString file = folder.filePath(QStringLiteral("received-%1").arg(trial));
                QFile::remove(file);
                QProcess process;
                const QString target = app.start(process, file);
                if (target.isEmpty()) {
                    std::fprintf(stderr, "%s: no window\n", qPrintable(app.name));
                    return 1;
                }
                run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), target});
                QTest::qWait(200);
                window.show();
                QTest::qWait(150);
                if (active) {
                    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                    QString::number(window.windowHandle()->winId())});
                    QTest::qWait(100);
                }
                const QString text = QStringLiteral("paste check %1 %2").arg(wait).arg(trial);
                QGuiApplication::clipboard()->setText(text);
                SystemPlatformService platform(
                    {}, poster,
                    [&window]() -> QCoro::Task<void> {
                        window.hide();
                        co_return;
                    },
                    SystemPlatformService::Timing{std::chrono::milliseconds(wait)});
                platform.setPrimarySelectionFiller([] {
                    QClipboard* clipboard = QGuiApplication::clipboard();
                    clipboard->setText(clipboard->text(QClipboard::Clipboard), QClipboard::Selection);
                });
                awaitResult(platform.simulatePaste());
                // The other app asks this one for the clipboard's text: keep answering.
                QTest::qWait(400);
                if (app.received(process, file) == text)
                    ++pasted;
                process.kill();
                process.waitForFinished(3000);
            }
            std::printf("| %s | %s | %d | %d of %d |\n", qPrintable(app.name), active ? "active window" : "pill", wait,
                        pasted, trials);
            std::fflush(stdout);
        }
    }
    return 0;
}
