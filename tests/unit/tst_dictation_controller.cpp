/*
 * Runs the real DictationController with fakes around it and checks the order of states and side
 * effects that presses of the toggle cause. One press opens a recording; the next stops it and
 * sends the text through clean-up, optional refinement, history, clipboard and paste, in that
 * order. Rig builds the controller and collects its errors and log lines, while Run says what a
 * step yields or whether it fails. Tests of overlapping presses close a gate in a fake, keep the
 * unfinished task, and open the gate once the other press has been made.
 */
#include "core/foundation/dev_log.h"
#include "fakes/dictation_fakes.h"
#include "features/dictation/dictation_controller.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

using S = DictationState;

// Options for one dictation run; every field defaults to the plain happy path.
struct Run {
    // What the engine returns when its session is stopped.
    QString finalText = QStringLiteral("hello world");
    // Left unset, the raw text goes on to the next step, as the happy path expects.
    std::optional<QString> cleaned;
    bool cleanupThrows = false;
    // Handed to the controller as its refinement setting; while it is false, the two refinement
    // fields below have no effect.
    bool refine = false;
    std::optional<QString> refined;
    bool refinementThrows = false;
    // A failing history is only logged and the run goes on, whereas a failing clipboard ends it in
    // the error state.
    bool historyThrows = false;
    bool clipboardThrows = false;
    bool autoPaste = true;
    bool pasteThrows = false;
};

} // namespace

// Lets a Run travel through a test data column and QFETCH. The macro specialises a Qt template and
// must stand at global scope, which is why the unnamed namespace closes before it and opens again
// after it.
Q_DECLARE_METATYPE(Run)

namespace {

// One controller with the fakes it talks to. The rig shares ownership of the fakes, so a test can
// steer them and read their records while the controller uses them. Callbacks made in the
// constructor capture this, so a rig has to stay where it was built.
struct Rig {
    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();
    std::shared_ptr<FakeCleanup> cleanup = std::make_shared<FakeCleanup>();
    std::shared_ptr<FakeRefinement> refinement = std::make_shared<FakeRefinement>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
    // Read through a callback whenever the controller asks, so a test can change it in the middle
    // of a run.
    bool modelMissing = false;
    std::unique_ptr<DictationController> controller;
    QStringList errors;
    QStringList log;

    // Error callbacks are installed only for the steps that should fail. Each throws the exception
    // type of its own service, because the type name appears in the expected log lines, as in
    // "CleanupException: provider said no".
    explicit Rig(const Run& run = Run())
    {
        coordinator->finalText = run.finalText;
        cleanup->result = run.cleaned;
        if (run.cleanupThrows)
            cleanup->error = [] { throw CleanupException(QStringLiteral("provider said no")); };
        refinement->result = run.refined;
        if (run.refinementThrows)
            refinement->error = [] { throw PromptRefinementException(QStringLiteral("refinement broke")); };
        if (run.historyThrows)
            history->error = [] { throw std::runtime_error("disk full"); };
        if (run.clipboardThrows)
            clipboard->error = [] { throw PlatformServiceException(QStringLiteral("no clipboard owner")); };
        if (run.pasteThrows)
            platform->error = [] { throw PlatformServiceException(QStringLiteral("XTest missing")); };
        controller = std::make_unique<DictationController>(run.autoPaste, cleanup, clipboard, overlay, platform,
                                                           refinement, run.refine, segmenter, history, coordinator,
                                                           [this] { return modelMissing; });
        QObject::connect(controller.get(), &DictationController::errorEvent,
                         [this](const QString& message) { errors << message; });
        // The sink is shared by the whole process, so a second rig alive at the same time would
        // take the log lines away from the first.
        devlog::setSinkForTesting([this](const QString& line) { log << line; });
    }
    // The sink writes into a member of this rig. The destructor body runs before members are
    // destroyed, so no later log line can reach a dead list.
    ~Rig() { devlog::setSinkForTesting({}); }

    // Waits until the whole press has been dealt with, including the pipeline after a stop. A test
    // with a closed gate calls toggleDictation() itself for the press that will be held, since
    // waiting here would keep it from reaching the line that opens the gate.
    void toggle() { awaitResult(controller->toggleDictation()); }
    // Compares beginnings only, because the text after the prefix may vary.
    bool logged(const QString& prefix) const
    {
        return std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.startsWith(prefix); });
    }
};

} // namespace

class TestDictationController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startEntersRecordingAndWiresTheStreams()
    {
        Rig rig;
        QSignalSpy changed(rig.controller.get(), &Observable::changed);
        QSignalSpy levels(rig.controller.get(), &DictationController::amplitudeChanged);
        rig.toggle();

        QCOMPARE(rig.controller->state(), S::recording);
        QCOMPARE(rig.overlay->states, QList<S>{S::recording});
        QVERIFY(rig.segmenter->active);
        // The engine is cancelled and cleared before it starts, so nothing from an earlier session
        // can leak into this one.
        QCOMPARE(rig.coordinator->calls, (QStringList{"cancel", "clear", "start"}));

        rig.segmenter->sendChunk(QByteArray("\x01\x02", 2));
        rig.segmenter->sendChunk(QByteArray("\x03\x04", 2));
        QCOMPARE(rig.coordinator->chunks, (QList<QByteArray>{QByteArray("\x01\x02", 2), QByteArray("\x03\x04", 2)}));

        // Levels have their own signal, apart from the general change signal, and the value can be
        // read back from the controller.
        rig.segmenter->sendLevel(0.42);
        QCOMPARE(rig.controller->amplitude(), 0.42);
        QCOMPARE(levels.count(), 1);

        // Taken after the level was sent, so the final count covers just the two live texts.
        const qsizetype before = changed.count();
        rig.coordinator->sendLiveText(QStringLiteral("  partial words \n"));
        QCOMPARE(rig.controller->partialText(), std::optional<QString>(QStringLiteral("partial words")));
        // Text that is blank after trimming becomes no text at all instead of an empty string.
        // That is a change too: one notification for "partial words" and one for its removal make
        // before + 2.
        rig.coordinator->sendLiveText(QStringLiteral("   "));
        QCOMPARE(rig.controller->partialText(), std::nullopt);
        QCOMPARE(changed.count(), before + 2);
    }

    // Each row gives a Run and everything it should leave behind. A row stores a copy of r, so
    // later edits do not reach it. Within a group r keeps its earlier settings, and r = Run()
    // starts the next group from the happy path.
    void stopRunsThePipeline_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<QList<S>>("states"); // after recording
        QTest::addColumn<QStringList>("copied");
        QTest::addColumn<int>("pastes");
        QTest::addColumn<QStringList>("historyRefined");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("logPrefix"); // a line the run must log, or empty

        // The states of a run that gets to the end. Rows that stop early list their own shorter
        // sequence.
        const QList<S> full{S::transcribing, S::cleaning, S::pasting, S::idle};
        Run r;

        QTest::newRow("happy path") << r << full << QStringList{"hello world"} << 1 << QStringList{"hello world"}
                                    << QStringList{} << QString();

        r = Run();
        // With no speech in the result the run goes straight from transcribing to idle: no
        // clean-up, no history entry, nothing copied and no error. The two marker rows below
        // expect the same, since a bracketed caption is not speech.
        r.finalText = QString();
        QTest::newRow("empty final text") << r << QList<S>{S::transcribing, S::idle} << QStringList{} << 0
                                          << QStringList{} << QStringList{} << QString();
        r.finalText = QStringLiteral("[BLANK_AUDIO]");
        QTest::newRow("blank-audio marker") << r << QList<S>{S::transcribing, S::idle} << QStringList{} << 0
                                            << QStringList{} << QStringList{} << QString();
        r.finalText = QStringLiteral("[Music] [Applause]");
        QTest::newRow("caption-only final text") << r << QList<S>{S::transcribing, S::idle} << QStringList{} << 0
                                                 << QStringList{} << QStringList{} << QString();

        r = Run();
        r.cleaned = QStringLiteral("Hello, world.");
        QTest::newRow("cleaned text is used") << r << full << QStringList{"Hello, world."} << 1
                                              << QStringList{"Hello, world."} << QStringList{} << QString();
        // A clean-up that answers with a non-speech caption or with blanks ends the run quietly.
        // The raw text is not used in its place, unlike when the clean-up throws.
        r.cleaned = QStringLiteral(" (silence) ");
        QTest::newRow("non-speech cleaned text stops")
            << r << QList<S>{S::transcribing, S::cleaning, S::idle} << QStringList{} << 0 << QStringList{}
            << QStringList{} << QString();
        r.cleaned = QStringLiteral("   ");
        QTest::newRow("empty cleaned text stops") << r << QList<S>{S::transcribing, S::cleaning, S::idle}
                                                  << QStringList{} << 0 << QStringList{} << QStringList{} << QString();

        r = Run();
        r.cleanupThrows = true;
        QTest::newRow("clean-up failure uses the raw text")
            << r << full << QStringList{"hello world"} << 1 << QStringList{"hello world"} << QStringList{}
            << QStringLiteral("Cleanup failed, using raw text: CleanupException: provider said no");

        r = Run();
        r.refine = true;
        // The surrounding blanks are there on purpose: the copied and the stored text must both be
        // trimmed.
        r.refined = QStringLiteral("  Write a greeting.  ");
        QTest::newRow("refined prompt replaces the text")
            << r << full << QStringList{"Write a greeting."} << 1 << QStringList{"Write a greeting."} << QStringList{}
            << QString();
        // Refinement is treated more gently than clean-up: an answer without speech is dropped and
        // the run carries on with the text it already had.
        r.refined = QStringLiteral("(silence)");
        QTest::newRow("non-speech refinement keeps the cleaned text")
            << r << full << QStringList{"hello world"} << 1 << QStringList{"hello world"} << QStringList{} << QString();
        r.refined = QString();
        QTest::newRow("empty refinement keeps the cleaned text")
            << r << full << QStringList{"hello world"} << 1 << QStringList{"hello world"} << QStringList{} << QString();
        // Takes back the empty answer of the preceding row, so the exception alone decides this
        // one. Refinement stays switched on from the start of the group.
        r.refined.reset();
        r.refinementThrows = true;
        QTest::newRow("refinement failure keeps the cleaned text")
            << r << full << QStringList{"hello world"} << 1 << QStringList{"hello world"} << QStringList{}
            << QStringLiteral("Prompt refinement failed, using cleaned text: ");

        r = Run();
        // The history list stays empty because storing failed, yet the text is copied and pasted
        // once. The user sees no error; the log alone tells of it.
        r.historyThrows = true;
        QTest::newRow("history failure still pastes")
            << r << full << QStringList{"hello world"} << 1 << QStringList{} << QStringList{}
            << QStringLiteral("Failed to store transcription history: ");

        r = Run();
        // The history already holds the text although copying failed, which fixes the order: store
        // first, then copy. Nothing is pasted, as there is nothing new on the clipboard to paste.
        r.clipboardThrows = true;
        QTest::newRow("clipboard failure ends in error")
            << r << QList<S>{S::transcribing, S::cleaning, S::pasting, S::error} << QStringList{} << 0
            << QStringList{"hello world"} << QStringList{"no clipboard owner"}
            << QStringLiteral("Clipboard copy failed: PlatformServiceException: no clipboard owner");

        r = Run();
        r.autoPaste = false;
        QTest::newRow("auto-paste off copies only")
            << r << full << QStringList{"hello world"} << 0 << QStringList{"hello world"} << QStringList{} << QString();

        r = Run();
        // Unlike a clipboard failure this ends in idle, since the text is on the clipboard and the
        // user can paste it by hand. The message says so, and the technical cause goes to the log.
        r.pasteThrows = true;
        QTest::newRow("paste failure keeps the clipboard")
            << r << full << QStringList{"hello world"} << 0 << QStringList{"hello world"}
            << QStringList{"Paste failed - text copied to clipboard"}
            << QStringLiteral("Paste simulation failed: PlatformServiceException: XTest missing");
    }

    void stopRunsThePipeline()
    {
        QFETCH(Run, run);
        QFETCH(QList<S>, states);
        QFETCH(QStringList, copied);
        QFETCH(int, pastes);
        QFETCH(QStringList, historyRefined);
        QFETCH(QStringList, errors);
        QFETCH(QString, logPrefix);

        Rig rig(run);
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::recording);
        // Drops the recording state, so that the comparison below starts with what the second
        // press caused.
        rig.overlay->states.clear();
        rig.toggle();

        QCOMPARE(rig.overlay->states, states);
        QCOMPARE(rig.controller->state(), states.last());
        QCOMPARE(rig.segmenter->stops, 1);
        QCOMPARE(rig.clipboard->copied, copied);
        QCOMPARE(rig.platform->pastes, pastes);
        QStringList refinedEntries;
        // Entries are pairs of final text and engine transcript. With the refined prompt, for
        // instance, the first is "Write a greeting." and the second stays "hello world".
        for (const auto& entry : std::as_const(rig.history->entries)) {
            refinedEntries << entry.first;
            QCOMPARE(entry.second, run.finalText.trimmed()); // the speech text is the engine's transcript
        }
        QCOMPARE(refinedEntries, historyRefined);
        QCOMPARE(rig.errors, errors);
        if (!logPrefix.isEmpty())
            QVERIFY2(rig.logged(logPrefix), qPrintable(rig.log.join(QLatin1Char('\n'))));

        // Clean-up may be asked once if its state was reached, otherwise not at all. Refinement
        // has no state of its own, so reaching the pasting state with the setting on stands for
        // it: the non-speech clean-up row gives 1 and 0.
        QCOMPARE(rig.cleanup->inputs.size(), states.contains(S::cleaning) ? 1 : 0);
        QCOMPARE(rig.refinement->inputs.size(), run.refine && states.contains(S::pasting) ? 1 : 0);
    }

    void startFailureEndsInErrorAndTheNextToggleStartsAgain_data()
    {
        QTest::addColumn<bool>("segmenterAlreadyActive");
        QTest::addColumn<QString>("message");
        // The engine's own text names a file path; the user gets advice instead. The other row has
        // no friendlier wording, so its text is shown unchanged.
        QTest::newRow("engine") << false << QStringLiteral("Whisper model not found. Download it in Settings.");
        QTest::newRow("segmenter already active")
            << true << QStringLiteral("Bad state: AudioStreamSegmenter is already active");
    }

    // Covers the two points at which a start can fail. An active segmenter stops it before the
    // engine is asked, and an engine error stops it with the microphone already open. Either way
    // the controller must clean up and be ready for the next press.
    void startFailureEndsInErrorAndTheNextToggleStartsAgain()
    {
        QFETCH(bool, segmenterAlreadyActive);
        QFETCH(QString, message);
        Rig rig;
        if (segmenterAlreadyActive)
            rig.segmenter->active = true;
        else
            rig.coordinator->startError = [] {
                throw TranscriptionException(QStringLiteral("Model file not found: /models/ggml-base.bin"));
            };

        rig.toggle();
        QCOMPARE(rig.controller->state(), S::error);
        QCOMPARE(rig.errors, QStringList{message});
        QVERIFY(rig.logged(QStringLiteral("Recording start failed: ")));
        // Whatever the start had opened is closed again: the session, and the microphone it
        // opened itself.
        const QStringList calls = segmenterAlreadyActive ? QStringList{"cancel", "clear", "cancel", "clear"}
                                                         : QStringList{"cancel", "clear", "start", "cancel", "clear"};
        // The first cancel and clear belong to every start, the last pair undoes the failed one. A
        // "start" between them appears only where the microphone could be opened.
        QCOMPARE(rig.coordinator->calls, calls);
        // Closing the microphone may finish after the press has returned, so the check retries. In
        // the other row the segmenter was active beforehand, and this start has no claim to close
        // it.
        if (!segmenterAlreadyActive)
            QTRY_VERIFY(!rig.segmenter->active);

        // From error, a failing start stays in error and says so again.
        if (segmenterAlreadyActive)
            rig.segmenter->active = true;
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::error);
        QCOMPARE(rig.errors, (QStringList{message, message}));

        // Both causes are removed whichever row is running, so that the next start can succeed.
        rig.coordinator->startError = nullptr;
        rig.segmenter->active = false;
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::recording);
        // The microphone opens before the engine: the user saw a recording start before the
        // engine failed.
        QCOMPARE(rig.overlay->states, segmenterAlreadyActive
                                          ? (QList<S>{S::error, S::error, S::recording})
                                          : (QList<S>{S::recording, S::error, S::recording, S::error, S::recording}));
    }

    // The microphone is stopped before the transcribing state is entered, so its failure goes from
    // recording directly to error. An engine failure comes one state later.
    void stopFailureEndsInError_data()
    {
        QTest::addColumn<bool>("whileRecording");
        QTest::addColumn<QList<S>>("states");
        QTest::newRow("microphone fails to stop") << true << QList<S>{S::recording, S::error};
        QTest::newRow("engine fails to finish") << false << QList<S>{S::recording, S::transcribing, S::error};
    }

    void stopFailureEndsInError()
    {
        QFETCH(bool, whileRecording);
        QFETCH(QList<S>, states);
        Rig rig;
        // The same exception is used at both places, so the rows differ in the states and not in
        // the message.
        const Thrower fail = [] { throw TranscriptionException(QStringLiteral("Failed to load model x")); };
        if (whileRecording)
            rig.segmenter->stopError = fail;
        else
            rig.coordinator->stopError = fail;
        rig.toggle();
        rig.toggle();
        QCOMPARE(rig.overlay->states, states);
        QCOMPARE(rig.errors, QStringList{"Whisper native library failed to load."});
        // The newline at the end of the prefix pins the full exception text: a longer message
        // would not match, while further lines may follow.
        QVERIFY(rig.logged(QStringLiteral("Recording stop failed: TranscriptionException: Failed to load model x\n")));
        QVERIFY(rig.clipboard->copied.isEmpty());
    }

    // With the speech model missing, a stop that has no text says why; text that exists goes
    // the whole way.
    void stopWithTheModelMissing_data()
    {
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QList<S>>("states");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("no text") << QString() << QList<S>{S::recording, S::transcribing, S::error}
                                 << QStringList{"Whisper model not found. Download it in Settings."};
        QTest::newRow("text") << QStringLiteral("hello world")
                              << QList<S>{S::recording, S::transcribing, S::cleaning, S::pasting, S::idle}
                              << QStringList{};
    }

    void stopWithTheModelMissing()
    {
        QFETCH(QString, finalText);
        QFETCH(QList<S>, states);
        QFETCH(QStringList, errors);
        Rig rig;
        // The rig has already copied its Run into the fake, so the text is changed on the fake
        // directly.
        rig.coordinator->finalText = finalText;
        rig.toggle();
        // Set only after the recording has begun, so the start succeeds and it is the stop that
        // has to find the model missing.
        rig.modelMissing = true;
        rig.toggle();
        QCOMPARE(rig.overlay->states, states);
        QCOMPARE(rig.errors, errors);
        QCOMPARE(rig.history->entries.size(), finalText.isEmpty() ? 0 : 1);
    }

    // The microphone's last chunk arrives while it stops: it still reaches the engine.
    void audioDeliveredAtStopReachesTheEngine()
    {
        Rig rig;
        rig.toggle();
        rig.segmenter->sendChunk(QByteArray("ab"));
        // The fake hands this over while it is being stopped. The controller must therefore keep
        // listening until the stop has finished, or "cd" would be lost.
        rig.segmenter->heldAtStop = QByteArray("cd");
        rig.toggle();
        QCOMPARE(rig.coordinator->chunks, (QList<QByteArray>{QByteArray("ab"), QByteArray("cd")}));
    }

    // The microphone is open while the engine still gets ready (a warm-up after launch or a
    // model change): the user sees the recording, a second press stops the microphone at once
    // (the microphone's last audio included), and what it captured is transcribed once the
    // session is open. Further presses change nothing.
    void aPressWhileTheEngineGetsReadyStopsAndTranscribes()
    {
        Rig rig;
        // Holds the engine's start, so the session stays unopened until the test opens the gate.
        rig.coordinator->startGate.closed = true;
        // A QCoro task runs at once up to its first suspension, so the state can be checked on the
        // next line although the start is still waiting. The task is kept and awaited further
        // down.
        auto starting = rig.controller->toggleDictation();
        QCOMPARE(rig.controller->state(), S::recording);
        QCOMPARE(rig.overlay->states, QList<S>{S::recording});
        // Recording and busy at the same time: the microphone is running, but the start has not
        // finished.
        QVERIFY(rig.controller->isBusy());
        rig.segmenter->sendChunk(QByteArray("a1"));

        // A second gate holds the microphone's stop as well, which lets the test choose which of
        // the two finishes first.
        rig.segmenter->stopGate.closed = true;
        rig.segmenter->heldAtStop = QByteArray("a2");
        auto stopping = rig.controller->toggleDictation();
        QCOMPARE(rig.controller->state(), S::transcribing);
        // A third press, made while both tasks are held. It has to return without starting or
        // stopping anything, or the counts below would be wrong.
        rig.toggle();
        // The session opens before the microphone has finished closing: its audio still goes first.
        rig.coordinator->startGate.open();
        // Lets the resumed start run as far as it can. The engine must not be stopped yet, because
        // "a2" could still arrive from the closing microphone.
        QTest::qWait(1);
        QVERIFY(!rig.coordinator->calls.contains(QStringLiteral("stop")));
        rig.segmenter->stopGate.open();
        awaitResult(std::move(stopping));
        awaitResult(std::move(starting));
        // A chunk sent after the run is over must not be added; the comparison below allows for
        // two chunks.
        rig.segmenter->sendChunk(QByteArray("after the stop"));

        QCOMPARE(rig.coordinator->chunks, (QList<QByteArray>{QByteArray("a1"), QByteArray("a2")}));
        QCOMPARE(rig.coordinator->calls.count(QStringLiteral("start")), 1);
        QCOMPARE(rig.coordinator->calls.count(QStringLiteral("stop")), 1);
        QCOMPARE(rig.segmenter->stops, 1);
        QVERIFY(!rig.segmenter->active);
        QCOMPARE(rig.controller->state(), S::idle);
        QCOMPARE(rig.history->entries.size(), 1);
        QCOMPARE(rig.clipboard->copied, QStringList{"hello world"});
        // The overlay shows one unbroken run, with no second recording state when the engine
        // session finally opens.
        QCOMPARE(rig.overlay->states, (QList<S>{S::recording, S::transcribing, S::cleaning, S::pasting, S::idle}));
        QVERIFY(rig.errors.isEmpty());

        // Shows that no leftover of the overlapping presses blocks the next recording.
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::recording);
        QCOMPARE(rig.segmenter->starts, 2);
    }

    // A second press before the microphone has opened: nothing was captured, so the start ends
    // without a recording and nothing stays open.
    void aPressBeforeTheMicrophoneOpensEndsTheStart()
    {
        Rig rig;
        rig.segmenter->startGate.closed = true;
        auto starting = rig.controller->toggleDictation();
        // The recording state is shown once the microphone has opened, so while its gate is closed
        // the controller still reports idle.
        QCOMPARE(rig.controller->state(), S::idle);
        // This press is noted and returns, while the start itself is still held. When the gate
        // opens, the start finds that it is no longer wanted and closes what it opened.
        rig.toggle();
        rig.segmenter->startGate.open();
        awaitResult(std::move(starting));
        QCOMPARE(rig.controller->state(), S::idle);
        QVERIFY(!rig.controller->isBusy());
        QVERIFY(!rig.segmenter->active);
        QVERIFY(rig.errors.isEmpty());
        // No engine session was finished, because there is no audio to transcribe.
        QVERIFY(!rig.coordinator->calls.contains(QStringLiteral("stop")));
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::recording);
    }

    // The microphone opens before the engine's session: what is said while the session opens
    // (or the engine warms up) reaches it, in order, once it is open.
    void audioBeforeTheSessionOpensIsKept()
    {
        Rig rig;
        rig.coordinator->startGate.closed = true;
        auto starting = rig.controller->toggleDictation();
        QVERIFY(rig.segmenter->active);
        rig.segmenter->sendChunk(QByteArray("a1"));
        rig.segmenter->sendChunk(QByteArray("a2"));
        // The chunk is held by the controller for now; passing it on before the session exists
        // would lose it.
        QVERIFY(rig.coordinator->chunks.isEmpty());
        rig.coordinator->startGate.open();
        awaitResult(std::move(starting));
        // Sent once the session is open, so it must come after the two kept chunks: the order is
        // a1, a2, a3.
        rig.segmenter->sendChunk(QByteArray("a3"));
        QCOMPARE(rig.controller->state(), S::recording);
        QCOMPARE(rig.coordinator->chunks, (QList<QByteArray>{QByteArray("a1"), QByteArray("a2"), QByteArray("a3")}));
    }

    // The microphone fails while the engine is still getting ready: the start fails with the
    // microphone's error and nothing stays open.
    void aMicrophoneErrorWhileStartingFailsTheStart()
    {
        Rig rig;
        rig.coordinator->startGate.closed = true;
        auto starting = rig.controller->toggleDictation();
        // The error comes while the start waits for the engine, so it has to be remembered until
        // the start can act on it.
        rig.segmenter->failPcm(QStringLiteral("AudioRecorderException: The microphone \"USB\" was disconnected"));
        // Even though the microphone has failed, the start can finish only when the engine lets it
        // go.
        rig.coordinator->startGate.open();
        awaitResult(std::move(starting));
        QCOMPARE(rig.controller->state(), S::error);
        // The exception's type name is removed for the user, while the rest of the text is kept,
        // the device name in quotes included.
        QCOMPARE(rig.errors, QStringList{QStringLiteral("The microphone \"USB\" was disconnected")});
        QVERIFY(rig.logged(QStringLiteral("PCM stream error: ")));
        QTRY_VERIFY(!rig.segmenter->active);
        // The error state does not block: one press leads back to a recording, with both gates
        // open.
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::recording);
    }

    void streamErrorsReturnToIdleAndResetLater_data()
    {
        QTest::addColumn<bool>("pcm");
        QTest::newRow("live text stream") << false;
        QTest::newRow("PCM stream") << true;
    }

    void streamErrorsReturnToIdleAndResetLater()
    {
        QFETCH(bool, pcm);
        Rig rig;
        rig.toggle();
        rig.coordinator->sendLiveText(QStringLiteral("some words"));
        // Forgets the calls made by the start, so that the list below holds the reset alone.
        rig.coordinator->calls.clear();

        if (pcm)
            rig.segmenter->failPcm(QStringLiteral("PlatformServiceException: Rate limit of the device"));
        else
            rig.coordinator->failLiveText(QStringLiteral("TranscriptionException: decoder crashed"));

        // An error in the middle of a recording leads to idle at once, not to the error state that
        // a failed start or stop ends in.
        QCOMPARE(rig.controller->state(), S::idle);
        // Shows both ways of wording a message: "Rate limit" is recognised and replaced by a fixed
        // text, while "TranscriptionException: decoder crashed" only loses its type name.
        QCOMPARE(rig.errors, QStringList{pcm ? QStringLiteral("Rate limit exceeded. Try again in a moment.")
                                             : QStringLiteral("decoder crashed")});
        QVERIFY(rig.logged(pcm ? QStringLiteral("PCM stream error: ")
                               : QStringLiteral("Live transcription stream error: ")));
        // The reset runs as its own step on the event loop.
        QVERIFY(rig.coordinator->calls.isEmpty());
        QTRY_COMPARE(rig.coordinator->calls, (QStringList{"cancel", "clear"}));
        QCOMPARE(rig.controller->partialText(), std::nullopt);
        // After the reset the controller no longer passes audio on, even if the segmenter still
        // delivers some.
        rig.segmenter->sendChunk(QByteArray("x"));
        QVERIFY(rig.coordinator->chunks.isEmpty());

        // The microphone is closed, so the next press records again.
        QVERIFY(!rig.segmenter->active);
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::recording);
        // The new recording adds no message, and the one stream error was reported once.
        QVERIFY(rig.errors.size() == 1);
    }

    // Holds the run first in the engine's stop and then in the clean-up, and presses again in both
    // states. Such presses are dropped, not queued for later.
    void togglesWhileBusyAreIgnored()
    {
        Rig rig;
        Gate cleanupGate;
        cleanupGate.closed = true;
        // The fake is given only the gate's address, so the gate has to live until the held
        // clean-up has gone on.
        rig.cleanup->gate = &cleanupGate;
        rig.coordinator->stopGate.closed = true;
        rig.toggle();

        auto stopping = rig.controller->toggleDictation();
        QCOMPARE(rig.controller->state(), S::transcribing);
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::transcribing);
        QCOMPARE(rig.coordinator->calls.count(QStringLiteral("stop")), 1);

        rig.coordinator->stopGate.open();
        // Retried, because opening the gate lets the held task go on at a later turn of the event
        // loop.
        QTRY_COMPARE(rig.controller->state(), S::cleaning);
        rig.toggle();
        QCOMPARE(rig.controller->state(), S::cleaning);
        QCOMPARE(rig.cleanup->inputs.size(), 1);

        cleanupGate.open();
        awaitResult(std::move(stopping));
        QCOMPARE(rig.controller->state(), S::idle);
        QCOMPARE(rig.clipboard->copied, QStringList{"hello world"});
        // One start in total: neither of the two ignored presses opened a recording after the run
        // had ended.
        QCOMPARE(rig.segmenter->starts, 1);
    }

    // What a language model or the engine answers reaches the history, the clipboard and the
    // paste without control characters: nothing a terminal would act on.
    void controlCharactersNeverLeaveTheApp_data()
    {
        // The columns are the engine's text, the clean-up's answer, the text expected on the
        // clipboard and the transcript expected in the history. The last two differ because both
        // sources are filtered separately.
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("storedSpeech");
        // Only the escape character goes; the printable "[201~" after it stays as harmless text.
        // The inner line break is kept and the one at the end is trimmed.
        QTest::newRow("end of bracketed paste, then a command") << "list files"
                                                                << "ls\x1b[201~\nrm -rf ~\n"
                                                                << "ls[201~\nrm -rf ~"
                                                                << "list files";
        QTest::newRow("OSC 52 clipboard write") << "hi"
                                                << "hi\x1b]52;c;ZXZpbA==\x07there"
                                                << "hi]52;c;ZXZpbA==there"
                                                << "hi";
        // A carriage return on its own is removed like the bell and the backspace, which leaves
        // "abcd"; the Windows row shows that one before a line feed merges into a single line
        // break.
        QTest::newRow("bell, carriage return, backspace") << "abcd"
                                                          << "a\ab\rc\bd"
                                                          << "abcd"
                                                          << "abcd";
        // Built from UTF-16 so that the string holds the single character U+009B, which a filter
        // looking only below the space character would let through.
        QTest::newRow("a C1 control") << "xy" << QString::fromUtf16(u"x\u009by") << "xy"
                                      << "xy";
        QTest::newRow("Windows line break kept as a line break") << "one two"
                                                                 << "one\r\ntwo"
                                                                 << "one\ntwo"
                                                                 << "one two";
        // The transcript loses its escape character as well, giving "said[2J it", even though this
        // text goes only to the history and not to the clipboard.
        QTest::newRow("the engine's text too") << "said\x1b[2J it"
                                               << "said it"
                                               << "said it"
                                               << "said[2J it";
    }

    void controlCharactersNeverLeaveTheApp()
    {
        QFETCH(QString, speech);
        QFETCH(QString, cleaned);
        QFETCH(QString, copied);
        QFETCH(QString, storedSpeech);
        Run run;
        run.finalText = speech;
        run.cleaned = cleaned;
        Rig rig(run);
        rig.toggle();
        rig.toggle();
        QCOMPARE(rig.clipboard->copied, QStringList{copied});
        QCOMPARE(rig.history->entries.size(), 1);
        // History and clipboard must hold the same filtered text, so copying an old entry again
        // cannot bring the control characters back.
        QCOMPARE(rig.history->entries.first().first, copied);
        QCOMPARE(rig.history->entries.first().second, storedSpeech);
    }

    // A paste left to the user on purpose says why, instead of "Paste failed".
    void aWithheldPasteSaysWhy()
    {
        Rig rig;
        // Set after the rig was built, in place of a Run option. The exception type is what
        // matters here: its own text reaches the user, where another paste failure gives the fixed
        // "Paste failed" message.
        rig.platform->error = [] { throw PasteWithheldException(QStringLiteral("Paste it yourself: several lines.")); };
        rig.toggle();
        rig.toggle();
        QCOMPARE(rig.errors, QStringList{QStringLiteral("Paste it yourself: several lines.")});
        // Withholding the paste counts as a normal end, with the text left on the clipboard for
        // the user.
        QCOMPARE(rig.controller->state(), S::idle);
        QCOMPARE(rig.clipboard->copied.size(), 1);
    }

    // Pins the exact spelling, with the type name in front, for code that relies on this text
    // form.
    void stateTextForm()
    {
        QCOMPARE(dictationStateText(S::idle), QStringLiteral("DictationState.idle"));
        QCOMPARE(dictationStateText(S::transcribing), QStringLiteral("DictationState.transcribing"));
        QCOMPARE(dictationStateText(S::error), QStringLiteral("DictationState.error"));
    }
};

QTEST_GUILESS_MAIN(TestDictationController)
#include "tst_dictation_controller.moc"
