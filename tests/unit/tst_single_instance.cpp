#include "core/platform/single_instance.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The running app's socket takes only what a later start of the app says, in bounded amounts.
class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir _folder;

    // Writes to a fresh connection and waits until the app has read it; true when the app is
    // still connected afterwards.
    bool sendRaw(const QString& socketPath, const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        for (int i = 0; i < 30 && socket.state() == QLocalSocket::ConnectedState; ++i)
            QTest::qWait(10);
        return socket.state() == QLocalSocket::ConnectedState;
    }

private Q_SLOTS:
    void messages_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<bool>("keptOpen");

        const QByteArray link = "quillora://auth-callback?code=abc&state=def";
        QTest::newRow("show the window") << QByteArray("activate\n") << QStringList{"activate"} << true;
        QTest::newRow("sign-in link") << link + '\n' << QStringList{QString::fromLatin1(link)} << true;
        QTest::newRow("several at once") << "activate\n" + link + '\n'
                                         << QStringList{"activate", QString::fromLatin1(link)} << true;
        QTest::newRow("another scheme") << QByteArray("https://example.com/\n") << QStringList() << false;
        QTest::newRow("another link of the app")
            << QByteArray("quillora://settings?ollama=http://x\n") << QStringList() << false;
        QTest::newRow("a command") << QByteArray("quit\n") << QStringList() << false;
        QTest::newRow("link with a space")
            << QByteArray("quillora://auth-callback?code=a b\n") << QStringList() << false;
        QTest::newRow("line past 8 KB") << "quillora://auth-callback?code=" + QByteArray(9000, 'a') + '\n'
                                        << QStringList() << false;
        QTest::newRow("endless line without a newline") << QByteArray(64 * 1024, 'a') << QStringList() << false;
        QByteArray many;
        for (int i = 0; i < 20; ++i)
            many += "activate\n";
        QTest::newRow("too many messages") << many << QStringList(8, QStringLiteral("activate")) << false;
    }

    void messages()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, delivered);
        QFETCH(bool, keptOpen);

        const QString path = _folder.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        SingleInstance instance(path);
        instance.setLimits(SingleInstance::connectionTimeoutMs, 0,
                           SingleInstance::watchIntervalMs); // every "activate" counts here
        QVERIFY(instance.listen());
        QSignalSpy received(&instance, &SingleInstance::messageReceived);
        QCOMPARE(sendRaw(path, sent), keptOpen);
        QStringList messages;
        for (const QList<QVariant>& signal : std::as_const(received))
            messages << signal.first().toString();
        QCOMPARE(messages, delivered);

        // The instance still answers the next start.
        QVERIFY(SingleInstance(path).sendToRunningInstance({QStringLiteral("activate")}));
        QTRY_COMPARE(received.size(), delivered.size() + 1);
    }

    // A flood of idle connections: the surplus is closed at once, the rest after the
    // connection time limit, and the next start still reaches the running app.
    void idleAndSurplusConnectionsAreClosed()
    {
        const QString path = _folder.filePath(QStringLiteral("flood"));
        SingleInstance instance(path);
        instance.setLimits(300, SingleInstance::activationIntervalMs, SingleInstance::watchIntervalMs);
        QVERIFY(instance.listen());
        QSignalSpy received(&instance, &SingleInstance::messageReceived);
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        int most = 0;
        for (int i = 0; i < 100; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(path);
            QCoreApplication::processEvents();
            most = std::max(most, instance.connectionCount());
        }
        QTest::qWait(50);
        most = std::max(most, instance.connectionCount());
        QVERIFY2(most <= SingleInstance::maxConnections, qPrintable(QString::number(most)));
        QTRY_COMPARE(instance.connectionCount(), 0);
        QTRY_VERIFY(std::all_of(idle.cbegin(), idle.cend(),
                                [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; }));
        QVERIFY(SingleInstance(path).sendToRunningInstance({QStringLiteral("activate")}));
        QTRY_COMPARE(received.size(), 1);
    }

    // "activate" over and over raises the window once now and once at the end of the
    // interval, however many arrive.
    void activationsAreRateLimited()
    {
        const QString path = _folder.filePath(QStringLiteral("activations"));
        SingleInstance instance(path);
        instance.setLimits(SingleInstance::connectionTimeoutMs, 300, SingleInstance::watchIntervalMs);
        QVERIFY(instance.listen());
        QSignalSpy received(&instance, &SingleInstance::messageReceived);
        QElapsedTimer clock;
        clock.start();
        const QStringList three(3, QStringLiteral("activate"));
        for (int i = 0; i < 40; ++i)
            QVERIFY(SingleInstance(path).sendToRunningInstance(three));
        const qint64 took = clock.elapsed();
        QTest::qWait(700);
        // One at the start and at most one per interval after it, whatever this machine's pace.
        QVERIFY2(received.size() >= 2 && received.size() <= 2 + took / 300,
                 qPrintable(QString::number(received.size())));
        // A sign-in link is never held back.
        const QString link = QStringLiteral("quillora://auth-callback?code=abc&state=def");
        QVERIFY(SingleInstance(path).sendToRunningInstance({QStringLiteral("activate"), link}));
        const auto linkArrived = [&] {
            return std::any_of(received.cbegin(), received.cend(),
                               [&](const QList<QVariant>& s) { return s.first().toString() == link; });
        };
        QTRY_VERIFY(linkArrived());
    }

    // The socket file removed under the running app (or its server closed by the system): the
    // app listens again, so the next start does not become a second instance.
    void theRunningAppListensAgain()
    {
        const QString path = _folder.filePath(QStringLiteral("watched"));
        SingleInstance instance(path);
        instance.setLimits(SingleInstance::connectionTimeoutMs, SingleInstance::activationIntervalMs, 50);
        QVERIFY(instance.listen());
        QSignalSpy received(&instance, &SingleInstance::messageReceived);
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY(QFileInfo::exists(path));
        QVERIFY(SingleInstance(path).sendToRunningInstance({QStringLiteral("activate")}));
        QTRY_COMPARE(received.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
