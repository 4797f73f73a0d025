#include "core/foundation/dev_log.h"

#include <QtTest>

#include <sys/stat.h>

// Keys and tokens must never reach the developer log, whatever line carries them.
class TestDevLog : public QObject {
    Q_OBJECT
private:
    QStringList _lines;

    QString logged(const QString& line)
    {
        _lines.clear();
        devlog::write(line);
        return _lines.value(0);
    }

private Q_SLOTS:
    void init()
    {
        devlog::setSinkForTesting([this](const QString& text) { _lines << text; });
    }
    void cleanup() { devlog::setSinkForTesting({}); }

    void credentialShapesAreMasked_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");

        QTest::newRow("bearer header") << "GET /v1/models Authorization: Bearer abc.DEF-123_xyz"
                                       << "abc.DEF-123_xyz";
        QTest::newRow("gemini key in a URL")
            << "POST https://host/v1beta/models/gemini:generateContent?key=AIzaSyD-EXAMPLEKEYVALUE_1234567&alt=json"
            << "AIzaSyD-EXAMPLEKEYVALUE_1234567";
        QTest::newRow("openai key shape") << "request failed with key sk-proj-abcdefghijklmnop1234"
                                          << "sk-proj-abcdefghijklmnop1234";
        QTest::newRow("anthropic header") << "x-api-key: sk-ant-api03-secretsecret"
                                          << "sk-ant-api03-secretsecret";
        QTest::newRow("json web token")
            << "session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlLXZhbHVl restored"
            << "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlLXZhbHVl";
        QTest::newRow("refresh token in JSON") << R"({"refresh_token":"r3fr3sh-t0k3n-v4lue","expires_in":3600})"
                                               << "r3fr3sh-t0k3n-v4lue";
        QTest::newRow("deep link code") << "quillora://auth-callback?code=0a1b2c3d4e5f&state=x"
                                        << "0a1b2c3d4e5f";
        QTest::newRow("apikey header") << "apikey=publishable-key-123456"
                                       << "publishable-key-123456";
    }

    void credentialShapesAreMasked()
    {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        const QString out = logged(line);
        QVERIFY2(!out.contains(secret), qPrintable(out));
        QVERIFY(out.contains(QLatin1String("[redacted]")));
    }

    void registeredSecretsAreMaskedAnywhere()
    {
        const QString key = QStringLiteral("plainlookingvalue42");
        devlog::registerSecret(key);
        QCOMPARE(
            logged(QStringLiteral("Cleanup failed, using raw text: CleanupException: bad key plainlookingvalue42!")),
            QStringLiteral("Cleanup failed, using raw text: CleanupException: bad key [redacted]!"));
        _lines.clear();
        devlog::writeError(QStringLiteral("Prefix: "),
                           ErrorReport{QStringLiteral("x plainlookingvalue42"), QStringLiteral("#0 frame")});
        QCOMPARE(_lines.value(0), QStringLiteral("Prefix: x [redacted]\n#0 frame"));
        devlog::forgetSecret(key);
        QCOMPARE(logged(key), key);
    }

    void ordinaryLinesPassUnchanged_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("prefix line")
            << "Recording start failed: TranscriptionException: Model file not found: /m/ggml-base.bin";
        QTest::newRow("overlay line") << "[overlay] applied: isOpaque=false ignoresMouseEvents=true hasShadow=false";
        QTest::newRow("mode line") << "Live transcription is locked to local Whisper; ignoring mode cloud.";
        QTest::newRow("words about keys") << "Invalid API key. Check your credentials in Settings.";
    }

    void ordinaryLinesPassUnchanged()
    {
        QFETCH(QString, line);
        QCOMPARE(logged(line), line);
    }

    // The file never grows past its limit: a full one is kept once as ".1" and a new one
    // starts, also when the app starts with a full file.
    void theFileRotatesAtItsLimit()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("ondrelis.log"));
        devlog::setSinkForTesting({});
        devlog::setLogFileForTesting(path, 2000);
        for (int i = 0; i < 100; ++i)
            devlog::write(QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(40, QLatin1Char('x')));
        devlog::setLogFileForTesting(QString(), 2000);
        QFile current(path), older(path + QStringLiteral(".1"));
        QVERIFY(current.open(QIODevice::ReadOnly) && older.open(QIODevice::ReadOnly));
        QVERIFY(current.size() <= 2000 && older.size() <= 2000 && older.size() > 1500);
        QVERIFY(current.readAll().contains("line 099 "));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".2")));
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        QFile full(path);
        QVERIFY(full.open(QIODevice::WriteOnly));
        full.write(QByteArray(5000, 'z'));
        full.close();
        devlog::setLogFileForTesting(path, 2000);
        devlog::write(QStringLiteral("after a restart"));
        devlog::setLogFileForTesting(QString(), devlog::kRotateAtBytes);
        QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), 5000);
        QVERIFY(QFileInfo(path).size() < 100);
    }

    // A new log and the folders made for it are private from the moment they exist, whatever
    // the process's file-creation mask: no other user can open them in between.
    void theLogIsBornPrivate()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("state/ondrelis/ondrelis.log"));
        const mode_t mask = ::umask(0); // the widest a created file or folder may get
        devlog::setSinkForTesting({});
        devlog::setLogFileForTesting(path, 2000);
        devlog::write(QStringLiteral("first line"));
        for (int i = 0; i < 60; ++i)
            devlog::write(QString(60, QLatin1Char('r'))); // past the limit: a rotated file too
        devlog::setLogFileForTesting(QString(), devlog::kRotateAtBytes);
        ::umask(mask);
        const auto mode = [](const QString& p) {
            struct stat status {};
            return ::stat(QFile::encodeName(p).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(folder.filePath(QStringLiteral("state"))), 0700);
        QCOMPARE(mode(folder.filePath(QStringLiteral("state/ondrelis"))), 0700);
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(path + QStringLiteral(".1")), 0600);
    }
};

QTEST_GUILESS_MAIN(TestDevLog)
#include "tst_dev_log.moc"
