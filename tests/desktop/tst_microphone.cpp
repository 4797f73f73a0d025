#include "core/foundation/app_exceptions.h"
#include "features/recording/audio_recording_service.h"
#include "features/recording/qt_audio_recorder.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

namespace {

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// The microphone through Qt Multimedia on the desktop session's sound server, whose default
// input is a virtual microphone.
class TestMicrophone : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC_SOURCE"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
    }

    void streamsSixteenKilohertzMonoPcm()
    {
        auto recorder = std::make_shared<QtAudioRecorder>();
        QVERIFY(awaitResult(AudioRecordingService(recorder).hasPermission()));
        qint64 bytes = 0;
        connect(recorder.get(), &AudioRecorder::chunk, this, [&](const QByteArray& pcm) { bytes += pcm.size(); });
        QElapsedTimer clock;
        clock.start();
        awaitResult(recorder->startStream(AudioStreamConfig{}));
        QTRY_VERIFY_WITH_TIMEOUT(bytes >= 32000, 10000);
        awaitResult(recorder->stop());
        // 16 kHz 16-bit mono is 32,000 bytes a second (the server delivers in large pieces).
        QVERIFY2(bytes <= 32000 * (clock.elapsed() / 1000.0 + 0.5), qPrintable(QString::number(bytes)));
        QCOMPARE(bytes % 2, 0);
    }

    // A microphone that stops delivering (its device went away or hangs) ends the stream with an
    // error instead of recording nothing for ever. (A device removed outright makes the sound
    // server move the recording to another input, which goes on delivering.)
    void aMicrophoneThatStopsDeliveringEndsTheStream()
    {
        auto recorder = std::make_shared<QtAudioRecorder>();
        QStringList errors;
        qint64 bytes = 0;
        connect(recorder.get(), &AudioRecorder::chunk, this, [&](const QByteArray& pcm) { bytes += pcm.size(); });
        connect(recorder.get(), &AudioRecorder::streamError, this, [&](const QString& e) { errors << e; });
        awaitResult(recorder->startStream(AudioStreamConfig{}));
        QTRY_VERIFY_WITH_TIMEOUT(bytes > 0, 10000);

        const QString source = qEnvironmentVariable("ONDRELIS_TEST_MIC_SOURCE");
        pactl({QStringLiteral("suspend-source"), source, QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        pactl({QStringLiteral("suspend-source"), source, QStringLiteral("0")});
        QVERIFY2(errors.first().contains(QStringLiteral("stopped delivering audio")), qPrintable(errors.first()));
        awaitResult(recorder->stop());
    }
};

QTEST_MAIN(TestMicrophone)
#include "tst_microphone.moc"
