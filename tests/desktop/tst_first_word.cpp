#include "core/backend/supabase_client.h"
#include "core/services/platform_paths.h"
#include "di/service_locator.h"
#include "fakes/dictation_fakes.h"
#include "fakes/store_fakes.h"
#include "features/dictation/dictation_controller.h"
#include "features/recording/audio_stream_segmenter.h"
#include "features/recording/qt_audio_recorder.h"
#include "features/transcription/whisper_speech_engine.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "support/engine_pace.h"
#include "support/real_model.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Synthesised speech as 16 kHz mono PCM16, from its first sound on.
QByteArray speak(const QString& words, const QString& folder)
{
    const QString raw = folder + QStringLiteral("/spoken.wav");
    const QString trimmed = folder + QStringLiteral("/trimmed.raw");
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, words}) != 0)
        return {};
    if (QProcess::execute(QStringLiteral("sox"),
                          {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                           QStringLiteral("signed-integer"), trimmed, QStringLiteral("silence"), QStringLiteral("1"),
                           QStringLiteral("0.01"), QStringLiteral("1%")})
        != 0)
        return {};
    QFile file(trimmed);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The first word of a dictation is never cut: a word that starts 100 ms after the press is in
// the text. The desktop session's virtual microphone is fed through a playback stream that is
// already open, so the word starts when the test says.
class TestFirstWord : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    ServiceRegistry _registry;
    std::unique_ptr<ServiceLocator> _locator;
    std::shared_ptr<FakeClipboard> _clipboard = std::make_shared<FakeClipboard>();
    QProcess _speaker;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC_SINK"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        if (!QFile::exists(real_model::path()))
            QSKIP(qPrintable(real_model::missingReason()));
        const QString models =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ondrelis/models");
        QVERIFY(QDir().mkpath(models));
        QFile::link(real_model::path(), models + QStringLiteral("/ggml-tiny.en.bin"));

        ServiceLocatorDependencies dependencies;
        dependencies.backend = makeShared<SupabaseClient>();
        dependencies.speechEngine = std::make_shared<WhisperSpeechEngine>();
        dependencies.paths = std::make_shared<FolderPlatformPaths>(_home.filePath(QStringLiteral("app")));
        dependencies.secrets = std::make_shared<MemorySecretStore>();
        dependencies.defaultWhisperModel = SpeechModel::named(QStringLiteral("tiny.en"));
        // No provider is reachable: the clean-up fails at once and the raw text is kept.
        dependencies.llmEndpoints.openAi = QUrl(QStringLiteral("http://127.0.0.1:9"));
        dependencies.clipboard = _clipboard;
        dependencies.platform = std::make_shared<FakePlatform>();
        dependencies.makeRecorder = [] { return makeShared<QtAudioRecorder>(); };
        _locator = std::make_unique<ServiceLocator>(_registry, std::move(dependencies));
        awaitResult(_locator->setupServiceLocator());
        const int warmupLimit = engine_pace::limitMs(120000); // measured before the warm-up shares the cores
        awaitResult(_registry.get<WhisperWarmupController>()->warmup(), warmupLimit);
        QVERIFY(_registry.get<WhisperWarmupController>()->isReady());

        // A playback stream into the virtual microphone, open before the press.
        _speaker.start(
            QStringLiteral("pacat"),
            {QStringLiteral("--playback"), QStringLiteral("--device=") + qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
             QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
             QStringLiteral("--latency-msec=20"), QStringLiteral("--client-name=ondrelis-test-speaker")});
        QVERIFY(_speaker.waitForStarted(5000));
        // The sound server's first recording after it started takes a while to deliver (its
        // streams settle their latencies); a user's sound server has long settled.
        auto recorder = std::make_shared<QtAudioRecorder>();
        qint64 bytes = 0;
        connect(recorder.get(), &AudioRecorder::chunk, this, [&](const QByteArray& pcm) { bytes += pcm.size(); });
        awaitResult(recorder->startStream(AudioStreamConfig{}));
        QTRY_VERIFY_WITH_TIMEOUT(bytes > 0, 10000);
        awaitResult(recorder->stop());
    }

    void cleanupTestCase()
    {
        _speaker.kill();
        _speaker.waitForFinished();
    }

    void aWordSpokenRightAfterThePressIsInTheText()
    {
        // A first word the small model reliably writes as a word (it wrote "Seven, eight, nine,
        // ten." as digits, and at times as "Item 10").
        const QByteArray words =
            speak(QStringLiteral("Morning everyone, the meeting moved to Thursday."), _home.path());
        QVERIFY(words.size() > 16000);
        QList<qint64> firstAudio;
        // How long after the press the word starts (ONDRELIS_FIRST_WORD_DELAY_MS to try others).
        const int delayMs = qEnvironmentVariableIsSet("ONDRELIS_FIRST_WORD_DELAY_MS")
                                ? qEnvironmentVariableIntValue("ONDRELIS_FIRST_WORD_DELAY_MS")
                                : 100;
        for (int run = 1; run <= 3; ++run) {
            const std::shared_ptr<DictationController> controller = _registry.get<DictationController>();
            QElapsedTimer sincePress;
            qint64 firstChunkAt = -1;
            QObject listener;
            connect(_registry.get<AudioStreamSegmenter>().get(), &AudioStreamSegmenter::pcmChunk, &listener,
                    [&](const QByteArray&) {
                        if (firstChunkAt < 0)
                            firstChunkAt = sincePress.elapsed();
                    });
            QStringList errors;
            connect(controller.get(), &DictationController::errorEvent, &listener,
                    [&](const QString& e) { errors << e; });

            sincePress.start();
            QTimer::singleShot(delayMs, this, [&] { _speaker.write(words); });
            auto starting = controller->toggleDictation();
            awaitResult(std::move(starting), engine_pace::limitMs(30000));
            QCOMPARE(controller->state(), DictationState::recording);
            QTest::qWait(delayMs + int(words.size() / 32) + 700);
            awaitResult(controller->toggleDictation(), engine_pace::limitMs(60000));
            QTRY_VERIFY_WITH_TIMEOUT(!controller->isBusy(), engine_pace::limitMs(30000));

            QVERIFY2(!_clipboard->copied.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
            const QString text = _clipboard->copied.last();
            qInfo("run %d: first audio %lld ms after the press; text \"%s\"", run, firstChunkAt, qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("morning"), Qt::CaseInsensitive), qPrintable(text));
            firstAudio << firstChunkAt;
            _clipboard->copied.clear();
        }
        std::sort(firstAudio.begin(), firstAudio.end());
        qInfo("first audio after the press: median %lld ms", firstAudio[firstAudio.size() / 2]);
    }
};

QTEST_MAIN(TestFirstWord)
#include "tst_first_word.moc"
