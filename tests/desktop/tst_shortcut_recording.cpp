#include "support/desktop_tools.h"
#include "support/engine_pace.h"
#include "support/real_model.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using desktop_tools::run;
using desktop_tools::xdotool;

// As a user would: on the main screen, click the shortcut row, press Alt+F8 on the keyboard,
// then press Alt+F8 in another app and dictate.
class TestShortcutRecording : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("ONDRELIS_SESSION_DIR"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        if (!QFile::exists(real_model::path()))
            QSKIP("needs the real test model (scripts/fetch-test-model.sh)");
    }

    void aRecordedShortcutStartsADictation()
    {
        // A profile whose checklist is ready: the test model, Ollama as the provider.
        QVERIFY(desktop_tools::writeReadyProfile());
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ondrelis");

        desktop_tools::AppProcess app;
        QVERIFY(app.start());
        QTRY_VERIFY_WITH_TIMEOUT(app.logged("Window: the main screen is shown"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(app.logged("[WHISPER WARMUP] Completed"), engine_pace::limitMs(120000));
        const QString window =
            run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^Ondrelis$")})
                .section('\n', 0, 0);
        QVERIFY(!window.isEmpty());

        // The dashboard's shortcut row: click it, then press the new shortcut.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("600"),
                 QStringLiteral("205"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(500);
        xdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("key"), QStringLiteral("F8"),
                 QStringLiteral("keyup"), QStringLiteral("alt")});
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile saved(config + QStringLiteral("/preferences.json"));
                return saved.open(QIODevice::ReadOnly) && saved.readAll().contains("\\\"alt\\\"");
            }(),
            10000);

        // In another app, the new shortcut starts and stops a dictation (the clean-up finds no
        // Ollama server here and falls back to the raw text, which the log says).
        QProcess other;
        other.start(QStringLiteral(ONDRELIS_PASTE_TARGET),
                    {qEnvironmentVariable("ONDRELIS_SESSION_DIR") + QStringLiteral("/other.txt")});
        QVERIFY(other.waitForStarted());
        QTest::qWait(1000);
        const QString otherWindow =
            run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(other.processId())})
                .section('\n', 0, 0);
        if (!otherWindow.isEmpty())
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), otherWindow});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F8")});
        QTest::qWait(500);
        QProcess speech;
        speech.start(QStringLiteral("paplay"),
                     {QStringLiteral("--device=") + qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
                      QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav")});
        QVERIFY(speech.waitForFinished(30000));
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F8")});
        QTRY_VERIFY_WITH_TIMEOUT(app.logged("Cleanup failed, using raw text"), engine_pace::limitMs(60000));

        other.terminate();
        other.waitForFinished(5000);
        QVERIFY(app.stop());
    }
};

QTEST_GUILESS_MAIN(TestShortcutRecording)
#include "tst_shortcut_recording.moc"
