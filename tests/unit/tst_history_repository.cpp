/*
 * Runs the transcription history against an in-memory preference store, from reading stored JSON
 * to writing it back. Each test fills the store under one key, builds a repository on it and waits
 * for each asynchronous load or addition before looking at the entries. The tests keep their own
 * pointer to the store, so they can also read what was written, count the writes or make them
 * fail. A spy on the changed signal shows when listeners are told.
 */
#include "support/wait_for.h"

#include "core/foundation/dev_log.h"
#include "fakes/store_fakes.h"
#include "features/history/transcription_history_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Has to equal the key the repository reads; otherwise the prepared values would go unnoticed and
// the history would load as empty.
const QString key = QStringLiteral("transcription_history_v1");
}

class TestHistoryRepository : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tolerantReader_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loaded"); // "id|tokens|speech|refined" per entry, in order
        // A null string, unlike an empty one, makes the test leave the key out of the store
        // altogether.
        QTest::newRow("absent") << QString() << "";
        QTest::newRow("an object") << "{}"
                                   << "";
        QTest::newRow("a number") << "5"
                                  << "";
        // 7.9 becomes 7: the fraction is cut off, not rounded to 8.
        QTest::newRow("fraction truncated")
            << R"([{"id":"a","completed_at":"2026-01-02T03:04:05.000Z","speech":"s","refined":"r","token_sum":7.9}])"
            << "a|7|s|r";
        // A token_sum of the wrong type costs the whole entry "a", while "b", which has none,
        // loads with 0 tokens and empty texts.
        QTest::newRow("token_sum as text skipped")
            << R"([{"id":"a","completed_at":"2026-01-02T03:04:05.000Z","token_sum":"7"},{"id":"b","completed_at":"2026-01-01T00:00:00Z"}])"
            << "b|0||";
        // The number 12 becomes the id "12", and null counts as a missing value. The spaces around
        // "kept" survive, since loading does not trim as adding does.
        QTest::newRow("numeric id, null texts")
            << R"([{"id":12,"completed_at":"2026-01-02T03:04:05Z","speech":null,"refined":"  kept  ","token_sum":null}])"
            << "12|0||  kept  ";
        // Unusable elements are dropped one by one without losing the rest of the list. The time
        // with six fractional digits still parses.
        QTest::newRow("not objects skipped")
            << R"([1,"x",null,[],{"id":"z","completed_at":"2025-05-05T05:05:05.123456Z"}])"
            << "z|0||";
        // Stored as old, new, mid, so the order must come from sorting. With its offset, "new" is
        // 2025-12-31T22:00Z, still later than "mid".
        QTest::newRow("newest first")
            << R"([{"id":"old","completed_at":"2024-01-01T00:00:00Z"},{"id":"new","completed_at":"2026-01-01T00:00:00+02:00"},{"id":"mid","completed_at":"2025-01-01T00:00:00.5Z"}])"
            << "new|0||,mid|0||,old|0||";
    }
    void tolerantReader()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        auto preferences = std::make_shared<MemoryPreferences>();
        if (!stored.isNull())
            preferences->values.insert(key, stored);
        TranscriptionHistoryRepository repository(preferences);
        QSignalSpy changed(&repository, &Observable::changed);
        awaitResult(repository.load());
        QVERIFY(repository.isLoaded());
        QVERIFY(!repository.isLoading());
        // One load notifies twice. The spy is attached before the load so that it sees both
        // signals.
        QCOMPARE(changed.count(), 2);
        QStringList described;
        for (const auto& entry : repository.entries())
            described
                << QStringLiteral("%1|%2|%3|%4").arg(entry.id).arg(entry.tokenSum).arg(entry.speech, entry.refined);
        QCOMPARE(described.join(QLatin1Char(',')), loaded);
        // The count staying at 2 shows that a second load returns without notifying again.
        awaitResult(repository.load()); // loads once
        QCOMPARE(changed.count(), 2);
    }

    // An entry with neither time nor id is kept: it gets the time of loading, which sorts it above
    // the dated one, and a positive numeric id.
    void anEntryWithoutATimeStandsAtTheTop()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(
            key, QStringLiteral(R"([{"id":"dated","completed_at":"2026-01-01T00:00:00Z"},{"speech":"undated"}])"));
        TranscriptionHistoryRepository repository(preferences);
        // Taken before the load, as the lower bound for the time the repository fills in.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        awaitResult(repository.load());
        QCOMPARE(repository.entries().first().speech, QStringLiteral("undated"));
        QVERIFY(repository.entries().first().completedAt >= before);
        QVERIFY(repository.entries().first().id.toLongLong() > 0);
    }

    void invalidJsonIsLoggedAndTheNextAdditionReplacesIt()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(key, QStringLiteral("[{\"id\":"));
        TranscriptionHistoryRepository repository(preferences);
        QStringList log;
        // The sink writes to a local list, so it is taken out again right after the load, before
        // that list goes out of scope.
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        awaitResult(repository.load());
        devlog::setSinkForTesting({});
        QVERIFY(repository.isLoaded());
        // Unreadable JSON still ends in the loaded state, with an empty history and no exception
        // for the caller.
        QVERIFY(repository.entries().isEmpty());
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith(QLatin1String("Transcription history load failed: ")));
        // The failure is a single log call whose text spans more than one line.
        QVERIFY(log.first().contains(QLatin1Char('\n')));

        // The addition writes a fresh array over the broken text, so the store then parses to
        // exactly one entry.
        awaitResult(repository.addCompletedTranscription(QStringLiteral("fine"), QStringLiteral("fine")));
        QCOMPARE(QJsonDocument::fromJson(preferences->getString(key)->toUtf8()).array().size(), 1);
    }

    void addingTrimsCountsAndPersists()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(
            key,
            QStringLiteral(
                R"([{"id":"1","completed_at":"2020-01-01T00:00:00Z","speech":"old","refined":"old","token_sum":2}])"));
        TranscriptionHistoryRepository repository(preferences);
        QSignalSpy changed(&repository, &Observable::changed);
        // Not loaded yet: adding loads first.
        awaitResult(
            repository.addCompletedTranscription(QStringLiteral("Hello world."), QStringLiteral("  hello   world \n")));
        // One entry came from the store and one from the call. Had the addition skipped the load,
        // the stored entry would be missing here and lost in the write.
        QCOMPARE(repository.entries().size(), 2);
        const auto& entry = repository.entries().first();
        // The refined text is the first argument and the speech the second. Only the ends are
        // trimmed; the three inner spaces stay.
        QCOMPARE(entry.speech, QStringLiteral("hello   world"));
        QCOMPARE(entry.refined, QStringLiteral("Hello world."));
        // Two words in each text give 2 + 2 = 4; the run of spaces adds nothing to the count.
        QCOMPARE(entry.tokenSum, 4);
        // The id is a time in microseconds: divided by 1000 it must lie within 5000 ms of the
        // completion time.
        QVERIFY(qAbs(entry.id.toLongLong() / 1000 - entry.completedAt.toMSecsSinceEpoch()) < 5000);
        QCOMPARE(changed.count(), 3); // load (2) and the addition

        const QJsonArray stored = QJsonDocument::fromJson(preferences->getString(key)->toUtf8()).array();
        QCOMPARE(stored.size(), 2);
        const QJsonObject first = stored.first().toObject();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical, whatever the
        // order of writing.
        QCOMPARE(first.keys(), (QStringList{"completed_at", "id", "refined", "speech", "token_sum"}));
        QCOMPARE(first.value("speech").toString(), QStringLiteral("hello   world"));
        QCOMPARE(first.value("token_sum").toInt(), 4);
        QVERIFY(first.value("completed_at").toString().endsWith(QLatin1Char('Z')));
        // The older entry is written last, so the stored array is newest first as well.
        QCOMPARE(stored.last().toObject().value("id").toString(), QStringLiteral("1"));

        // Blank texts: nothing recorded, nothing stored, nobody notified.
        const int writes = preferences->writes;
        awaitResult(repository.addCompletedTranscription(QStringLiteral("  "), QStringLiteral("\t\n")));
        QCOMPARE(repository.entries().size(), 2);
        QCOMPARE(preferences->writes, writes);
        QCOMPARE(changed.count(), 3);
    }

    void aFailingStoreKeepsTheEntryInMemoryWithoutNotifying()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        TranscriptionHistoryRepository repository(preferences);
        awaitResult(repository.load());
        // Set only after the load, so that the addition's write is what fails.
        preferences->failWrites = true;
        QSignalSpy changed(&repository, &Observable::changed);
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(repository.addCompletedTranscription(
                                                       QStringLiteral("a"), QStringLiteral("b"))));
        // The entry is in the list although the caller got the exception, so a caller that adds
        // the same text again would have to expect two entries.
        QCOMPARE(repository.entries().size(), 1);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHistoryRepository)
#include "tst_history_repository.moc"
