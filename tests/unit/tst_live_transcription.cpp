/*
 * Runs the transcription service and the coordinator on top of it against a scripted engine, with
 * no real decoding. A session goes from start through timed polls to stop or cancel: the service
 * publishes text when it changes, and the coordinator filters it and passes it on. The fake
 * records calls, counts open sessions and can throw or wait at a gate, which lets the tests place
 * failures and late answers between two chosen steps. The tests share a captured developer log
 * that is cleared before each one.
 */
#include "core/foundation/dev_log.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_speech_engine.h"
#include "features/transcription/live_transcription_coordinator_impl.h"
#include "features/transcription/whisper_ggml_service.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The transcription service and the live coordinator against a scripted engine.
class TestLiveTranscription : public QObject {
    Q_OBJECT
private:
    // Stands in for the user's data folder while the tests run, and is deleted together with the
    // test object.
    QTemporaryDir _data;
    QStringList _log;

    // Runs the task and returns the text of an AppException, or an empty string when it succeeds.
    // Other exception types pass through and fail the test, so a match also shows that the error
    // was wrapped. Tasks with a result get a then() that drops it, to fit the parameter.
    static QString failure(QCoro::Task<void> task)
    {
        try {
            awaitResult(std::move(task));
        } catch (const AppException& error) {
            return error.toString();
        }
        return QString();
    }

    // The order of the members matters: the service's initializer uses the engine and the
    // coordinator's uses the service, and members are built from top to bottom.
    struct Rig {
        std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
        std::shared_ptr<WhisperGgmlService> service = std::make_shared<WhisperGgmlService>(
            false, QStringLiteral("en"), SpeechModel::named(QStringLiteral("tiny.en")), engine);
        LiveTranscriptionCoordinatorImpl coordinator{service};
        QStringList live;
        Rig()
        {
            // The lambda keeps the Rig's address, so a Rig has to stay where it was built.
            QObject::connect(&coordinator, &LiveTranscriptionCoordinator::liveText,
                             [this](const QString& text) { live << text; });
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
        devlog::setSinkForTesting([this](const QString& line) { _log << line; });
    }
    // The sink holds a pointer to this object, so it is removed before the object goes away.
    void cleanupTestCase() { devlog::setSinkForTesting({}); }
    void init() { _log.clear(); }

    void startOpensOneSessionAndPollsEvery160ms()
    {
        FakeSpeechEngine engine;
        // The engine lives on the stack, so the shared pointer gets a deleter that does nothing.
        // The service is declared after it and is therefore destroyed first.
        auto shared = std::shared_ptr<FakeSpeechEngine>(&engine, [](auto*) {});
        WhisperGgmlService service(true, QStringLiteral("auto"),
                                   SpeechModel::named(QStringLiteral("large-v3-turbo.en")), shared);
        awaitResult(service.startLiveSession());
        awaitResult(service.startLiveSession());
        // Two starts give one open. The file name has lost the .en of the model's name, and the
        // first poll has not come yet, since it waits for the timer.
        QCOMPARE(engine.calls, QStringList{"open ggml-large-v3-turbo.bin auto translate"});
        QVERIFY(service.isSessionOpen());

        // Started after the session has opened, so the first period is already running; the 20 ms
        // taken off the limit below allow for that and for a timer that fires slightly early.
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY(engine.calls.count(QStringLiteral("poll")) >= 3);
        // Three polls take at least two periods of 160 ms.
        QVERIFY2(clock.elapsed() >= 2 * WhisperGgmlService::kPollIntervalMs - 20,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // Every session the engine opens is closed again: when the service goes while it is open,
    // when the service is gone before the open completes, and when two starts race.
    void everyOpenedSessionIsClosed()
    {
        auto engine = std::make_shared<FakeSpeechEngine>();
        auto service = std::make_shared<WhisperGgmlService>(false, QStringLiteral("en"),
                                                            SpeechModel::named(QStringLiteral("tiny.en")), engine);
        awaitResult(service->startLiveSession());
        QCOMPARE(engine->openSessions, 1);
        // A destructor can't wait for the engine's answer, so the count is polled until the close
        // has gone through.
        service.reset();
        QTRY_COMPARE(engine->openSessions, 0);

        Gate gate;
        gate.closed = true;
        // Holds the engine's open at the gate, which makes the moment between asking for a session
        // and getting it long enough to act in.
        engine->openWait = [&gate]() -> QCoro::Task<void> { co_await gate.pass(); };
        service = std::make_shared<WhisperGgmlService>(false, QStringLiteral("en"),
                                                       SpeechModel::named(QStringLiteral("tiny.en")), engine);
        auto orphaned = service->startLiveSession();
        // The start is still waiting at the gate. It must finish without its service, and the
        // session it then receives has no owner left, so it has to be closed.
        service.reset();
        gate.open();
        awaitResult(std::move(orphaned));
        QTRY_COMPARE(engine->openSessions, 0);

        gate.closed = true;
        service = std::make_shared<WhisperGgmlService>(false, QStringLiteral("en"),
                                                       SpeechModel::named(QStringLiteral("tiny.en")), engine);
        // Both starts run up to the closed gate, so neither can see a session opened by the other.
        auto first = service->startLiveSession();
        auto second = service->startLiveSession();
        gate.open();
        awaitResult(std::move(first));
        awaitResult(std::move(second));
        // However the race went, one session must remain. A surplus one is closed a little later,
        // hence the retrying compare.
        QTRY_COMPARE(engine->openSessions, 1);
        awaitResult(service->stopLiveSession());
        QCOMPARE(engine->openSessions, 0);
    }

    void pollsPublishChangesAndErrorsWithoutStopping()
    {
        Rig rig;
        // Four polls, of which two publish text: the first is trimmed to hello, the second is the
        // same after trimming, the third carries an error, and the fourth differs.
        rig.engine->polls = {{QStringLiteral(" hello "), {}},
                             {QStringLiteral("hello"), {}},
                             {QStringLiteral("hello"), QStringLiteral("decoder hiccup")},
                             {QStringLiteral("hello world"), {}}};
        QSignalSpy texts(rig.service.get(), &TranscriptionService::liveText);
        QSignalSpy errors(rig.service.get(), &TranscriptionService::liveTextError);
        awaitResult(rig.service->startLiveSession());

        // The second text comes from the poll after the failed one, so reaching it shows that the
        // timer kept running.
        QTRY_COMPARE(texts.count(), 2);
        QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("hello"));
        QCOMPARE(texts.at(1).at(0).toString(), QStringLiteral("hello world"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("TranscriptionException: decoder hiccup"));
        QVERIFY(rig.service->isSessionOpen());
    }

    void stopYieldsFinalOrLastInterimText_data()
    {
        QTest::addColumn<QString>("interim");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("expected");
        QTest::newRow("final text wins") << "hello"
                                         << " hello there "
                                         << "hello there";
        // The service remembers the last text it polled and falls back to it when the final pass
        // brings nothing.
        QTest::newRow("empty final keeps the interim") << "hello"
                                                       << ""
                                                       << "hello";
        QTest::newRow("nothing heard") << ""
                                       << ""
                                       << "";
    }

    void stopYieldsFinalOrLastInterimText()
    {
        QFETCH(QString, interim);
        QFETCH(QString, final);
        QFETCH(QString, expected);
        Rig rig;
        rig.engine->polls = {{interim, {}}};
        rig.engine->finalText = final;
        awaitResult(rig.service->startLiveSession());
        if (!interim.isEmpty())
            QTRY_COMPARE(rig.service->isSessionOpen() && !rig.engine->calls.filter(QStringLiteral("poll")).isEmpty(),
                         true);
        // Leaves time for a poll to deliver the interim text; without one the fallback row would
        // have nothing to fall back to.
        QTest::qWait(2 * WhisperGgmlService::kPollIntervalMs);
        QCOMPARE(awaitResult(rig.service->stopLiveSession()), expected);
        QVERIFY(!rig.service->isSessionOpen());
        // One close for the session, which the fake has numbered 7; a second close would add an
        // entry and fail here.
        QCOMPARE(rig.engine->calls.filter(QStringLiteral("close")), QStringList{"close 7"});

        // The timer is gone with the session.
        const qsizetype polls = rig.engine->calls.count(QStringLiteral("poll"));
        // A timer still running would add about three polls in this time.
        QTest::qWait(3 * WhisperGgmlService::kPollIntervalMs);
        QCOMPARE(rig.engine->calls.count(QStringLiteral("poll")), polls);
    }

    void failuresAreWrapped()
    {
        Rig rig;
        // Not an AppException, so the expected message has to name the C++ type as well as the
        // text.
        rig.engine->stopError = [] { throw std::runtime_error("engine crashed"); };
        awaitResult(rig.service->startLiveSession());
        QCOMPARE(
            failure(rig.service->stopLiveSession().then([](QString) {})),
            QStringLiteral("TranscriptionException: Failed to stop live session: std::runtime_error: engine crashed"));
        QVERIFY(!rig.service->isSessionOpen());
        // The engine does not keep a session whose final pass failed.
        QTRY_COMPARE(rig.engine->openSessions, 0);

        // Already a TranscriptionException, yet pushing wraps it again, so the name appears twice
        // in the message. File transcription treats the same type differently and passes it on
        // unchanged.
        rig.engine->pushError = [] { throw TranscriptionException(QStringLiteral("No live session 7")); };
        awaitResult(rig.service->startLiveSession());
        QCOMPARE(
            failure(rig.service->pushPcmChunk(QByteArray("ab"))),
            QStringLiteral(
                "TranscriptionException: Failed to push live PCM chunk: TranscriptionException: No live session 7"));
        rig.engine->pushError = nullptr;
        // The error has been lifted, so the empty list shows that an empty chunk is dropped before
        // it gets to the engine.
        awaitResult(rig.service->pushPcmChunk(QByteArray()));
        QVERIFY(rig.engine->pushed.isEmpty());

        rig.engine->closeError = [] { throw std::runtime_error("close failed"); };
        // The failed close is swallowed: if it came out of the cancel, awaitResult would throw
        // here and fail the test.
        awaitResult(rig.service->cancelLiveSession());
        QVERIFY(!rig.service->isSessionOpen());
    }

    // The final pass fails after words were shown while speaking: those words are the result,
    // and the session is closed.
    void aFailedFinalPassKeepsTheLiveText()
    {
        Rig rig;
        rig.engine->polls = {{QStringLiteral("words heard so far"), {}}};
        rig.engine->stopError = [] { throw TranscriptionException(QStringLiteral("decoder failed")); };
        awaitResult(rig.coordinator.startContinuousLive());
        // The words must have been shown before the stop, because they are what the coordinator
        // falls back to. Without them the stop fails, as in
        // cancelAfterAFailedStopAllowsAFreshStart.
        QTRY_COMPARE(rig.live, QStringList{"words heard so far"});
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QStringLiteral("words heard so far"));
        QVERIFY(!rig.service->isSessionOpen());
        QTRY_COMPARE(rig.engine->openSessions, 0);
        QVERIFY(!_log.filter(QStringLiteral("The final pass failed, keeping the live text: ")).isEmpty());
    }

    // An engine that refuses the audio says so once per session in the log, not once per chunk.
    void refusedAudioIsLoggedOncePerSession()
    {
        Rig rig;
        rig.engine->pushError = [] { throw TranscriptionException(QStringLiteral("No live session 7")); };
        awaitResult(rig.coordinator.startContinuousLive());
        for (int i = 0; i < 20; ++i)
            rig.coordinator.pushLivePcmChunk(QByteArray("ab"));
        // Pushing returns nothing to wait for, so the event loop runs briefly to let the refused
        // pushes finish and be logged.
        QTest::qWait(10);
        const QString prefix = QStringLiteral("The engine did not take the microphone's audio");
        QCOMPARE(_log.filter(prefix).size(), 1);
        // The repeats must be dropped quietly, not surface as errors that nobody caught.
        QVERIFY(_log.filter(QStringLiteral("Unhandled error")).isEmpty());
        awaitResult(rig.coordinator.cancelContinuousLive());
        awaitResult(rig.coordinator.startContinuousLive());
        rig.coordinator.pushLivePcmChunk(QByteArray("ab"));
        QTest::qWait(10);
        // The log is not cleared between the sessions, so 2 means one line for the first session
        // and one for the second.
        QCOMPARE(_log.filter(prefix).size(), 2);
    }

    void unknownModelAndFileTranscription()
    {
        auto engine = std::make_shared<FakeSpeechEngine>();
        // Building the service with an unknown name is allowed; the error comes when the model is
        // needed.
        WhisperGgmlService unknown(false, QStringLiteral("en"), SpeechModel::named(QStringLiteral("whisper")), engine);
        // Starting a session reports the bad name as it is, while transcribing a file puts its own
        // message in front of the same error.
        QCOMPARE(failure(unknown.startLiveSession()),
                 QStringLiteral("Invalid argument(s): Unknown whisper model: whisper"));
        QCOMPARE(failure(unknown.transcribe(QStringLiteral("a.wav")).then([](QString) {})),
                 QStringLiteral("TranscriptionException: Local transcription failed: Invalid argument(s): Unknown "
                                "whisper model: whisper"));

        WhisperGgmlService service(false, QStringLiteral("en"), SpeechModel::named(QStringLiteral("tiny.en")), engine);
        engine->fileText = QStringLiteral("  spoken words \n");
        QCOMPARE(awaitResult(service.transcribe(QStringLiteral("a.wav"))), QStringLiteral("spoken words"));
        // What was said stays out of the developer log.
        QVERIFY(_log.contains(QStringLiteral("WhisperGgmlService transcription: 12 characters")));
        // The 12 in the line above is the length of the trimmed text, so the log gives the size
        // but not the words.
        QVERIFY(_log.filter(QStringLiteral("spoken words")).isEmpty());

        // No value at all is an error, unlike an empty text, which is a valid result when nothing
        // was said.
        engine->fileText.reset();
        QCOMPARE(failure(service.transcribe(QStringLiteral("a.wav")).then([](QString) {})),
                 QStringLiteral("TranscriptionException: Transcription returned no result"));
        engine->fileError = [] { throw TranscriptionException(QStringLiteral("Model file not found: /m/x.bin")); };
        QCOMPARE(failure(service.transcribe(QStringLiteral("a.wav")).then([](QString) {})),
                 QStringLiteral("TranscriptionException: Model file not found: /m/x.bin"));
    }

    void coordinatorFiltersMarkersAndWaitsForTheHook()
    {
        auto engine = std::make_shared<FakeSpeechEngine>();
        auto service = std::make_shared<WhisperGgmlService>(false, QStringLiteral("en"),
                                                            SpeechModel::named(QStringLiteral("tiny.en")), engine);
        QStringList order;
        // Stands for work to be done before a session opens. It notes its call, so a second start
        // that runs it again would show up in order.
        LiveTranscriptionCoordinatorImpl coordinator(service, [&]() -> QCoro::Task<void> {
            order << QStringLiteral("hook");
            co_return;
        });
        QStringList live;
        connect(&coordinator, &LiveTranscriptionCoordinator::liveText, this, [&](const QString& t) { live << t; });

        coordinator.pushLivePcmChunk(QByteArray("xy")); // before start: nothing
        awaitResult(coordinator.startContinuousLive());
        awaitResult(coordinator.startContinuousLive());
        QCOMPARE(order, QStringList{"hook"});
        QCOMPARE(engine->calls.filter(QStringLiteral("open")).size(), 1);
        // The chunk sent before the start was dropped, not kept back for the session.
        QVERIFY(engine->pushed.isEmpty());
        coordinator.pushLivePcmChunk(QByteArray("xy"));
        QTRY_COMPARE(engine->pushed, QList<QByteArray>{QByteArray("xy")});

        // Emitting the service's signal by hand tests the coordinator's filter without waiting for
        // polls. Of these four texts two get through, the last one trimmed.
        Q_EMIT service->liveText(QStringLiteral("[BLANK_AUDIO]"));
        Q_EMIT service->liveText(QStringLiteral("   "));
        Q_EMIT service->liveText(QStringLiteral("[Music] [Applause]")); // not a marker for the live test
        Q_EMIT service->liveText(QStringLiteral(" words "));
        QCOMPARE(live, (QStringList{"[Music] [Applause]", "words"}));
        Q_EMIT service->liveTextError(QStringLiteral("TranscriptionException: decoder hiccup"));
        QVERIFY(_log.contains(QStringLiteral("Unhandled error: TranscriptionException: decoder hiccup")));

        engine->finalText = QStringLiteral("(music)");
        // A final text that is just a marker counts as silence, and the words shown earlier do not
        // replace it. That fallback is for a final pass that failed, not for one that heard
        // nothing.
        QCOMPARE(awaitResult(coordinator.stopContinuousLive()), QString());
        QVERIFY(!coordinator.isLive());
        // After the session, the service's texts no longer reach the coordinator's listeners.
        Q_EMIT service->liveText(QStringLiteral("late words"));
        QCOMPARE(live.last(), QStringLiteral("words"));
    }

    void coordinatorStopWithoutSessionAndAfterClear()
    {
        Rig rig;
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QString());
        awaitResult(rig.coordinator.startContinuousLive());
        // Emitted by hand and not polled, so the service has no interim text of its own and the
        // empty final text stays empty.
        Q_EMIT rig.service->liveText(QStringLiteral("kept text"));
        rig.engine->finalText = QString();
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QString()); // empty final counts as a marker
        awaitResult(rig.coordinator.startContinuousLive());
        Q_EMIT rig.service->liveText(QStringLiteral("kept text"));
        rig.engine->finalText = QStringLiteral("final words");
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QStringLiteral("final words"));
        // With no session running, stop hands out the last result again, so a repeated stop does
        // not lose the words. Clearing the coordinator forgets it.
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QStringLiteral("final words"));
        rig.coordinator.clear();
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QString());
    }

    // A cancel whose close answers late (a busy machine) ends the session it cancelled, never
    // the next one: a dictation started meanwhile keeps its words and its session is stopped.
    void aLateCancelLeavesTheNextSessionAlone()
    {
        Rig rig;
        Gate closing;
        closing.closed = true;
        rig.engine->closeWait = [&closing]() -> QCoro::Task<void> { co_await closing.pass(); };
        awaitResult(rig.coordinator.startContinuousLive());
        // The task runs at once up to the closed gate, so the cancel is under way but unfinished
        // from here until closing.open().
        auto cancel = rig.coordinator.cancelContinuousLive();
        QCOMPARE(rig.engine->openSessions, 0);
        // The coordinator is free as soon as the cancel begins; otherwise the next start would
        // take the old session for a running one and do nothing.
        QVERIFY(!rig.coordinator.isLive());

        // A different number lets the check on the stop calls tell the two sessions apart.
        rig.engine->nextSession = 8;
        rig.engine->closeWait = nullptr;
        awaitResult(rig.coordinator.startContinuousLive());
        // Lets the first cancel finish while the second session is live. Clean-up done at this
        // point must not touch the live flag or the text connection, which the next checks look
        // at.
        closing.open();
        awaitResult(std::move(cancel));
        QVERIFY(rig.coordinator.isLive());
        Q_EMIT rig.service->liveText(QStringLiteral("second words"));
        QCOMPARE(rig.live.last(), QStringLiteral("second words"));

        rig.engine->finalText = QStringLiteral("second words");
        QCOMPARE(awaitResult(rig.coordinator.stopContinuousLive()), QStringLiteral("second words"));
        // Session 7 was cancelled, so it was closed without a final pass; stop must name 8 and
        // nothing else.
        QCOMPARE(rig.engine->calls.filter(QStringLiteral("stop")), QStringList{"stop 8"});
        QCOMPARE(rig.engine->openSessions, 0);
    }

    void cancelAfterAFailedStopAllowsAFreshStart()
    {
        Rig rig;
        awaitResult(rig.coordinator.startContinuousLive());
        rig.engine->stopError = [] { throw std::runtime_error("boom"); };
        // No words were shown before the stop, so there is nothing to fall back to and the error
        // reaches the caller.
        QVERIFY(!failure(rig.coordinator.stopContinuousLive().then([](QString) {})).isEmpty());
        // After the failure the coordinator still counts as live, so a new start would be ignored
        // until cancel resets it.
        QVERIFY(rig.coordinator.isLive());

        awaitResult(rig.coordinator.cancelContinuousLive());
        QVERIFY(!rig.coordinator.isLive());
        rig.engine->stopError = nullptr;
        rig.engine->nextSession = 8;
        awaitResult(rig.coordinator.startContinuousLive());
        // Two opens show that the second start asked the engine for a new session and did not
        // reuse the failed one.
        QCOMPARE(rig.engine->calls.filter(QStringLiteral("open")).size(), 2);
        QVERIFY(rig.service->isSessionOpen());
    }
};

QTEST_GUILESS_MAIN(TestLiveTranscription)
#include "tst_live_transcription.moc"
