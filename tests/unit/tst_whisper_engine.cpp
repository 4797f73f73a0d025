#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_engine.h"
#include "support/real_model.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

// The engine on the real tiny.en model (scripts/fetch-test-model.sh provides it).
class TestWhisperEngine : public QObject {
    Q_OBJECT
private:
    QString _model;
    QString _jfk;
    QByteArray _jfkPcm;
    QTemporaryDir _scratch;
    std::unique_ptr<WhisperEngine> _engine;

    template <typename Call>
    static QString failure(Call call)
    {
        try {
            call();
        } catch (const AppException& error) {
            return error.toString();
        }
        return QString();
    }

    QString damagedCopy(const QString& name, const QByteArray& bytes)
    {
        const QString path = _scratch.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        _model = real_model::path();
        if (!QFile::exists(_model))
            QSKIP(qPrintable(real_model::missingReason()));
        _jfk = real_model::jfkWav();
        _jfkPcm = real_model::jfkPcm();
        QVERIFY(!_jfkPcm.isEmpty());
        _engine = std::make_unique<WhisperEngine>();
    }

    void liveSessionTranscribesJfk_data()
    {
        QTest::addColumn<int>("chunkBytes");
        QTest::newRow("odd chunks of about 100 ms") << 3201;
        QTest::newRow("tiny odd chunks") << 257;
    }

    void liveSessionTranscribesJfk()
    {
        QFETCH(int, chunkBytes);
        const int session = _engine->openLiveSession(_model, QStringLiteral("en"), false);
        real_model::playInto(*_engine, session, _jfkPcm, chunkBytes);
        QTRY_VERIFY2_WITH_TIMEOUT(!_engine->poll(session).fullText.isEmpty(), "words appear while the audio plays", 10000);
        QVERIFY(_engine->poll(session).error.isEmpty());

        const QString finalText = _engine->stop(session);
        _engine->close(session);
        QCOMPARE(LiveTranscript::comparable(finalText), real_model::jfkReference());
        QVERIFY_THROWS_EXCEPTION(TranscriptionException, _engine->poll(session));
    }

    void wholeFileTranscribesJfk()
    {
        const auto text = _engine->transcribeFile(_jfk, _model, QStringLiteral("en"), false);
        QVERIFY(text);
        QCOMPARE(LiveTranscript::comparable(*text), real_model::jfkReference());
        QCOMPARE(_engine->transcribeFile(_scratch.filePath(QStringLiteral("absent.wav")), _model, QStringLiteral("en"), false),
                 std::nullopt);
    }

    void unusableModelFilesFailCleanly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");

        QFile real(_model);
        QVERIFY(real.open(QIODevice::ReadOnly));
        const QByteArray head = real.read(4 * 1024 * 1024);
        QTest::newRow("missing") << _scratch.filePath(QStringLiteral("ggml-none.bin"))
                                 << QStringLiteral("TranscriptionException: Model file not found: ");
        QTest::newRow("truncated") << damagedCopy(QStringLiteral("cut.bin"), head)
                                   << QStringLiteral("TranscriptionException: Failed to load model: the file is cut short in tensor");
        QTest::newRow("wrong magic") << damagedCopy(QStringLiteral("magic.bin"), QByteArray("GGUF") + head.mid(4))
                                     << QStringLiteral("TranscriptionException: Failed to load model: the file is not a whisper.cpp model");
        QTest::newRow("no tensors") << QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/for-tests-ggml-tiny.en.bin")
                                    << QStringLiteral("TranscriptionException: Failed to load model: the file holds no tensors");
        QTest::newRow("empty") << damagedCopy(QStringLiteral("empty.bin"), QByteArray())
                               << QStringLiteral("TranscriptionException: Failed to load model: the file is not a whisper.cpp model");
        QByteArray absurd = head.left(8);
        absurd.append(QByteArray(40, '\x7f'));
        QTest::newRow("absurd header") << damagedCopy(QStringLiteral("absurd.bin"), absurd)
                                       << QStringLiteral("TranscriptionException: Failed to load model: the file's header holds impossible sizes");
    }

    void unusableModelFilesFailCleanly()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QVERIFY(!path.isEmpty());
        QVERIFY2(failure([&] { _engine->openLiveSession(path, QStringLiteral("en"), false); }).startsWith(message),
                 qPrintable(failure([&] { _engine->openLiveSession(path, QStringLiteral("en"), false); })));
        QVERIFY(failure([&] { _engine->transcribeFile(_jfk, path, QStringLiteral("en"), false); }).startsWith(message));
        // The good model is still served afterwards.
        const int session = _engine->openLiveSession(_model, QStringLiteral("en"), false);
        _engine->close(session);
    }

    void oddBytesAreCarriedIntoTheNextChunk()
    {
        LiveRecognitionOptions options;
        options.minNewAudioMs = 1000000;  // no passes: only the buffer is looked at
        auto model = WhisperModelCache().acquire(_model);
        LiveRecognitionSession session(model, options);
        session.push("\x01", 1);
        QCOMPARE(session.windowSamples(), 0);
        session.push("\x02\x03", 2);
        QCOMPARE(session.windowSamples(), 1);
        session.push("\x04", 1);
        QCOMPARE(session.windowSamples(), 2);
        session.push("", 0);
        QCOMPARE(session.windowSamples(), 2);
    }

    void threadCountIsCapped()
    {
        QCOMPARE(WhisperEngine::threadCount(), std::min(6, std::max(1, int(std::thread::hardware_concurrency()))));
    }
};

QTEST_GUILESS_MAIN(TestWhisperEngine)
#include "tst_whisper_engine.moc"
