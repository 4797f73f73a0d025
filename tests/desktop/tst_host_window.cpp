/*
 * Runs the host program as a child process and judges it from outside, through its output and
 * through X tools that find, measure and capture its window. One test covers a normal start, the
 * other a start without a reachable session bus. Both poll until the window appears, since the
 * program opens it at its own pace, and both expect a terminate request to end the program within
 * five seconds.
 */
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Starts the real ondrelis program on the session's display and looks at its window the way
// a window manager would.
class TestHostWindow : public QObject {
    Q_OBJECT
private:
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // A tool that cannot start or takes over ten seconds gives an empty string, the same as
        // one that printed nothing. The exit code is not looked at.
        if (!process.waitForFinished(10000))
            return QString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static QString visibleWindow(const QString& title)
    {
        // The title is used as a regular expression, anchored so that longer titles do not match.
        // xdotool prints one window id per line; the first is taken, and no match gives an empty
        // string.
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
            .section(QLatin1Char('\n'), 0, 0)
            .trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
    }

    void windowOpensCentredAtItsStartSize()
    {
        QProcess app;
        app.setProgram(QStringLiteral(ONDRELIS_HOST_BINARY));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start();
        QVERIFY(app.waitForStarted());

        QString window;
        // Each poll runs the search again and assigns its result, so window holds the id once the
        // wait succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleWindow(QStringLiteral("Ondrelis"))).isEmpty(), 20000);

        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        auto field = [&](const char* name) {
            const auto match =
                QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            // -1 stands for a missing field and equals none of the sizes or positions expected
            // below.
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        QCOMPARE(field("Width"), 1120);
        QCOMPARE(field("Height"), 760);
        // The session's display is 1920 by 1080 and has no panels.
        QCOMPARE(field("Absolute upper-left X"), (1920 - 1120) / 2);
        // Centred means half of the free space on each side: 400 to the left and 160 above.
        QCOMPARE(field("Absolute upper-left Y"), (1080 - 760) / 2);

        QDir().mkpath(QStringLiteral("screenshots"));
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), window, QStringLiteral("screenshots/host_window.png")});
        QVERIFY(QFile::exists(QStringLiteral("screenshots/host_window.png")));

        app.terminate();
        QVERIFY(app.waitForFinished(5000));
        // Read after the exit, so the output is complete, with standard error merged in.
        const QString output = QString::fromUtf8(app.readAll());
        QVERIFY2(output.contains(QLatin1String("Speech engine: whisper.cpp")), qPrintable(output));
    }

    void withoutAKeyringStartUpSaysWhatToDo()
    {
        // No session bus, so no Secret Service: start-up must end with the failure page and a
        // message that names a keyring to start, not hang.
        QProcess app;
        app.setProgram(QStringLiteral(ONDRELIS_HOST_BINARY));
        app.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaced rather than removed: with the variable unset, a D-Bus library may look for a
        // bus by other means.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        app.setProcessEnvironment(environment);
        app.start();
        QVERIFY(app.waitForStarted());
        QString output;
        // readAll empties the buffer, so each poll appends to output; a message that arrives in
        // two pieces is still found.
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += QString::fromUtf8(app.readAll())).contains(QLatin1String("Start-up failed")), 20000);
        QVERIFY2(output.contains(QLatin1String("gnome-keyring-daemon")), qPrintable(output));
        QString window;
        // The failed start must still show a window, under the same title as a normal one.
        QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleWindow(QStringLiteral("Ondrelis"))).isEmpty(), 20000);
        QDir().mkpath(QStringLiteral("screenshots"));
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), window, QStringLiteral("screenshots/no_keyring.png")});
        app.terminate();
        QVERIFY(app.waitForFinished(5000));
    }
};

// No GUI application object is needed here: the window belongs to the child process and is
// inspected by external tools.
QTEST_GUILESS_MAIN(TestHostWindow)
#include "tst_host_window.moc"
