/*
 * Runs the speech engine on a real model and a known recording, and on model files damaged on
 * purpose. A live session goes from opening through played audio and polling to stop(), which
 * returns the final text, and then to close(). Tests of buffering, pass errors and deadlines work
 * on a recognition session directly, where the pass options can be set. Most engine tests share
 * one WhisperEngine, so one that changes an engine's settings builds its own. Damaged files are
 * made by patching bytes at offsets worked out from the real model.
 */
#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_engine.h"
#include "support/engine_pace.h"
#include "support/real_model.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sched.h>
#include <thread>

// The engine on the real tiny.en model (scripts/fetch-test-model.sh provides it).
class TestWhisperEngine : public QObject {
    Q_OBJECT
private:
    QString _model;
    QString _jfk;
    QByteArray _jfkPcm;
    // Holds the damaged model files until the run ends; the data rows carry only their paths.
    QTemporaryDir _scratch;
    std::unique_ptr<WhisperEngine> _engine;

    // Gives the error's text, or an empty string when the call succeeds. Exceptions of other types
    // pass through and fail the test, so an empty result does mean success.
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

    // Where the real model's parts start: the mel filters (after the magic and 11 header
    // values), the vocabulary and the first tensor.
    struct ModelLayout {
        QByteArray whole;
        // Four bytes of magic and eleven header values of four bytes each: 4 + 44 = 48.
        qint64 filtersAt = 48;
        qint64 vocabularyAt = 0;
        qint64 firstTensorAt = 0;
    };

    // Copies the bytes because these offsets need not be aligned for a qint32. There is no range
    // check: the caller keeps all four bytes inside the data.
    static qint32 intAt(const QByteArray& bytes, qint64 at)
    {
        qint32 value = 0;
        std::memcpy(&value, bytes.constData() + at, sizeof value);
        return value;
    }

    // Writes the values in the machine's byte order, the same way intAt reads them.
    static QByteArray ints(std::initializer_list<qint32> values)
    {
        QByteArray bytes;
        for (qint32 value : values)
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        return bytes;
    }

    // Walks the file up to its first tensor. A file that can't be opened leaves firstTensorAt at
    // 0, which the caller checks before it cuts anything.
    ModelLayout layoutOf(const QString& path) const
    {
        ModelLayout layout;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return layout;
        layout.whole = file.readAll();
        // The filters are two counts and then rows times columns floats. With 80 rows of 201
        // values that is 48 + 8 + 80 * 201 * 4 = 64376.
        layout.vocabularyAt = layout.filtersAt + 8 + qint64(intAt(layout.whole, 48)) * intAt(layout.whole, 52) * 4;
        qint64 at = layout.vocabularyAt + 4;
        // Each vocabulary entry is a four-byte length followed by that many bytes, so the end can
        // only be found by stepping through them all.
        for (qint32 i = 0, n = intAt(layout.whole, layout.vocabularyAt); i < n; ++i)
            at += 4 + intAt(layout.whole, at);
        layout.firstTensorAt = at;
        return layout;
    }

    // Mel filters of other sizes than the header says, with as many values as those sizes need.
    static QByteArray withFilters(const ModelLayout& model, qint32 mels, qint32 bins)
    {
        // The filter block is consistent in itself, 128 * 201 * 4 = 102912 zero bytes for 128
        // rows, and everything behind it moves along unchanged. A walk over the parts therefore
        // still fits, and only a comparison with the header shows the mismatch.
        return model.whole.left(model.filtersAt) + ints({mels, bins}) + QByteArray(qint64(mels) * bins * 4, '\0')
               + model.whole.mid(model.vocabularyAt);
    }

    // The first tensor with a shape whose byte count wraps 64 bits to zero, and no data.
    static QByteArray withWrappedShape(const ModelLayout& model)
    {
        // A tensor starts with its dimension count, name length and type, followed by the
        // dimensions, the name and the data.
        const qint64 at = model.firstTensorAt;
        const qint32 dims = intAt(model.whole, at);
        const qint32 nameLength = intAt(model.whole, at + 4);
        const qint32 type = intAt(model.whole, at + 8);
        qint64 elements = 1;
        for (qint32 d = 0; d < dims; ++d)
            elements *= intAt(model.whole, at + 12 + 4 * d);
        const qint64 nameAt = at + 12 + 4 * dims;
        // Type 0 takes four bytes for each element; the first tensor's type is otherwise taken as
        // two bytes wide. The result says how much data to cut out.
        const qint64 dataBytes = elements * (type == 0 ? 4 : 2);
        // The new shape has 2^30 * 2^16 * 2^16 = 2^62 elements of four bytes, so 2^64 bytes, which
        // is 0 in 64 bits. With the old data cut out, the next tensor follows directly, just where
        // a reader that trusts the wrapped size expects it.
        return model.whole.left(at) + ints({3, nameLength, 0, 1 << 30, 1 << 16, 1 << 16})
               + model.whole.mid(nameAt, nameLength) + model.whole.mid(nameAt + nameLength + dataBytes);
    }

    // Returns an empty path when the file can't be written in full. The test checks for that
    // first, so a full disk is not taken for a rejected model. The file is closed on return,
    // before the engine opens it.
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
        engine_pace::factor(); // measured before any session shares the cores with it
        _jfk = real_model::jfkWav();
        _jfkPcm = real_model::jfkPcm();
        QVERIFY(!_jfkPcm.isEmpty());
        _engine = std::make_unique<WhisperEngine>();
    }

    // At 16000 samples a second and two bytes each, 100 ms are 3200 bytes. The odd sizes end
    // chunks in the middle of a sample, so bytes have to be carried over; 257 bytes are about 8
    // ms.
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
        // Checked before stop(), because the final pass would produce text even if no pass had run
        // during playback.
        QTRY_VERIFY2_WITH_TIMEOUT(!_engine->poll(session).fullText.isEmpty(), "words appear while the audio plays",
                                  engine_pace::limitMs(10000));
        QVERIFY(_engine->poll(session).error.isEmpty());

        const QString finalText = _engine->stop(session);
        // Closing comes after stop() has returned the text. From then on the session number is
        // unknown, and polling it throws.
        _engine->close(session);
        QCOMPARE(LiveTranscript::comparable(finalText), real_model::jfkReference());
        QVERIFY_THROWS_EXCEPTION(TranscriptionException, _engine->poll(session));
    }

    void wholeFileTranscribesJfk()
    {
        const auto text = _engine->transcribeFile(_jfk, _model, QStringLiteral("en"), false);
        QVERIFY(text);
        QCOMPARE(LiveTranscript::comparable(*text), real_model::jfkReference());
        // A missing recording gives no value, whereas a missing model file throws.
        QCOMPARE(_engine->transcribeFile(_scratch.filePath(QStringLiteral("absent.wav")), _model, QStringLiteral("en"),
                                         false),
                 std::nullopt);
    }

    void unusableModelFilesFailCleanly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");

        QFile real(_model);
        QVERIFY(real.open(QIODevice::ReadOnly));
        // The first 4 MiB reach past the header, filters and vocabulary into the tensors, so the
        // truncated row fails at a tensor and not earlier.
        const QByteArray head = real.read(4 * 1024 * 1024);
        QTest::newRow("missing") << _scratch.filePath(QStringLiteral("ggml-none.bin"))
                                 << QStringLiteral("TranscriptionException: Model file not found: ");
        QTest::newRow("truncated") << damagedCopy(
            QStringLiteral("cut.bin"),
            head) << QStringLiteral("TranscriptionException: Failed to load model: the file is cut short in tensor");
        QTest::newRow("wrong magic")
            << damagedCopy(QStringLiteral("magic.bin"), QByteArray("GGUF") + head.mid(4))
            << QStringLiteral("TranscriptionException: Failed to load model: the file is not a whisper.cpp model");
        QTest::newRow("no tensors") << QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/for-tests-ggml-tiny.en.bin")
                                    << QStringLiteral(
                                           "TranscriptionException: Failed to load model: the file holds no tensors");
        QTest::newRow("empty")
            << damagedCopy(QStringLiteral("empty.bin"), QByteArray())
            << QStringLiteral("TranscriptionException: Failed to load model: the file is not a whisper.cpp model");
        // Keeps the magic and the first header value. The other ten values become 0x7f7f7f7f, or
        // 2139062143, and the file ends exactly where the header does.
        QByteArray absurd = head.left(8);
        absurd.append(QByteArray(40, '\x7f'));
        QTest::newRow("absurd header")
            << damagedCopy(QStringLiteral("absurd.bin"), absurd)
            << QStringLiteral("TranscriptionException: Failed to load model: the file's header holds impossible sizes");

        // Files that were built to pass a structural walk and then corrupt whisper's memory.
        const ModelLayout model = layoutOf(_model);
        // Stops here if the layout could not be read; the cuts below would otherwise be made at
        // offset 0.
        QVERIFY(model.firstTensorAt > 0);
        QTest::newRow("more mel filter rows than mel bands")
            << damagedCopy(QStringLiteral("mel-rows.bin"), withFilters(model, 128, 201))
            << QStringLiteral(
                   "TranscriptionException: Failed to load model: the file's mel filters do not match its header");
        QTest::newRow("other FFT size")
            << damagedCopy(QStringLiteral("fft.bin"), withFilters(model, 80, 256))
            << QStringLiteral(
                   "TranscriptionException: Failed to load model: the file's mel filters do not match its header");
        // The expected text ends at the opening quote, since the tensor's name follows and the
        // test compares only the start.
        QTest::newRow("shape whose size wraps")
            << damagedCopy(QStringLiteral("wrapped.bin"), withWrappedShape(model))
            << QStringLiteral("TranscriptionException: Failed to load model: tensor \"");
        // The patched value is the seventh in the header, at offset 4 + 4 * 6 = 28. The size of
        // the file does not change.
        QByteArray wrongState = model.whole;
        std::memcpy(wrongState.data() + 4 + 4 * 6, ints({512}).constData(), 4); // text state != audio state
        QTest::newRow("text and audio states differ")
            << damagedCopy(QStringLiteral("state.bin"), wrongState)
            << QStringLiteral("TranscriptionException: Failed to load model: the file's header holds impossible sizes");
        // Files that pass a structural walk and then abort the engine or make it crawl.
        QTest::newRow("no vocabulary")
            << damagedCopy(QStringLiteral("no-vocabulary.bin"),
                           model.whole.left(model.vocabularyAt) + ints({0}) + model.whole.mid(model.firstTensorAt))
            << QStringLiteral("TranscriptionException: Failed to load model: the file's vocabulary is damaged");
        // The patched value is number 100, counted from 0, behind the two filter counts: 48 + 8 +
        // 400 = 456. The sizes still agree with the header, so the values themselves have to be
        // examined.
        QByteArray nanFilter = model.whole;
        const float notANumber = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(nanFilter.data() + model.filtersAt + 8 + 4 * 100, &notANumber, 4);
        QTest::newRow("a mel filter that is not a number")
            << damagedCopy(QStringLiteral("nan-filter.bin"), nanFilter)
            << QStringLiteral(
                   "TranscriptionException: Failed to load model: the file's mel filters are not finite numbers");
        QByteArray infiniteFilter = model.whole;
        const float infinite = std::numeric_limits<float>::infinity();
        std::memcpy(infiniteFilter.data() + model.filtersAt + 8, &infinite, 4);
        QTest::newRow("an infinite mel filter")
            << damagedCopy(QStringLiteral("inf-filter.bin"), infiniteFilter)
            << QStringLiteral(
                   "TranscriptionException: Failed to load model: the file's mel filters are not finite numbers");
        // 384 divides by 128 without a remainder, so a check for divisibility alone would let this
        // header pass.
        QByteArray manyHeads = model.whole;
        std::memcpy(manyHeads.data() + 4 + 4 * 3, ints({128}).constData(), 4); // audio heads: 384 / 128 = 3 wide
        QTest::newRow("128 audio heads")
            << damagedCopy(QStringLiteral("heads.bin"), manyHeads)
            << QStringLiteral("TranscriptionException: Failed to load model: the file's header holds impossible sizes");
        // The vocabulary size is the first header value, right behind the magic.
        QByteArray otherVocabulary = model.whole;
        std::memcpy(otherVocabulary.data() + 4, ints({1000}).constData(), 4);
        QTest::newRow("unknown vocabulary size")
            << damagedCopy(QStringLiteral("vocabulary.bin"), otherVocabulary)
            << QStringLiteral("TranscriptionException: Failed to load model: the file's header holds impossible sizes");
        // The type follows the dimension count and the name length, hence the offset of 8. Because
        // the new type has the same size, all later tensors stay where a reader expects them.
        QByteArray retyped = model.whole;
        std::memcpy(retyped.data() + model.firstTensorAt + 8, ints({30}).constData(), 4); // BF16: same size as F16
        QTest::newRow("tensor of another type")
            << damagedCopy(QStringLiteral("type.bin"), retyped)
            << QStringLiteral("TranscriptionException: Failed to load model: tensor ");
    }

    void unusableModelFilesFailCleanly()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QVERIFY(!path.isEmpty());
        QVERIFY2(failure([&] { _engine->openLiveSession(path, QStringLiteral("en"), false); }).startsWith(message),
                 qPrintable(failure([&] { _engine->openLiveSession(path, QStringLiteral("en"), false); })));
        // Live sessions and whole-file transcription have to refuse the file with the same
        // message.
        QVERIFY(failure([&] { _engine->transcribeFile(_jfk, path, QStringLiteral("en"), false); }).startsWith(message));
        // The good model is still served afterwards.
        const int session = _engine->openLiveSession(_model, QStringLiteral("en"), false);
        // Opening the good model without an error is the whole check; no audio is played.
        _engine->close(session);
    }

    void oddBytesAreCarriedIntoTheNextChunk()
    {
        LiveRecognitionOptions options;
        options.minNewAudioMs = 1000000; // no passes: only the buffer is looked at
        // The cache is a temporary that is gone after this line, so the returned handle alone
        // keeps the model for the session.
        auto model = WhisperModelCache().acquire(_model);
        LiveRecognitionSession session(model, options);
        // One byte makes no sample. The next two bring the total to three, one sample with a byte
        // left over, and the fourth byte completes the second sample.
        session.push("\x01", 1);
        QCOMPARE(session.windowSamples(), 0);
        session.push("\x02\x03", 2);
        QCOMPARE(session.windowSamples(), 1);
        session.push("\x04", 1);
        QCOMPARE(session.windowSamples(), 2);
        // An empty chunk changes nothing, neither the samples nor a carried byte.
        session.push("", 0);
        QCOMPARE(session.windowSamples(), 2);
    }

    // Whatever a pass throws on the worker ends the session with that error, and the process
    // goes on: the next session works.
    void aPassThatThrowsEndsItsSessionWithAnError()
    {
        LiveRecognitionOptions options;
        options.minPassIntervalMs = 0;
        // Throws a standard exception rather than one of the application's own, as a library
        // inside a pass might.
        options.beforePass = [] { throw std::out_of_range("vocabulary entry 50257"); };
        auto model = WhisperModelCache().acquire(_model);
        {
            // The inner scope ends the failed session before the next one starts on the same
            // model.
            LiveRecognitionSession session(model, options);
            session.push(_jfkPcm.constData(), size_t(_jfkPcm.size()));
            QTRY_VERIFY_WITH_TIMEOUT(!session.poll().error.isEmpty(), engine_pace::limitMs(10000));
            const QString expected =
                QStringLiteral("Live recognition failed: std::out_of_range: vocabulary entry 50257");
            QCOMPARE(session.poll().error, expected);
            // stop() throws the error that poll() reported, instead of returning an empty text as
            // if nothing had been said.
            QCOMPARE(failure([&] { session.stop(); }), TranscriptionException(expected).toString());
        }
        // The default options leave out the throwing hook. The model handle is the same one, so
        // this also shows that the failed session did not spoil it.
        LiveRecognitionSession next(model, {});
        next.push(_jfkPcm.constData(), size_t(_jfkPcm.size()));
        QCOMPARE(LiveTranscript::comparable(next.stop()), real_model::jfkReference());
    }

    // Every pass ends at its deadline: a pass of the worker ends the session with an error, the
    // stop's final pass and a whole-file transcription fail with it. (A budget of nothing runs
    // out at whisper's first step on any machine.)
    void everyPassEndsAtItsDeadline()
    {
        const PassBudget none{0, 0};
        auto model = WhisperModelCache().acquire(_model);
        const QString ranTooLong = QStringLiteral("Recognition ran longer than 0 s and was stopped");

        LiveRecognitionOptions options;
        options.minPassIntervalMs = 0;
        options.passBudget = none;
        {
            LiveRecognitionSession session(model, options);
            session.push(_jfkPcm.constData(), size_t(_jfkPcm.size()));
            // The deadline passes on the worker thread, so the error appears some time after the
            // push and has to be waited for.
            QTRY_VERIFY_WITH_TIMEOUT(!session.poll().error.isEmpty(), engine_pace::limitMs(10000));
            QCOMPARE(session.poll().error, ranTooLong);
            QCOMPARE(failure([&] { session.stop(); }), TranscriptionException(ranTooLong).toString());
        }
        {
            // The recording is far shorter than 1000 s, so the worker never has enough new audio
            // for a pass, and the error can only come from the final one.
            options.minNewAudioMs = 1000000; // no passes on the worker: only the stop's
            LiveRecognitionSession session(model, options);
            session.push(_jfkPcm.constData(), size_t(_jfkPcm.size()));
            QCOMPARE(failure([&] { session.stop(); }), TranscriptionException(ranTooLong).toString());
        }
        // Uses its own engine, because an empty budget on the shared one would break the tests
        // that follow.
        WhisperEngine engine;
        engine.setPassBudget(none);
        QCOMPARE(
            failure([&] { engine.transcribeFile(_jfk, _model, QStringLiteral("en"), false); }),
            TranscriptionException(QStringLiteral("Transcription ran longer than 0 s and was stopped")).toString());

        // The budget follows the audio's length and the model's size.
        const PassBudget budget;
        const qint64 tiny = 75LL * 1024 * 1024;
        // The limits fit 30000 plus 20000 for each unit of audio length: 50000 for 1 and 230000
        // for 10. A model four times as large gets four times the limit, 200000, while one of 1000
        // bytes still gets the full 50000.
        QCOMPARE(budget.limitFor(1, tiny).count(), 50000);
        QCOMPARE(budget.limitFor(10, tiny).count(), 230000);
        QCOMPARE(budget.limitFor(1, 4 * tiny).count(), 200000);
        QCOMPARE(budget.limitFor(1, 1000).count(), 50000);
    }

    // Audio without speech gives no text and costs no decoding, once the voice-activity model
    // is there: whisper alone writes words for all three.
    void nothingFromSilenceOrNoise_data()
    {
        QTest::addColumn<QByteArray>("pcm");
        constexpr int kSamples = 16000 * 10;
        std::vector<float> silence(kSamples, 0.0f), pink(kSamples), breathing(kSamples);
        // A fixed seed makes the noise repeatable, so a failure can be reproduced.
        std::mt19937 random(20261217);
        std::normal_distribution<float> white(0.0f, 1.0f);
        // Pink noise (Paul Kellet's filter) at -40 dBFS; brown noise swelling in and out about
        // every three seconds, like breathing, peaking at -30 dBFS.
        float b0 = 0, b1 = 0, b2 = 0, brown = 0;
        for (int i = 0; i < kSamples; ++i) {
            const float w = white(random);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            pink[size_t(i)] = b0 + b1 + b2 + w * 0.1848f;
            // The factor below 1 lets old values fade, so the sum does not drift away without
            // bound.
            brown = 0.995f * brown + 0.05f * w;
            // Runs from 0 at the first sample up to 1 and back; at 0.33 Hz one round takes about
            // three seconds.
            const float swell = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * 0.33f * float(i) / 16000.0f);
            breathing[size_t(i)] = brown * swell;
        }
        // Scales to a loudness if rms is above 0, and otherwise to a peak. -40 dBFS is 10^(-40/20)
        // = 0.01, and -30 dBFS is about 0.0316. The samples must not all be zero, as the gain
        // divides by their level; the silent row is therefore written as zero bytes directly.
        const auto scaled = [](std::vector<float> samples, float rms, float peak) {
            double sum = 0;
            float top = 0;
            for (float s : samples) {
                sum += double(s) * s;
                top = std::max(top, std::abs(s));
            }
            const float gain = rms > 0 ? rms / float(std::sqrt(sum / double(samples.size()))) : peak / top;
            QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
            auto* out = reinterpret_cast<qint16*>(pcm.data());
            // Clamped before the cast, because converting a float outside the range of qint16 is
            // undefined.
            for (size_t i = 0; i < samples.size(); ++i)
                out[i] = qint16(std::clamp(samples[i] * gain * 32767.0f, -32768.0f, 32767.0f));
            return pcm;
        };
        QTest::newRow("10 s of silence") << QByteArray(kSamples * 2, '\0');
        QTest::newRow("pink noise at -40 dBFS") << scaled(pink, 0.01f, 0);
        QTest::newRow("breathing-like noise") << scaled(breathing, 0, 0.0316f);
    }

    void nothingFromSilenceOrNoise()
    {
        QFETCH(QByteArray, pcm);
        if (!QFile::exists(real_model::voiceActivityModel()))
            QSKIP("the voice-activity model is missing from the shared fixtures");
        // A separate engine, so the shared one keeps running without the voice-activity model.
        WhisperEngine engine;
        engine.setVoiceActivityModel(real_model::voiceActivityModel());
        const int session = engine.openLiveSession(_model, QStringLiteral("en"), false);
        real_model::playInto(engine, session, pcm, 3200);
        // Both the text shown during playback and the final text have to be empty, as they are
        // produced at different times.
        QCOMPARE(engine.poll(session).fullText, QString());
        QCOMPARE(engine.stop(session), QString());
        engine.close(session);

        // Speech still comes through.
        const int speech = engine.openLiveSession(_model, QStringLiteral("en"), false);
        real_model::playInto(engine, speech, _jfkPcm, 3200);
        QCOMPARE(LiveTranscript::comparable(engine.stop(speech)), real_model::jfkReference());
        engine.close(speech);
    }

    // Other work on every core slows the passes down; no word is lost for it.
    void underLoadNoWordIsLost()
    {
        std::atomic<bool> done{false};
        std::vector<std::thread> busy;
        for (int i = 0; i < 2; ++i) {
            busy.emplace_back([&done] {
                // Volatile keeps the compiler from removing a loop whose result nobody uses.
                volatile std::uint64_t spin = 0;
                while (!done.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
        const int session = _engine->openLiveSession(_model, QStringLiteral("en"), false);
        real_model::playInto(*_engine, session, _jfkPcm, 3200);
        const QString finalText = _engine->stop(session);
        _engine->close(session);
        // The threads are stopped and joined before the comparison. A failing QCOMPARE returns at
        // once, and destroying a thread that is still joinable would end the whole process.
        done = true;
        for (std::thread& thread : busy)
            thread.join();
        QCOMPARE(LiveTranscript::comparable(finalText), real_model::jfkReference());
    }

    // Capped at 6 and at the cores the process may run on (taskset, a container's CPU set).
    void threadCountIsCapped()
    {
        cpu_set_t all;
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        QCOMPARE(WhisperEngine::threadCount(), std::min(6, CPU_COUNT(&all)));

        // Looks for the lowest core this process may use, as core 0 need not be among them. The
        // loop ends because a running process has at least one.
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
        // The count is taken while confined but compared only after the old set is back, so a
        // failed comparison does not leave the thread on a single core.
        const int confined = WhisperEngine::threadCount();
        QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
        QCOMPARE(confined, 1);
    }
};

QTEST_GUILESS_MAIN(TestWhisperEngine)
#include "tst_whisper_engine.moc"
