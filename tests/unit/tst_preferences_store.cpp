/*
 * Exercises JsonFilePreferences on real files in temporary folders, mostly by writing through one
 * store and reading through another opened on the same path, so that the values must have reached
 * the disk. Setters return tasks, which have to be awaited before the file is read again and which
 * carry a failed write as an exception. Getters answer at once from memory, with an empty optional
 * for a missing key or a value of another type. Damaged content does not make opening fail: it is
 * moved aside and reported through the devlog sink, which the tests borrow and give back.
 */
#include "support/wait_for.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/services/json_file_preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestPreferencesStore : public QObject {
    Q_OBJECT

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // Makes the missing parent folders first, since QFile creates the file but not its folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // On failure QVERIFY returns from this helper only: the test is marked as failed, but its
        // caller runs on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private Q_SLOTS:
    void typedValuesSurviveReopening()
    {
        QTemporaryDir dir;
        // The ondrelis folder does not exist yet, so the store has to create it when it first
        // saves.
        const QString path = dir.filePath(QStringLiteral("ondrelis/preferences.json"));
        {
            auto store = JsonFilePreferences::open(path);
            QVERIFY(!store->containsKey(QStringLiteral("a")));
            awaitResult(store->setString(QStringLiteral("a"), QStringLiteral("text ✓")));
            awaitResult(store->setBool(QStringLiteral("b"), false));
            // JSON has one number type and may hold this as a plain 1; it still has to read back
            // as a double.
            awaitResult(store->setDouble(QStringLiteral("c"), 1.0));
            awaitResult(store->setDouble(QStringLiteral("d"), 0.125));
            awaitResult(store->setString(QStringLiteral("gone"), QStringLiteral("x")));
            awaitResult(store->remove(QStringLiteral("gone")));
        }
        auto store = JsonFilePreferences::open(path);
        QCOMPARE(store->getString(QStringLiteral("a")), std::optional(QStringLiteral("text ✓")));
        QCOMPARE(store->getBool(QStringLiteral("b")), std::optional(false));
        QCOMPARE(store->getDouble(QStringLiteral("c")), std::optional(1.0));
        QCOMPARE(store->getDouble(QStringLiteral("d")), std::optional(0.125));
        QVERIFY(!store->containsKey(QStringLiteral("gone")));
        // A value of another type reads as absent.
        QCOMPARE(store->getBool(QStringLiteral("a")), std::nullopt);
        QCOMPARE(store->getString(QStringLiteral("c")), std::nullopt);
        // A stored false must not turn into 0.0: types are matched, not converted.
        QCOMPARE(store->getDouble(QStringLiteral("b")), std::nullopt);
        // Masks out the two read bits and expects neither, so only the owner can read the
        // preferences.
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void awkwardValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::newRow("quotes and backslashes") << "say \"hi\" C:\\path\\" << 0.1;
        // The escapes are shorter than they look: \be is a backspace and the letter e, \ff a form
        // feed and the letter f, and \x01 ends before g, which is no hex digit.
        QTest::newRow("control characters") << QString::fromUtf8("a\nb\tc\rd\be\ff\x01g\x1f") << 1e-300;
        QTest::newRow("unicode") << QString::fromUtf8("Grüße, 日本語, 🎤 ⌃⇧") << -0.0;
        QTest::newRow("nested JSON") << "[{\"id\":\"1\",\"speech\":\"a \\\"b\\\"\"}]" << 123456789.125;
        QTest::newRow("empty") << "" << 1e300;
    }
    void awkwardValuesRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto store = JsonFilePreferences::open(path);
        // The key has quotes of its own, so keys need the same escaping as values.
        awaitResult(store->setString(QStringLiteral("text \"key\""), text));
        awaitResult(store->setDouble(QStringLiteral("number"), number));
        auto reopened = JsonFilePreferences::open(path);
        QCOMPARE(reopened->getString(QStringLiteral("text \"key\"")), std::optional(text));
        QCOMPARE(reopened->getDouble(QStringLiteral("number")), std::optional(number));
        // A badly escaped file would have been moved aside as damaged on reopening; no such copy
        // shows that it was parsed as it stood.
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    }

    void writesInFlightAllCompleteAndTheLastValueWins()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        auto store = JsonFilePreferences::open(path);
        int done = 0;
        // Collects the tasks so that all fifty writes are asked for before the first is awaited. A
        // task can only be moved, hence the std::move below.
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 50; ++i)
            tasks.push_back(store->setDouble(QStringLiteral("n"), i));
        for (auto& task : tasks) {
            awaitResult(std::move(task));
            // Reached only when the awaited write did not throw, so 50 means that every one
            // finished and succeeded.
            ++done;
        }
        QCOMPARE(done, 50);
        // The loop stores 0 to 49 under one key, so an older write landing last would leave a
        // smaller number in the file.
        QCOMPARE(JsonFilePreferences::open(path)->getDouble(QStringLiteral("n")), std::optional(49.0));
    }

    void damagedFileIsKeptAsideAndDefaultsAreRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"a\": tru");
        QTest::newRow("cut short") << QByteArray("{\"ai_mode\": \"gateway\", \"auto_paste\"");
        // Valid JSON, but preferences need an object at the top, so this counts as damaged too.
        QTest::newRow("an array") << QByteArray("[1, 2]");
        QTest::newRow("empty file") << QByteArray();
        // The length is given because the first byte is zero and would otherwise end the string at
        // once: three raw bytes and the seven letters of "garbage" make 10.
        QTest::newRow("binary") << QByteArray("\x00\xff\x13garbage", 10);
    }
    void damagedFileIsKeptAsideAndDefaultsAreRead()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeFile(path, content);
        QStringList log;
        // In place only while the store opens, so the single line expected below comes from
        // opening and not from later writes.
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        auto store = JsonFilePreferences::open(path);
        devlog::setSinkForTesting({});

        // The "cut short" row does contain this key in full: nothing is salvaged from a damaged
        // file, even the part before the break.
        QVERIFY(!store->containsKey(QStringLiteral("ai_mode")));
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().contains(QLatin1String("damaged")));
        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("preferences.damaged-*.json")});
        QCOMPARE(kept.size(), 1);
        QFile keptFile(QDir(dir.path()).filePath(kept.first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        // The copy holds the very bytes that were found, so whatever was in the file can still be
        // recovered by hand.
        QCOMPARE(keptFile.readAll(), content);

        // The next write starts a fresh file; the damaged one stays.
        awaitResult(store->setBool(QStringLiteral("auto_paste"), true));
        QCOMPARE(JsonFilePreferences::open(path)->getBool(QStringLiteral("auto_paste")), std::optional(true));
        QVERIFY(keptFile.exists());
    }

    // Copies of damaged files are for looking at soon after; a month later they go, whatever
    // their modification time (a moved-aside file keeps its old one).
    void damagedCopiesGoAfterThirtyDays()
    {
        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTime();
        // Builds the name a damaged copy carries, with the moment it was set aside down to the
        // millisecond.
        const auto copy = [&dir](const QDateTime& when) {
            return dir.filePath(QStringLiteral("preferences.damaged-")
                                + when.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QStringLiteral(".json"));
        };
        // Ages of 31 and 29 days sit on either side of the thirty-day limit, a day clear of it
        // each way.
        const QString old = copy(now.addDays(-31)), recent = copy(now.addDays(-29)),
                      other = dir.filePath(QStringLiteral("notes.json"));
        for (const QString& path : {old, recent, other})
            writeFile(path, "{");
        QFile(recent).setFileTime(now.addDays(-400), QFileDevice::FileModificationTime);
        // The returned store is dropped at once: opening alone clears old copies, even though
        // preferences.json itself does not exist here.
        JsonFilePreferences::open(dir.filePath(QStringLiteral("preferences.json")));
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(recent));
        // Has no damaged-copy name, so the clean-up must leave it alone.
        QVERIFY(QFileInfo::exists(other));
    }

    void aFailedWriteIsReportedAndMemoryKeepsTheValue()
    {
        QTemporaryDir dir;
        // The store's folder cannot be created: a file stands where it should be.
        writeFile(dir.filePath(QStringLiteral("blocked")), "x");
        // Opening succeeds although the path can never be written; the trouble shows only when a
        // value is saved.
        auto store = JsonFilePreferences::open(dir.filePath(QStringLiteral("blocked/preferences.json")));
        QStringList log;
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        bool failed = false;
        try {
            awaitResult(store->setString(QStringLiteral("k"), QStringLiteral("v")));
        } catch (const StorageException& error) {
            failed = error.message().contains(QLatin1String("Could not save the preferences file"));
        }
        devlog::setSinkForTesting({});
        QVERIFY(failed);
        // The value is kept in memory even though saving failed, so the running program goes on
        // with what was chosen.
        QCOMPARE(store->getString(QStringLiteral("k")), std::optional(QStringLiteral("v")));
    }
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
