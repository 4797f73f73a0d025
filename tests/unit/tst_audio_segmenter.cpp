/*
 * Tests the path of microphone audio from a fake recorder through the segmenter to its listeners,
 * and separately the conversion of device formats to 16 kHz mono 16-bit samples. The fake delivers
 * chunks and errors on demand, so results are compared right after sending. Start and stop are
 * checked as a pair: a failed start or a broken stream must leave the segmenter inactive and ready
 * to start again. The helpers at the top turn sample values into bytes and back.
 */
#include "core/foundation/dev_log.h"
#include "fakes/dictation_fakes.h"
#include "features/recording/audio_recording_service.h"
#include "features/recording/audio_stream_segmenter_impl.h"
#include "features/recording/pcm_converter.h"
#include "support/wait_for.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// The bytes are written as little-endian whatever the machine's own order is, because that is the
// order of the stream.
QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray bytes;
    for (qint16 value : values) {
        char le[2];
        qToLittleEndian<qint16>(value, le);
        bytes.append(le, 2);
    }
    return bytes;
}

QByteArray repeated(qint16 value, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += samples({value});
    return bytes;
}

QList<qint16> decoded(const QByteArray& bytes)
{
    QList<qint16> values;
    // The condition i + 1 < size leaves out an odd last byte instead of reading past the end.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        values.append(qFromLittleEndian<qint16>(bytes.constData() + i));
    return values;
}

} // namespace

class TestAudioSegmenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void levelPerChunk_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<double>("level");
        QTest::newRow("empty") << QByteArray() << 0.0;
        // A single byte is not a whole sample, so the level is 0, as for an empty chunk.
        QTest::newRow("one byte") << QByteArray(1, '\x7f') << 0.0;
        QTest::newRow("silence") << repeated(0, 160) << 0.0;
        // -32768 has no positive counterpart in 16 bits, so its magnitude must be taken in a wider
        // type to reach 32768 / 32768 = 1.0.
        QTest::newRow("full scale") << repeated(-32768, 160) << 1.0;
        // 16384 / 32768 = 0.5. The seventh byte belongs to no sample and must not change the
        // level.
        QTest::newRow("half scale, odd trailing byte") << repeated(16384, 3) + QByteArray(1, '\x01') << 0.5;
        QTest::newRow("alternating") << samples({3276, -3276, 3276, -3276}) << 3276.0 / 32768.0;
    }

    void levelPerChunk()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(double, level);

        auto recorder = std::make_shared<FakeRecorder>();
        AudioStreamSegmenterImpl segmenter(recorder);
        QList<QByteArray> chunks;
        QList<double> levels;
        connect(&segmenter, &AudioStreamSegmenter::pcmChunk, this, [&](const QByteArray& c) { chunks << c; });
        connect(&segmenter, &AudioStreamSegmenter::amplitude, this, [&](double l) { levels << l; });
        awaitResult(segmenter.start());
        recorder->send(chunk);

        // The chunk goes out unchanged even when it is empty or has an odd length, and one level
        // comes with it.
        QCOMPARE(chunks, QList<QByteArray>{chunk});
        QCOMPARE(chunks.first().constData(), chunk.constData()); // republished, not copied
        QCOMPARE(levels.size(), 1);
        // A fixed tolerance also works for the rows that expect 0, where a relative comparison
        // would allow no deviation.
        QVERIFY(std::abs(levels.first() - level) < 1e-9);
    }

    void streamsAndStates()
    {
        auto recorder = std::make_shared<FakeRecorder>();
        AudioStreamSegmenterImpl segmenter(recorder);

        // Stop before start, and twice, does nothing.
        awaitResult(segmenter.stop());
        QCOMPARE(recorder->stops, 0);

        awaitResult(segmenter.start());
        QCOMPARE(recorder->lastConfig.sampleRate, 16000);
        QCOMPARE(recorder->lastConfig.channels, 1);
        QCOMPARE(recorder->lastConfig.bitRate, 128000);
        QVERIFY(!recorder->lastConfig.autoGain && !recorder->lastConfig.echoCancel
                && !recorder->lastConfig.noiseSuppress);
        // The refused second start must not disturb the running stream, so isActive is checked
        // again after it.
        QCOMPARE(failureOf(segmenter.start()), QStringLiteral("Bad state: AudioStreamSegmenter is already active"));
        QVERIFY(segmenter.isActive());

        // Chunks nobody listens to are dropped; without a level listener no level is made.
        QList<QByteArray> chunks;
        auto connection =
            connect(&segmenter, &AudioStreamSegmenter::pcmChunk, this, [&](const QByteArray& c) { chunks << c; });
        recorder->send(repeated(100, 10));
        QCOMPARE(chunks.size(), 1);
        disconnect(connection);

        awaitResult(segmenter.stop());
        awaitResult(segmenter.stop());
        QCOMPARE(recorder->stops, 1);
        QVERIFY(!segmenter.isActive());
        recorder->send(repeated(100, 10));
        QCOMPARE(chunks.size(), 1);
    }

    void failedStartLeavesItInactive()
    {
        auto recorder = std::make_shared<FakeRecorder>();
        recorder->startError = [] { throw AudioRecorderException(QStringLiteral("No microphone found.")); };
        AudioStreamSegmenterImpl segmenter(recorder);
        QCOMPARE(failureOf(segmenter.start()), QStringLiteral("AudioRecorderException: No microphone found."));
        QVERIFY(!segmenter.isActive());

        // An empty function takes the failure away, so the same segmenter can show that the failed
        // start left nothing behind that blocks the next.
        recorder->startError = {};
        awaitResult(segmenter.start());
        QVERIFY(segmenter.isActive());
    }

    // A stream that ends with an error is over: the error is logged and forwarded, the
    // recorder is released, and the next start opens the microphone again.
    void aStreamErrorEndsTheStreamAndTheNextStartWorks()
    {
        auto recorder = std::make_shared<FakeRecorder>();
        AudioStreamSegmenterImpl segmenter(recorder);
        QStringList logged;
        QStringList forwarded;
        QList<QByteArray> chunks;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        connect(&segmenter, &AudioStreamSegmenter::pcmStreamError, this, [&](const QString& e) { forwarded << e; });
        connect(&segmenter, &AudioStreamSegmenter::pcmChunk, this, [&](const QByteArray& c) { chunks << c; });

        awaitResult(segmenter.start());
        recorder->fail(QStringLiteral("The microphone \"USB\" was disconnected"));
        // The sink is removed before the comparisons, because a failed one returns from the test
        // at once and logged would be gone.
        devlog::setSinkForTesting({});

        QCOMPARE(forwarded, QStringList{QStringLiteral("The microphone \"USB\" was disconnected")});
        // value(0) gives an empty string when nothing was logged, so the check fails without an
        // index error. Just the beginning is compared, since more text may follow the line break.
        QVERIFY(
            logged.value(0).startsWith(QStringLiteral("PCM stream error: The microphone \"USB\" was disconnected\n")));
        QVERIFY(!segmenter.isActive());
        // The test has not called stop, so this one stop came from the segmenter's handling of the
        // error.
        QCOMPARE(recorder->stops, 1);
        // A late chunk from the recorder after the error must not reach the listeners.
        recorder->send(repeated(100, 10));
        QVERIFY(chunks.isEmpty());

        awaitResult(segmenter.start());
        QVERIFY(segmenter.isActive());
        QCOMPARE(recorder->starts, 2);
        recorder->send(repeated(100, 10));
        QCOMPARE(chunks.size(), 1);
    }

    void stopFailuresAreLoggedAndSwallowed()
    {
        auto recorder = std::make_shared<FakeRecorder>();
        AudioStreamSegmenterImpl segmenter(recorder);
        QStringList logged;
        devlog::setSinkForTesting([&](const QString& line) { logged << line; });
        awaitResult(segmenter.start());
        // The failure is set after the start, so it affects the stop alone. awaitResult would pass
        // an exception on, so getting beyond the stop shows that it was swallowed.
        recorder->stopError = [] { throw AudioRecorderException(QStringLiteral("device busy")); };
        awaitResult(segmenter.stop());
        devlog::setSinkForTesting({});
        QCOMPARE(logged, QStringList{QStringLiteral("Recorder stop error: AudioRecorderException: device busy")});
        QVERIFY(!segmenter.isActive());
    }

    // What the device still holds at the stop press is the end of the last word: it reaches
    // the listeners before the stream closes.
    void audioHeldAtStopIsPublished()
    {
        auto recorder = std::make_shared<FakeRecorder>();
        AudioStreamSegmenterImpl segmenter(recorder);
        QList<QByteArray> chunks;
        connect(&segmenter, &AudioStreamSegmenter::pcmChunk, this, [&](const QByteArray& c) { chunks << c; });
        awaitResult(segmenter.start());
        recorder->send(repeated(100, 10));
        // The fake hands out these samples while it is being stopped. The segmenter must therefore
        // keep forwarding until the recorder's stop is done, and in the order the audio came.
        recorder->heldAtStop = repeated(200, 10);
        awaitResult(segmenter.stop());
        QCOMPARE(chunks, (QList<QByteArray>{repeated(100, 10), repeated(200, 10)}));
    }

    void permissionIsTheRecordersAnswer()
    {
        auto recorder = std::make_shared<FakeRecorder>();
        AudioRecordingService service(recorder);
        QVERIFY(awaitResult(service.hasPermission()));
        // The same service object is asked again, so the changed answer shows that the first one
        // was not remembered.
        recorder->permission = false;
        QVERIFY(!awaitResult(service.hasPermission()));
    }

    // Devices that cannot deliver 16 kHz mono PCM16 are converted to it.
    void conversionToTheStreamFormat()
    {
        QAudioFormat native;
        native.setSampleRate(16000);
        native.setChannelCount(1);
        native.setSampleFormat(QAudioFormat::Int16);
        PcmConverter same(native);
        QVERIFY(same.isPassThrough());
        const QByteArray pcm = samples({1, 2, 3});
        // Equal pointers prove that matching audio is passed on without a copy.
        QCOMPARE(same.convert(pcm).constData(), pcm.constData());

        // 48 kHz stereo float: channels averaged, every third frame kept, across chunk seams
        // (one chunk ends inside a frame).
        QAudioFormat stereo;
        stereo.setSampleRate(48000);
        stereo.setChannelCount(2);
        stereo.setSampleFormat(QAudioFormat::Float);
        PcmConverter converter(stereo);
        QByteArray input;
        // Frame n averages to n / 16 + 0.125. Frames 0, 3, 6 and 9 are kept: 0.125, 0.3125, 0.5
        // and 0.6875 times 32768 give 4096, 10240, 16384 and 22528. These fractions are exact in
        // binary, so the results can be compared exactly.
        for (int frame = 0; frame < 12; ++frame) {
            const float left = float(frame) / 16.0f;
            const float right = float(frame) / 16.0f + 0.25f;
            input.append(reinterpret_cast<const char*>(&left), 4);
            input.append(reinterpret_cast<const char*>(&right), 4);
        }
        // A frame takes 8 bytes, so 37 bytes are four whole frames and 5 bytes of the fifth. The
        // converter has to keep those 5 bytes, and its place in the count of three, until the next
        // call.
        QByteArray output = converter.convert(input.left(37));
        output += converter.convert(input.mid(37));
        QCOMPARE(decoded(output), (QList<qint16>{4096, 10240, 16384, 22528}));

        // 8 kHz unsigned 8-bit: every sample appears twice, with the midpoint between.
        QAudioFormat low;
        low.setSampleRate(8000);
        low.setChannelCount(1);
        low.setSampleFormat(QAudioFormat::UInt8);
        PcmConverter upsampler(low);
        // The midpoint of unsigned 8-bit audio is 128, so 0x80 becomes 0 and 0xc0 becomes (192 -
        // 128) / 128 * 32768 = 16384, with 8192 between them. The last sample has no successor
        // yet, so two samples give three values.
        QCOMPARE(decoded(upsampler.convert(QByteArray("\x80\xc0", 2))), (QList<qint16>{0, 8192, 16384}));
    }
};

QTEST_GUILESS_MAIN(TestAudioSegmenter)
#include "tst_audio_segmenter.moc"
