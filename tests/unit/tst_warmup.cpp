/*
 * Checks how a warm-up moves the controller between its warming, ready and missing-model flags,
 * with a fake checker and a fake speech engine in place of disk and model. Each test builds a Rig,
 * scripts the fakes, awaits warmup() and compares the flags. A warm-up looks up the transcription
 * service, asks the checker for the model, runs the routine and asks the checker again before it
 * reports ready. The log sink is shared by the whole process, so the Rig built last receives the
 * lines.
 */
#include "core/foundation/dev_log.h"
#include "di/service_registry.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_speech_engine.h"
#include "features/transcription/whisper_ggml_service.h"
#include "features/transcription/whisper_model_checker.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "features/transcription/whisper_warmup_helper.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers from a script, so a test can let the model vanish between two checks of one warm-up.
class FakeChecker : public WhisperModelChecker {
public:
    // Left empty, it answers true each time, so tests that don't care about the model need no
    // setup.
    QList<bool> answers; // in order; the last repeats
    bool fail = false;
    int calls = 0;
    // With {true, false} the first call takes true off the list and later calls keep answering
    // false. A call that throws is counted too, and its exception reaches the caller when the task
    // is awaited.
    QCoro::Task<bool> modelExists(SpeechModel) override
    {
        ++calls;
        if (fail)
            throw std::runtime_error("disk gone");
        co_return answers.size() > 1 ? answers.takeFirst() : answers.value(0, true);
    }
};

// An aggregate, so expected values are written in braces in the order warming, ready, missing.
struct Flags {
    bool warming, ready, missing;
    bool operator==(const Flags&) const = default;
};

} // namespace

namespace QTest {
// Lets QCOMPARE print the three flags when they differ. The text has to come from qstrdup because
// Qt Test releases it with delete[].
template <>
char* toString(const Flags& f)
{
    return qstrdup(QStringLiteral("warming=%1 ready=%2 missing=%3")
                       .arg(f.warming)
                       .arg(f.ready)
                       .arg(f.missing)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestWarmup : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _runtime;

    // Members are destroyed in reverse order, so the controller goes before the registry that its
    // service lookup reads through this.
    struct Rig {
        ServiceRegistry registry;
        std::shared_ptr<FakeChecker> checker = std::make_shared<FakeChecker>();
        std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
        int routineRuns = 0;
        QStringList log;
        std::unique_ptr<WhisperWarmupController> controller;
        std::chrono::milliseconds timeout;

        explicit Rig(std::chrono::milliseconds readyTimeout = WhisperWarmupController::kReadyTimeout)
            : timeout(readyTimeout)
        {
            registry.registerSingleton<WhisperModelChecker>(checker);
            registry.registerSingleton<TranscriptionService>(std::make_shared<WhisperGgmlService>(
                false, QStringLiteral("en"), SpeechModel::named(QStringLiteral("tiny.en")), engine));
            useRoutine({});
            // The sink captures this Rig, so the destructor has to clear it before the log is
            // gone.
            devlog::setSinkForTesting([this](const QString& line) { log << line; });
        }
        ~Rig() { devlog::setSinkForTesting({}); }

        // A controller with this routine (empty: the default one).
        void useRoutine(WhisperWarmupRoutine routine)
        {
            // Replaces the controller together with its listeners and its onReady hook, so a test
            // picks the routine before it attaches either. The service is looked up when the
            // controller asks, not here, which lets a test unregister it later.
            controller = std::make_unique<WhisperWarmupController>(
                [this] { return registry.find<TranscriptionService>(); }, checker,
                [] { return SpeechModel::named(QStringLiteral("tiny.en")); }, timeout, std::move(routine));
        }

        void overrideRoutine(std::function<void()> body = {})
        {
            // Counts the run before the body, so a body that throws still counts. The body is
            // captured by value because the parameter is gone when the routine runs.
            useRoutine(WhisperWarmupRoutine{[this, body](std::shared_ptr<TranscriptionService>) -> QCoro::Task<void> {
                ++routineRuns;
                if (body)
                    body();
                co_return;
            }});
        }
        Flags flags() const { return {controller->isWarming(), controller->isReady(), controller->modelMissing()}; }
    };

private Q_SLOTS:
    // Set before any warm-up, so the silent recording lands in a folder that is removed after the
    // run.
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8()); }

    void successfulWarmupWithTheDefaultRoutine()
    {
        Rig rig;
        QSignalSpy changed(rig.controller.get(), &Observable::changed);
        QList<Flags> seen;
        // Takes the flags at each notification, because the warming state is over by the time
        // warmup() has been awaited.
        connect(rig.controller.get(), &Observable::changed, this, [&] { seen << rig.flags(); });

        int readyHooks = 0;
        rig.controller->onReady = [&] {
            // Listeners already know the engine is ready.
            QVERIFY(rig.controller->isReady());
            ++readyHooks;
        };
        awaitResult(rig.controller->warmup());
        // Exactly two notifications: warming goes on, then warming goes off and ready on in a
        // single step, with no state between them.
        QCOMPARE(seen, (QList<Flags>{{true, false, false}, {false, true, false}}));
        QCOMPARE(readyHooks, 1);
        QCOMPARE(rig.engine->calls, QStringList{"file ggml-tiny.en.bin"});
        QVERIFY(rig.log.contains(QStringLiteral("🔥 [WHISPER WARMUP] Starting background warmup...")));
        // The duration differs from run to run, so the line is matched by pattern and counted.
        QVERIFY(
            rig.log.filter(QRegularExpression(QStringLiteral("^✅ \\[WHISPER WARMUP\\] Completed in \\d+ms$"))).size()
            == 1);
        // The silent recording was written to this user's private temporary folder.
        QVERIFY(QFile::exists(_runtime.path() + QStringLiteral("/ondrelis/warmup_silent.wav")));

        // Once ready, waiting completes at once: the task has finished before the event loop runs.
        QVERIFY(rig.controller->waitUntilReady().isReady());
    }

    void missingModel()
    {
        Rig rig;
        rig.overrideRoutine();
        rig.checker->answers = {false};
        bool readyHook = false;
        rig.controller->onReady = [&] { readyHook = true; };
        awaitResult(rig.controller->warmup());
        QCOMPARE(rig.flags(), (Flags{false, false, true}));
        QCOMPARE(rig.routineRuns, 0);
        QVERIFY(!readyHook);

        // A checker that throws leaves the same flags as one that answers false.
        rig.checker->fail = true;
        awaitResult(rig.controller->warmup());
        QCOMPARE(rig.flags(), (Flags{false, false, true}));
    }

    // A dictation start waits only for a warm-up that is under way: with none started (the
    // cloud mode), a failed one or a missing model it goes on at once, and the session says
    // what is wrong.
    void waitingNeedsAWarmupUnderWay_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("no warm-up started") << QStringLiteral("none");
        QTest::newRow("model missing") << QStringLiteral("missing");
        QTest::newRow("warm-up failed") << QStringLiteral("failed");
    }

    void waitingNeedsAWarmupUnderWay()
    {
        QFETCH(QString, before);
        Rig rig; // the two-minute limit
        // The row "none" matches neither branch and leaves the controller untouched.
        if (before == QLatin1String("missing")) {
            rig.checker->answers = {false};
            awaitResult(rig.controller->warmup());
        } else if (before == QLatin1String("failed")) {
            rig.overrideRoutine([] { throw TranscriptionException(QStringLiteral("Failed to load model: bad")); });
            awaitResult(rig.controller->warmup());
        }
        // The task has to be finished without the event loop running, so a wait that merely ended
        // early would not pass.
        QVERIFY(rig.controller->waitUntilReady().isReady());
        QVERIFY(!rig.controller->isReady());
    }

    void failuresLeaveAllFlagsClear()
    {
        Rig rig;
        rig.overrideRoutine([] { throw TranscriptionException(QStringLiteral("Failed to load model: bad")); });
        awaitResult(rig.controller->warmup());
        QCOMPARE(rig.flags(), (Flags{false, false, false}));

        // The file vanished while the routine ran.
        Rig vanished;
        vanished.overrideRoutine();
        // The first check finds the model and the routine runs; the second check answers false.
        // The result is neither ready nor missing.
        vanished.checker->answers = {true, false};
        awaitResult(vanished.controller->warmup());
        QCOMPARE(vanished.flags(), (Flags{false, false, false}));

        // The default routine logs its failure.
        Rig logged;
        // The error starts in the fake engine and passes through the real service into the default
        // routine, which the other two cases replace.
        logged.engine->fileError = [] { throw TranscriptionException(QStringLiteral("Model file not found: x")); };
        awaitResult(logged.controller->warmup());
        QVERIFY(logged.log.contains(
            QStringLiteral("⚠️ [WHISPER WARMUP] Failed: TranscriptionException: Model file not found: x")));
        QCOMPARE(logged.flags(), (Flags{false, false, false}));
    }

    void overlappingWarmupsRunOnce()
    {
        Rig rig;
        Gate gate;
        gate.closed = true;
        // The run is counted before the gate, so a second routine would show up in the count even
        // while held there.
        rig.useRoutine(WhisperWarmupRoutine{[&](std::shared_ptr<TranscriptionService>) -> QCoro::Task<void> {
            ++rig.routineRuns;
            co_await gate.pass();
        }});
        auto first = rig.controller->warmup();
        QVERIFY(rig.controller->isWarming());
        // Finishes while the first warm-up is still held at the gate: an overlapping call returns
        // without waiting for it. Waiting for readiness, below, does stay pending until the gate
        // opens.
        awaitResult(rig.controller->warmup());
        auto waiting = rig.controller->waitUntilReady();
        QVERIFY(!waiting.isReady());
        gate.open();
        awaitResult(std::move(first));
        awaitResult(std::move(waiting));
        QCOMPARE(rig.routineRuns, 1);
        QVERIFY(rig.controller->isReady());
    }

    void noTranscriptionServiceNoWarmup()
    {
        Rig rig;
        rig.registry.unregister<TranscriptionService>();
        awaitResult(rig.controller->warmup());
        QCOMPARE(rig.flags(), (Flags{false, false, false}));
        // The service is looked up before the checker is asked, so without one the model is not
        // reported as missing either.
        QCOMPARE(rig.checker->calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestWarmup)
#include "tst_warmup.moc"
