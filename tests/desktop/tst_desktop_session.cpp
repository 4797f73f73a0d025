#include <QAudioDevice>
#include <QAudioSource>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <qt6keychain/keychain.h>

#include "core/services/keychain_secret_store.h"
#include "support/wait_for.h"

#include <cmath>

// The private desktop session keeps the promises other desktop tests rely on: a Secret
// Service that answers without a prompt, a virtual microphone that hears what is played into
// its sink, and a session bus that starts nothing the machine has installed.
class TestDesktopSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC_SOURCE"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
    }

    // A desktop portal, keyring prompter or notification daemon installed on the machine
    // could otherwise be started by the first call to its name and hold it for the tests after.
    void theBusStartsNoInstalledService()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
        QVERIFY(activatable.isValid());
        QCOMPARE(activatable.value(), QStringList{QStringLiteral("org.freedesktop.DBus")});
        const QDBusReply<void> started = bus->startService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QVERIFY(!started.isValid());
        QVERIFY(!bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void keyringStoresAndForgetsASecret()
    {
        const QString service = QStringLiteral("ondrelis-session-check");
        auto runJob = [](QKeychain::Job* job) {
            job->setAutoDelete(false);
            QSignalSpy finished(job, &QKeychain::Job::finished);
            job->start();
            return finished.wait(10000);
        };

        QKeychain::WritePasswordJob write(service);
        write.setKey(QStringLiteral("probe"));
        write.setTextData(QStringLiteral("value-1"));
        QVERIFY(runJob(&write));
        QCOMPARE(write.error(), QKeychain::NoError);

        QKeychain::ReadPasswordJob read(service);
        read.setKey(QStringLiteral("probe"));
        QVERIFY(runJob(&read));
        QCOMPARE(read.error(), QKeychain::NoError);
        QCOMPARE(read.textData(), QStringLiteral("value-1"));

        QKeychain::DeletePasswordJob remove(service);
        remove.setKey(QStringLiteral("probe"));
        QVERIFY(runJob(&remove));
        QCOMPARE(remove.error(), QKeychain::NoError);
    }

    void vaultKeyLivesInTheKeyring()
    {
        const QString service = QStringLiteral("ondrelis-test-%1").arg(QCoreApplication::applicationPid());
        KeychainSecretStore store(service, std::chrono::seconds(20));
        QCOMPARE(awaitResult(store.readVaultKey()), std::nullopt);
        const QByteArray key = QByteArray::fromHex("00ff10203040506070") + QByteArray(23, '\x7f');
        awaitResult(store.saveVaultKey(key));
        QCOMPARE(awaitResult(store.readVaultKey()), std::optional(key));

        QKeychain::DeletePasswordJob remove(service);
        remove.setAutoDelete(false);
        remove.setKey(QStringLiteral("api-key-vault"));
        QSignalSpy finished(&remove, &QKeychain::Job::finished);
        remove.start();
        QVERIFY(finished.wait(20000));
    }

    void virtualMicrophoneHearsThePlayedFile()
    {
        const QString sourceId = qEnvironmentVariable("ONDRELIS_TEST_MIC_SOURCE");
        QAudioDevice microphone;
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == sourceId.toUtf8())
                microphone = device;
        }
        QVERIFY2(!microphone.isNull(), "the virtual microphone is chosen by its id, not as the default");

        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        QVERIFY(microphone.isFormatSupported(format));

        QProcess feed;
        feed.start(QStringLiteral("paplay"),
                   {QStringLiteral("--latency-msec=20"),
                    QStringLiteral("--device=") + qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
                    QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav")});
        QVERIFY(feed.waitForStarted());
        QTest::qWait(2000); // the feed needs a moment before the source carries it

        QBuffer captured;
        captured.open(QIODevice::WriteOnly);
        QAudioSource source(microphone, format);
        source.start(&captured);
        QTest::qWait(1500);
        source.stop();
        feed.kill();
        feed.waitForFinished();

        const QByteArray pcm = captured.data();
        QVERIFY2(pcm.size() > 16000, qPrintable(QString::number(pcm.size())));
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        const qsizetype count = pcm.size() / 2;
        double sum = 0;
        for (qsizetype i = 0; i < count; ++i)
            sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / double(count));
        QVERIFY2(rms > 300, qPrintable(QStringLiteral("rms %1").arg(rms)));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktop_session.moc"
