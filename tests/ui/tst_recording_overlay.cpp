/*
 * Drives the recording overlay through real dictation and warm-up controllers fed by fakes, and
 * checks what it shows. A Rig wires them up: a test moves the staged dictation to a state or emits
 * an error, then reads the overlay and its pill. Gates hold a coroutine at a chosen point and
 * manual timers move the error and silence delays, while fades and size changes run in real time
 * and are waited for. Screenshots are saved beside the test program but not compared with
 * anything.
 */
#include "core/foundation/dev_log.h"
#include "core/platform/desktop_compositor.h"
#include "core/ui/components/quil_cross_fade.h"
#include "core/ui/theme/quil_theme.h"
#include "fakes/fake_speech_engine.h"
#include "fakes/staged_dictation.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/overlay/overlay_window_shape.h"
#include "features/recording/overlay_status_pill.h"
#include "features/recording/pill_leading.h"
#include "features/recording/pill_live_text.h"
#include "features/transcription/whisper_ggml_service.h"
#include "features/transcription/whisper_model_checker.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "screens/main/whisper_warmup_overlay.h"
#include "screens/pill/recording_overlay.h"
#include "support/manual_timers.h"
#include "support/wait_for.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Whether the speech model is there, as the test says.
class ModelChecker : public WhisperModelChecker {
public:
    bool present = true;
    QCoro::Task<bool> modelExists(SpeechModel) override { co_return present; }
};

// A warm-up over a fake engine whose loading waits for the test.
struct Warmup {
    ServiceRegistry registry;
    std::shared_ptr<ModelChecker> checker = std::make_shared<ModelChecker>();
    Gate loading;
    std::shared_ptr<WhisperWarmupController> controller;

    // The lambdas handed to the controller capture this, so a Warmup has to stay where it was
    // built.
    Warmup()
    {
        registry.registerSingleton<WhisperModelChecker>(checker);
        registry.registerSingleton<TranscriptionService>(std::make_shared<WhisperGgmlService>(
            false, QStringLiteral("en"), SpeechModel::named(QStringLiteral("tiny.en")),
            std::make_shared<FakeSpeechEngine>()));
        // The last argument replaces the loading work: the routine ignores the service it is
        // handed and just passes the gate, so a test decides when the warm-up may go on.
        controller = makeShared<WhisperWarmupController>(
            [this] { return registry.find<TranscriptionService>(); }, checker,
            [] { return SpeechModel::named(QStringLiteral("tiny.en")); }, WhisperWarmupController::kReadyTimeout,
            WhisperWarmupRoutine{
                [this](std::shared_ptr<TranscriptionService>) -> QCoro::Task<void> { co_await loading.pass(); }});
    }
    // A warm-up held by the test ends before the test does.
    ~Warmup()
    {
        // A coroutine still waiting here reaches the gate through this object, so it has to be let
        // through before the members are destroyed.
        if (loading.closed)
            loading.open();
        // Each qWait runs the event loop for 10 ms, which the warm-up may need to finish. The loop
        // ends when it does, or after about 500 × 10 ms = 5 seconds, so a stuck one cannot hang
        // the run.
        for (int i = 0; i < 500 && controller->isWarming(); ++i)
            QTest::qWait(10);
    }
};

class FakeCompositor : public DesktopCompositor {
public:
    bool running = false;
    bool isRunning() const override { return running; }
};

using V = PillLeading::Variant;

} // namespace

// Lets the enum be a column of the data table. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(PillLeading::Variant)

// The status pill over a real dictation controller: what each state shows, the held error, the
// live words, the silent microphone, the missing model, and the warm-up banner.
class TestRecordingOverlay : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

    // The order of the members matters: they are destroyed from the last to the first, so the
    // window, and the overlay it owns as its child, go before the timers and controllers the
    // overlay was given.
    struct Rig {
        StagedDictation dictation;
        Warmup warmup;
        // The overlay gets this holder and not the dictation controller itself, which lets a test
        // swap the controller under a living overlay.
        std::shared_ptr<CurrentDictationController> current = std::make_shared<CurrentDictationController>();
        std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
        QWidget window;
        RecordingOverlay* overlay;

        Rig(const QuilTheme& theme, bool compact)
        {
            current->set(dictation.controller);
            setQuilTheme(&window, &theme);
            window.setAutoFillBackground(true);
            window.setPalette(theme.palette());
            window.resize(520, 220);
            overlay = new RecordingOverlay({current, warmup.controller, compact, timers}, &window);
            overlay->setGeometry(window.rect());
            window.show();
        }
        OverlayStatusPill* pill() const { return overlay->pill(); }
        // The wait is real time and leaves the manual timers where they are, so a held error is
        // still there when the picture is taken. The result of save() is dropped: a picture that
        // cannot be written does not fail the test.
        void shot(const QString& name)
        {
            // Past the cross-fade and the size change.
            QTest::qWait(350);
            window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-pill-") + name
                               + QStringLiteral(".png"));
        }
    };

private Q_SLOTS:
    // The opt-in log of the pill's words says how many words it shows and when, never which.
    void theWordsLogHoldsCountsNotWords()
    {
        // A message handler is a plain function pointer, so the lambda cannot capture anything,
        // but it can reach a static local. The list outlives a run and is therefore cleared first.
        static QStringList lines;
        lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("ondrelis.pill.words.debug=true"));
        // While this handler is in place, messages of other categories are dropped. A failed
        // QVERIFY returns from the function at once, so the checks come after the handler and the
        // filter rules are restored; otherwise a failure would leave both changed for later tests.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
                if (QByteArray(context.category) == "ondrelis.pill.words")
                    lines << message;
            });
        {
            QWidget root;
            setQuilTheme(&root, &_theme);
            auto* text = new PillLiveText(&root);
            text->setText(QStringLiteral("my bank password is tulip"));
            root.resize(400, 80);
            root.grab();
        }
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.filter(QStringLiteral("5 words")).size() == 1);
        for (const QString& line : std::as_const(lines))
            QVERIFY2(!line.contains(QLatin1String("tulip")) && !line.contains(QLatin1String("password")),
                     qPrintable(line));
    }

    void initTestCase()
    {
        devlog::setSinkForTesting([](const QString&) {});
    }

    // A row is one run of eachStateShowsItsPill() with its own Rig. An empty label stands for a
    // hidden pill, and the two transcribing rows differ in whether a warm-up is under way, which
    // changes both the words and the leading sign.
    void eachStateShowsItsPill_data()
    {
        QTest::addColumn<DictationState>("state");
        QTest::addColumn<bool>("warming");
        QTest::addColumn<QString>("label");
        QTest::addColumn<PillLeading::Variant>("leading");
        QTest::addColumn<bool>("errorAccent");
        using S = DictationState;
        QTest::newRow("idle") << S::idle << false << QString() << V::none << false;
        QTest::newRow("recording") << S::recording << false << "Recording" << V::recording << true;
        QTest::newRow("transcribing") << S::transcribing << false << "Transcribing" << V::bars << false;
        QTest::newRow("transcribing, model loading")
            << S::transcribing << true << "Model loading…" << V::spinner << false;
        QTest::newRow("cleaning") << S::cleaning << false << "Processing" << V::spinner << false;
        QTest::newRow("pasting") << S::pasting << false << QString() << V::none << false;
        QTest::newRow("error") << S::error << false << "Error" << V::error << true;
    }

    void eachStateShowsItsPill()
    {
        QFETCH(DictationState, state);
        QFETCH(bool, warming);
        QFETCH(QString, label);
        QFETCH(PillLeading::Variant, leading);
        Rig rig(_theme, true);
        if (warming) {
            // Closed before the warm-up starts, or it could be over before the state is reached.
            // The task runs detached, since awaiting it would block on the gate this test holds.
            rig.warmup.loading.closed = true;
            runDetached(rig.warmup.controller->warmup());
            QTRY_VERIFY(rig.warmup.controller->isWarming());
        }
        rig.dictation.reach(state);
        QTRY_COMPARE(rig.overlay->shownState(), state);
        QCOMPARE(rig.pill()->isVisible(), !label.isEmpty());
        QCOMPARE(rig.pill()->label(), label);
        QCOMPARE(rig.pill()->leading()->variant(), leading);
        // The glow moves only while there is a label.
        QCOMPARE(rig.pill()->isAnimating(), !label.isEmpty());
        // The comma goes first: "transcribing, model loading" turns into "transcribing-model
        // loading" and then "transcribing-model-loading". The other order would leave the comma in
        // the file name.
        rig.shot(QString::fromLatin1(QTest::currentDataTag())
                     .replace(QStringLiteral(", "), QStringLiteral("-"))
                     .replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // A change of state fades the old content out while the new rises into place, through the
    // size change that comes with it; then nothing is left over.
    void aChangeOfStateCrossFadesThroughTheSizeChange()
    {
        Rig rig(_theme, true);
        rig.dictation.reach(DictationState::recording);
        QTRY_COMPARE(rig.pill()->label(), QStringLiteral("Recording"));
        // The fade into the recording pill has to be over, or the position and size noted below
        // would be taken in mid-movement.
        QTest::qWait(350);
        auto* body = rig.pill()->findChild<QWidget*>(QStringLiteral("pillBody"));
        const int restingY = body->y();
        const QSize before = rig.pill()->size();

        // With the stop held at its gate the dictation stays in transcribing, so no further change
        // of state starts another fade during the checks.
        rig.dictation.coordinator->stopGate.closed = true;
        runDetached(rig.dictation.controller->toggleDictation());
        QTRY_COMPARE(rig.pill()->label(), QStringLiteral("Transcribing"));
        QCOMPARE(body->findChildren<QuilCrossFade*>().size(), 1);
        QTRY_VERIFY(rig.pill()->size() != before);
        // The fade outlives the resize, and the new content comes from below.
        QCOMPARE(body->findChildren<QuilCrossFade*>().size(), 1);
        // y grows downwards, so a larger value means the body is still below its resting place.
        QVERIFY(body->y() > restingY);
        QTRY_VERIFY(body->findChildren<QuilCrossFade*>().isEmpty());
        QTRY_COMPARE(body->y(), restingY);
    }

    // Inline (the dashboard), nothing to show takes no space.
    void inlineIdleTakesNoSpace()
    {
        Rig rig(_theme, false);
        QVERIFY(!rig.overlay->isVisible());
        rig.dictation.reach(DictationState::recording);
        QVERIFY(rig.overlay->isVisible());
        const QRect card = rig.pill()->cardRect().translated(rig.pill()->mapTo(rig.overlay, QPoint()));
        QVERIFY(card.left() >= 16);
    }

    // An error while idle shows "Error" for 4 seconds from the last error; while a dictation
    // runs it is a badge on the indicator.
    void anErrorIsHeldForFourSecondsFromTheLastOne()
    {
        Rig rig(_theme, true);
        Q_EMIT rig.dictation.controller->errorEvent(QStringLiteral("The microphone is not available."));
        QCOMPARE(rig.overlay->shownState(), DictationState::error);
        QCOMPARE(rig.pill()->label(), QStringLiteral("Error"));
        rig.shot(QStringLiteral("error-held"));
        // The second error comes at 2500 ms, so the hold ends at 2500 + 4000 = 6500 ms. At 2500 +
        // 3999 = 6499 ms it still shows, though the first error alone would have ended at 4000,
        // and one more millisecond ends it.
        rig.timers->advance(2500ms);
        Q_EMIT rig.dictation.controller->errorEvent(QStringLiteral("Again."));
        rig.timers->advance(3999ms);
        QCOMPARE(rig.overlay->shownState(), DictationState::error);
        rig.timers->advance(1ms);
        QCOMPARE(rig.overlay->shownState(), DictationState::idle);
        QVERIFY(!rig.pill()->isVisible());

        Q_EMIT rig.dictation.controller->errorEvent(QStringLiteral("Live text failed."));
        rig.dictation.reach(DictationState::recording);
        QCOMPARE(rig.pill()->label(), QStringLiteral("Recording"));
        QVERIFY(rig.overlay->errorMessage().has_value());
        rig.shot(QStringLiteral("recording-with-error-badge"));

        // A replaced controller starts without the old one's error.
        StagedDictation next;
        rig.current->set(next.controller);
        QVERIFY(!rig.overlay->errorMessage());
        QVERIFY(!rig.pill()->isVisible());
    }

    void liveWordsShowTheirLastHundredCharacters()
    {
        // The limit is inclusive: 100 characters pass unchanged, while 150 lose their first 50 and
        // get an ellipsis, which makes 101.
        QCOMPARE(PillLiveText::shownText(QStringLiteral("short")), QStringLiteral("short"));
        const QString hundred = QString(100, QLatin1Char('a'));
        QCOMPARE(PillLiveText::shownText(hundred), hundred);
        const QString long150 = QString(50, QLatin1Char('x')) + hundred;
        QCOMPARE(PillLiveText::shownText(long150), QStringLiteral("…") + hundred);

        Rig rig(_theme, true);
        rig.dictation.reach(DictationState::recording);
        // These are 135 characters, so the first 35, up to the space after the first "not", are
        // cut and the shown text starts with "…what your country".
        const QString words = QStringLiteral("and so my fellow americans ask not what your country can do for you ask "
                                             "what you can do for your country and then some more words to go");
        rig.dictation.coordinator->sendLiveText(words);
        QCOMPARE(rig.pill()->liveText()->text(), QStringLiteral("…") + words.right(100));
        QVERIFY(rig.pill()->liveText()->isVisible());
        // Once the pill has grown to it: two lines, no wider than 320.
        QTRY_COMPARE(rig.pill()->liveText()->width(), rig.pill()->liveText()->sizeHint().width());
        QVERIFY(rig.pill()->liveText()->width() <= PillLiveText::maxWidth);
        const QStringList lines = rig.pill()->liveText()->lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().startsWith(QStringLiteral("…")));
        rig.shot(QStringLiteral("recording-live-text"));
    }

    void aSilentMicrophoneShowsAfterOneAndAHalfSeconds()
    {
        Rig rig(_theme, true);
        rig.dictation.reach(DictationState::recording);
        PillLeading* leading = rig.pill()->leading();
        // Silence starts at 0 ms, and the second zero level at 1000 ms must not start it anew: at
        // 1499 ms the sign is still off and at 1500 it is on. A restarted timer would not run out
        // before 2500.
        rig.dictation.segmenter->sendLevel(0.0);
        rig.timers->advance(1000ms);
        rig.dictation.segmenter->sendLevel(0.0); // a running timer is not restarted
        QVERIFY(!leading->showsMicrophoneOff());
        rig.timers->advance(499ms);
        QVERIFY(!leading->showsMicrophoneOff());
        rig.timers->advance(1ms);
        QVERIFY(leading->showsMicrophoneOff());
        rig.shot(QStringLiteral("recording-silent"));
        rig.dictation.segmenter->sendLevel(0.3);
        QVERIFY(!leading->showsMicrophoneOff());
        // Any level above zero cancels a running timer.
        rig.dictation.segmenter->sendLevel(0.0);
        rig.timers->advance(800ms);
        rig.dictation.segmenter->sendLevel(0.01);
        // Now 1800 ms have passed since the zero level, more than the 1500 needed, so the sign
        // would show if the level of 0.01 had not cancelled the timer.
        rig.timers->advance(1000ms);
        QVERIFY(!leading->showsMicrophoneOff());
    }

    void recordingWithoutAModelAsksForOne()
    {
        Rig rig(_theme, true);
        rig.warmup.checker->present = false;
        awaitResult(rig.warmup.controller->warmup());
        QVERIFY(rig.warmup.controller->modelMissing());
        rig.dictation.reach(DictationState::recording);
        QVERIFY(rig.overlay->showsModelRequired());
        QVERIFY(!rig.pill()->isVisible());
        QVERIFY(rig.overlay->findChild<QWidget*>(QStringLiteral("modelRequired"))->isVisible());
        rig.shot(QStringLiteral("model-required"));
    }

    // Without a compositor the window is cut to the pill's card, following its size; with one,
    // or once the overlay is gone, the window has its whole shape.
    void withoutACompositorTheWindowIsCutToThePill()
    {
        Rig rig(_theme, true);
        auto compositor = std::make_shared<FakeCompositor>();
        rig.window.hide();
        new OverlayWindowShape(rig.overlay, compositor);
        rig.window.show();
        rig.dictation.reach(DictationState::recording);
        QTRY_COMPARE(rig.window.mask().boundingRect(),
                     rig.pill()->cardRect().translated(rig.pill()->mapTo(&rig.window, QPoint())));
        const QRect recording = rig.window.mask().boundingRect();
        rig.dictation.coordinator->sendLiveText(QStringLiteral("and so my fellow americans ask not"));
        // First wait for some growth, then for the mask to match the card again; the second check
        // alone could pass on the old size, before the live text has had its effect.
        QTRY_VERIFY(rig.window.mask().boundingRect().height() > recording.height());
        QTRY_COMPARE(rig.window.mask().boundingRect(),
                     rig.pill()->cardRect().translated(rig.pill()->mapTo(&rig.window, QPoint())));
        // The rounded corners are cut off too.
        QVERIFY(!rig.window.mask().contains(rig.window.mask().boundingRect().topLeft()));

        rig.overlay->hide();
        // In Qt an empty mask means that no mask is set, so the window is whole again and not cut
        // away to nothing.
        QVERIFY(rig.window.mask().isEmpty());

        compositor->running = true;
        rig.overlay->show();
        QVERIFY(rig.window.mask().isEmpty());
    }

    void theWarmupBannerTellsLoadingThenReadyForTwoSeconds()
    {
        Warmup warmup;
        QWidget page;
        setQuilTheme(&page, &_theme);
        page.resize(1120, 760);
        auto* banner = new WhisperWarmupOverlay(warmup.controller, &page);
        page.show();
        QCOMPARE(banner->message(), QString());

        warmup.loading.closed = true;
        runDetached(warmup.controller->warmup());
        QTRY_COMPARE(banner->message(), QStringLiteral("Model loading… Transcription unavailable."));
        // QRect::right() is left + width - 1, so one is added to get the true edge.
        QCOMPARE(banner->geometry().right() + 1, page.width() - WhisperWarmupOverlay::edgeGap);
        QCOMPARE(banner->geometry().top(), WhisperWarmupOverlay::edgeGap);
        QTest::qWait(60);
        page.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-warmup-loading.png"));
        warmup.loading.open();
        QTRY_COMPARE(banner->message(), QStringLiteral("Model ready."));
        // The banner runs on real time here. Two seconds of the ready message fit into 3000 ms,
        // while the macro's default of 5 seconds would let a much longer one pass.
        QTRY_COMPARE_WITH_TIMEOUT(banner->message(), QString(), 3000);

        // Suppressed (the window is the pill), a new warm-up shows nothing.
        banner->setSuppressed(true);
        warmup.loading.closed = true;
        runDetached(warmup.controller->warmup());
        QTRY_VERIFY(warmup.controller->isWarming());
        QCOMPARE(banner->message(), QString());
        banner->setSuppressed(false);
        // Checked without a wait: the banner must have followed the warm-up while suppressed, so
        // that lifting the suppression shows the message at once.
        QCOMPARE(banner->message(), QStringLiteral("Model loading… Transcription unavailable."));
        warmup.loading.open();
    }
};

QTEST_MAIN(TestRecordingOverlay)
#include "tst_recording_overlay.moc"
