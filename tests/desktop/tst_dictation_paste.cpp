/*
 * Measures and checks one dictation from end to end, repeated ONDRELIS_PASTE_RUNS times, or once
 * when that is unset. Set-up links the speech model into the app's data folder, points the OpenAI
 * endpoint at a local echo server, builds the services and warms the model up, in that order. Each
 * run then starts a fresh target process, gives it the keyboard focus, toggles the controller on,
 * plays the recording, toggles it off and reads back a line with the arrival time and the pasted
 * text. That text is compared with the reference, the clipboard and the newest history entry, and
 * the times go into medians printed at the end.
 */
#include "di/service_locator.h"
#include "features/dictation/dictation_controller.h"
#include "features/history/transcription_history_repository.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "support/desktop_wiring.h"
#include "support/engine_pace.h"
#include "support/loopback_http_server.h"
#include "support/openai_echo.h"
#include "support/wait_for.h"
#include "word_error_rate.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <chrono>

namespace {

const QString kReference = QStringLiteral(
    "And so my fellow Americans, ask not what your country can do for you, ask what you can do for your country.");

// Milliseconds of the system's monotonic clock, the same in every process.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 median(QList<qint64> values)
{
    // Sorts its own copy, so the caller's list keeps its run order. An even count gives the upper
    // of the two middle values: four values yield index 2, the third smallest. The list must not
    // be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// A whole dictation on the desktop: the virtual microphone plays a recording, the registry's
// dictation controller records and transcribes it with the real model, and the text is pasted
// by posted keystrokes into a text field of another process.
class TestDictationPaste : public QObject {
    Q_OBJECT

    ServiceRegistry _registry;
    // Declared after the registry it is built on, so it is destroyed before it.
    std::unique_ptr<ServiceLocator> _locator;
    std::unique_ptr<LoopbackHttpServer> _provider;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the test below can rely on both
        // variables.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC_SINK"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        QVERIFY2(QFile::exists(QStringLiteral(ONDRELIS_TEST_MODEL)), "run scripts/fetch-test-model.sh first");

        // The speech model where the app looks for it.
        const QString models =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ondrelis/models");
        QVERIFY(QDir().mkpath(models));
        // The link fails when one is already there from an earlier run; the result is not checked,
        // so that link simply serves again.
        QFile::link(QStringLiteral(ONDRELIS_TEST_MODEL), models + QStringLiteral("/ggml-tiny.en.bin"));

        // The server has to exist before the dependencies are filled in, because its base URL is
        // handed to the locator below.
        _provider = std::make_unique<LoopbackHttpServer>(openAiEcho);
        ServiceLocatorDependencies dependencies = desktop_wiring::dependencies();
        dependencies.llmEndpoints.openAi = _provider->baseUrl();
        _locator = std::make_unique<ServiceLocator>(_registry, std::move(dependencies));
        awaitResult(_locator->setupServiceLocator());
        const int warmupLimit = engine_pace::limitMs(120000); // measured before the warm-up shares the cores
        awaitResult(_registry.get<WhisperWarmupController>()->warmup(), warmupLimit);
        QVERIFY(_registry.get<WhisperWarmupController>()->isReady());
    }

    void dictationIsPastedIntoTheFocusedApplication()
    {
        const int runs =
            qEnvironmentVariableIsSet("ONDRELIS_PASTE_RUNS") ? qEnvironmentVariableIntValue("ONDRELIS_PASTE_RUNS") : 1;
        QList<qint64> totals, engines, rests;
        for (int run = 1; run <= runs; ++run) {
            QProcess target;
            target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            target.start(QStringLiteral(ONDRELIS_PASTE_TARGET));
            QVERIFY2(target.waitForStarted(10000), qPrintable(target.errorString()));
            QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), 10000);
            QCOMPARE(target.readLine().trimmed(), QByteArray("ready"));
            QProcess focus;
            // One xdotool call does two waits: search --sync until the window is visible,
            // windowfocus --sync until it has the focus. The paste is sent as keystrokes, which go
            // to whichever window is focused, so this must finish before the dictation starts.
            focus.start(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Paste target$"), QStringLiteral("windowfocus"),
                         QStringLiteral("--sync")});
            QTRY_VERIFY_WITH_TIMEOUT(focus.state() == QProcess::NotRunning, 10000);
            QCOMPARE(focus.exitCode(), 0);

            const std::shared_ptr<DictationController> controller = _registry.get<DictationController>();
            // -1 means not seen yet. The first change to the cleaning state marks the end of
            // transcription; later changes leave the time alone.
            qint64 transcribedAt = -1;
            // Context object of both connections. It dies with the run, which disconnects the
            // lambdas before the next run can reach variables they captured by reference.
            QObject listener;
            connect(controller.get(), &Observable::changed, &listener, [&] {
                if (transcribedAt < 0 && controller->state() == DictationState::cleaning)
                    transcribedAt = monotonicMs();
            });
            QStringList errors;
            connect(controller.get(), &DictationController::errorEvent, &listener,
                    [&](const QString& e) { errors << e; });

            awaitResult(controller->toggleDictation());
            QCOMPARE(controller->state(), DictationState::recording);
            QTest::qWait(300);
            QProcess player;
            player.start(QStringLiteral("paplay"),
                         {QStringLiteral("--device=") + qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
                          QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav")});
            // Polling keeps this process's event loop turning while the player runs; a blocking
            // waitForFinished would stall the recording, which lives in this same process.
            QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 30000);
            QCOMPARE(player.exitCode(), 0);
            QTest::qWait(700);

            // Taken before the second toggle, so the total covers everything from stopping the
            // recording to the text's arrival.
            const qint64 stoppedAt = monotonicMs();
            awaitResult(controller->toggleDictation(), engine_pace::limitMs(120000));
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
            QCOMPARE(controller->state(), DictationState::idle);

            // The field shows the pasted text once the other process has fetched the clipboard.
            QTRY_VERIFY_WITH_TIMEOUT(target.canReadLine(), 10000);
            // The line is a time in monotonic milliseconds, one space, then the text. "81234 And
            // so" splits at index 5 into 81234 and "And so"; later spaces stay in the text.
            const QByteArray line = target.readLine().trimmed();
            const qint64 arrivedAt = line.left(line.indexOf(' ')).toLongLong();
            const QString pasted = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
            target.kill();
            target.waitForFinished();

            const double wer = wordErrorRate(kReference, pasted);
            // The reference has 22 words, so with the usual errors-per-reference-word rate two
            // wrong words pass (0.091) and three fail (0.136).
            QVERIFY2(wer <= 0.10, qPrintable(QStringLiteral("%1 (WER %2)").arg(pasted).arg(wer)));
            QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
            const QList<TranscriptionHistoryEntry>& history =
                _registry.get<TranscriptionHistoryRepository>()->entries();
            QVERIFY(!history.isEmpty());
            QCOMPARE(history.first().refined, pasted);

            totals << arrivedAt - stoppedAt;
            engines << transcribedAt - stoppedAt;
            // What remains after the engine's time and the fixed 600 ms: a total of 2000 ms with
            // 1100 ms of engine leaves 300 ms.
            rests << arrivedAt - stoppedAt - (transcribedAt - stoppedAt) - 600;
            qInfo("run %d: second toggle to text in the other field %lld ms (engine %lld ms, fixed 600 ms, rest %lld "
                  "ms), WER %.1f %%",
                  run, totals.last(), engines.last(), rests.last(), wer * 100);
        }
        qInfo("median of %d: total %lld ms, engine %lld ms, fixed 600 ms, rest %lld ms", runs, median(totals),
              median(engines), median(rests));
    }
};

QTEST_MAIN(TestDictationPaste)
#include "tst_dictation_paste.moc"
