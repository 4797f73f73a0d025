/*
 * Tests the dictation history at two levels: the controller's paging, searching and date text on
 * its own, then the section widget driven by real clicks and keys. Both levels run on a repository
 * over in-memory preferences, filled through the same call that stores a finished dictation, so
 * entries travel from the repository to the controller and on to the cards. Asynchronous calls are
 * awaited before their effects are checked. The widget test is one long sequence in which later
 * steps rely on the entries, page and query that earlier steps left behind.
 */
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "fakes/store_fakes.h"
#include "features/history/history_entry_card.h"
#include "features/history/history_section.h"
#include "features/history/transcription_history_controller.h"
#include "features/history/transcription_history_repository.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

namespace {

// Joins the copies with single blanks and leaves none at the end, so the result is 2 * count - 1
// characters long for a one-letter word, and empty for a count of 0.
QString words(int count, const QString& word)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << word;
    return list.join(QLatin1Char(' '));
}

// A repository holding the given dictations, the first given the newest.
std::shared_ptr<TranscriptionHistoryRepository> repositoryOf(const QList<QPair<QString, QString>>& dictations)
{
    // The load is awaited first, so additions start from a loaded repository instead of racing
    // with it.
    auto repository = std::make_shared<TranscriptionHistoryRepository>(std::make_shared<MemoryPreferences>());
    awaitResult(repository->load());
    // Runs backwards because an added dictation becomes the newest: the list's last pair goes in
    // first and its first pair ends up on top. The index is signed, so an empty list starts at -1
    // and adds nothing. Pairs are (speech, refined) but the call takes the refined text first,
    // hence second before first.
    for (qsizetype i = dictations.size() - 1; i >= 0; --i)
        awaitResult(repository->addCompletedTranscription(dictations[i].second, dictations[i].first));
    return repository;
}

// Counts down so that the highest number is the newest entry: numbered(17) begins with "spoken 17"
// and ends with "spoken 1", the oldest.
QList<QPair<QString, QString>> numbered(int count)
{
    QList<QPair<QString, QString>> list;
    for (int i = count; i >= 1; --i)
        list.append({QStringLiteral("spoken %1").arg(i), QStringLiteral("refined %1").arg(i)});
    return list;
}

// Keeps the order of the entries, so comparing two of these lists checks the sorting as well as
// which entries are there.
QStringList speechOf(const QList<TranscriptionHistoryEntry>& entries)
{
    QStringList list;
    for (const TranscriptionHistoryEntry& entry : entries)
        list << entry.speech;
    return list;
}

} // namespace

class TestHistorySection : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

private Q_SLOTS:
    // 17 entries make three pages; the last holds one; the pager stops at both ends.
    void pagesOfEight()
    {
        // Pages count from 0 and hold eight entries, newest first: 17 to 10 on page 0, 9 to 2 on
        // page 1, and 1 alone on page 2.
        TranscriptionHistoryController c(repositoryOf(numbered(17)));
        QCOMPARE(c.totalResults(), 17);
        QCOMPARE(c.totalPages(), 3);
        QCOMPARE(speechOf(c.pageEntries()).first(), QStringLiteral("spoken 17"));
        QVERIFY(!c.canGoPrevious());
        c.goToPreviousPage();
        QCOMPARE(c.page(), 0);
        c.goToNextPage();
        c.goToNextPage();
        QCOMPARE(c.page(), 2);
        QCOMPARE(speechOf(c.pageEntries()), QStringList{QStringLiteral("spoken 1")});
        QVERIFY(!c.canGoNext());
        c.goToNextPage();
        QCOMPARE(c.page(), 2);
        QVERIFY(c.canGoPrevious());

        // A new query starts at its first page.
        c.updateSearchQuery(QStringLiteral("spoken 1"));
        // The query is set while page 2 is shown. Its nine results fill two pages, so a page
        // merely clamped into range would be 1; 0 shows a real reset.
        QCOMPARE(c.page(), 0);
        QCOMPARE(c.totalResults(), 9); // 1, 10 … 17
    }

    // Each row gives a query and the speech texts it must find, newest first. An entry found
    // through its refined text or its token sum is still listed by its speech.
    void matching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("blanks count as empty") << "   " << QStringList{"Hello world", "SHOUTED words", "count"};
        QTest::newRow("capitals find lower case") << "HELLO" << QStringList{"Hello world"};
        QTest::newRow("lower case finds capitals") << "shouted" << QStringList{"SHOUTED words"};
        QTest::newRow("refined text") << "polished" << QStringList{"Hello world"};
        // No text in the repository holds a digit, so this row and the later "20" can match only
        // through the number 120, once at its start and once at its end.
        QTest::newRow("token sum") << "12" << QStringList{"count"};
        // Without trimming, this would need two blanks before the word and one after it, which no
        // entry has.
        QTest::newRow("trimmed") << "  world " << QStringList{"Hello world"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
        // The match is the refined "été", so folding case must work beyond ASCII letters.
        QTest::newRow("non-ascii case") << "ÉTÉ" << QStringList{"SHOUTED words"};
        // Found inside the refined "Polished hello", over the blank between its words; the query
        // is one run of characters and is not split into words.
        QTest::newRow("across words") << "d hello" << QStringList{"Hello world"};
        QTest::newRow("rare letter last") << "o w" << QStringList{"Hello world"};
        QTest::newRow("end of the token sum") << "20" << QStringList{"count"};
        // This query has 399 characters and the longest text 237, both made of "w" and blanks. A
        // search that compares character by character would keep matching up to the end of the
        // text, so it must stop there.
        QTest::newRow("longer than any text") << words(200, QStringLiteral("w")) << QStringList{};
    }
    void matching()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        // "count": 60 + 60 words, a token sum of 120.
        TranscriptionHistoryController c(
            repositoryOf({{QStringLiteral("Hello world"), QStringLiteral("Polished hello")},
                          {QStringLiteral("SHOUTED words"), QStringLiteral("été")},
                          {QStringLiteral("count"), words(119, QStringLiteral("w"))}}));
        c.updateSearchQuery(query);
        QCOMPARE(speechOf(c.pageEntries()), found);
        QCOMPARE(c.totalResults(), found.size());
        // Holds for the row without results too: an empty result still counts as one page, so page
        // 0 stays a valid page.
        QCOMPARE(c.totalPages(), 1);
    }

    // Typing on, deleting back and typing something else give what a fresh search gives.
    void narrowingAndWideningAgreeWithAFreshSearch()
    {
        auto repository = repositoryOf({{"alpha beta", ""}, {"alphabet", ""}, {"al", ""}, {"gamma", "ALPHA"}});
        TranscriptionHistoryController typing(repository);
        // The first steps narrow the results, down to "alpha beta" alone for "alpha b". Going back
        // to "alp" must bring "alphabet" and "gamma" back, which a search within the previous
        // results would miss. "m" does not extend the query before it, and the empty query must
        // give all four entries.
        for (const QString& query :
             {QStringLiteral("a"), QStringLiteral("al"), QStringLiteral("alp"), QStringLiteral("alpha "),
              QStringLiteral("alpha b"), QStringLiteral("alp"), QStringLiteral("m"), QStringLiteral("")}) {
            typing.updateSearchQuery(query);
            // This controller has seen no earlier query, so its results cannot depend on the path
            // taken to reach this one.
            TranscriptionHistoryController fresh(repository);
            fresh.updateSearchQuery(query);
            QCOMPARE(speechOf(typing.pageEntries()), speechOf(fresh.pageEntries()));
        }
    }

    // A dictation arriving while page 2 is shown keeps page 2, every entry one place later; one
    // that matches the query joins the results.
    void aNewDictationKeepsThePage()
    {
        auto repository = repositoryOf(numbered(17));
        TranscriptionHistoryController c(repository);
        c.goToNextPage();
        const QStringList before = speechOf(c.pageEntries());
        awaitResult(repository->addCompletedTranscription(QStringLiteral("refined 18"), QStringLiteral("spoken 18")));
        QCOMPARE(c.page(), 1);
        QCOMPARE(c.totalResults(), 18);
        // Page 1 held 9 to 2 and now holds 10 to 3. Without its first entry that is 9 to 3, the
        // same as the first seven entries from before.
        QCOMPARE(speechOf(c.pageEntries()).mid(1), before.mid(0, 7));

        c.updateSearchQuery(QStringLiteral("spoken 1"));
        QCOMPARE(c.totalResults(), 10); // 1, 10 … 18
        // The refined text is empty, so the speech alone must bring the entry into the results.
        // The query has put the controller back on page 0, where the newest match stands first.
        awaitResult(repository->addCompletedTranscription(QString(), QStringLiteral("spoken 19")));
        QCOMPARE(c.totalResults(), 11);
        QCOMPARE(speechOf(c.pageEntries()).first(), QStringLiteral("spoken 19"));
    }

    void dateTimeText()
    {
        const QDateTime local(QDate(2025, 3, 7), QTime(9, 5, 59));
        // The time is handed over in UTC and must come back as local time, whatever zone the
        // machine is in. The 59 seconds are cut off, not rounded up to 09:06.
        QCOMPARE(TranscriptionHistoryController::formatHistoryDateTime(local.toUTC()),
                 QStringLiteral("2025-03-07 09:05"));
        const QDateTime late(QDate(987, 12, 31), QTime(23, 59));
        // Month, day, hour and minute are padded to two digits, but a year below 1000 gets no
        // leading zero.
        QCOMPARE(TranscriptionHistoryController::formatHistoryDateTime(late), QStringLiteral("987-12-31 23:59"));
    }

    // The section over the controller: the empty and no-match cards, the count, the cards of a
    // page and the pager, searching from the field.
    void theSection()
    {
        auto repository = std::make_shared<TranscriptionHistoryRepository>(std::make_shared<MemoryPreferences>());
        auto controller = std::make_shared<TranscriptionHistoryController>(repository);
        QWidget root;
        setQuilTheme(&root, &_theme);
        root.resize(1120, 760);
        auto* section = new HistorySection(controller, &root);
        section->resize(root.size());
        root.show();
        const auto find = [&](const char* name) { return root.findChild<QWidget*>(QLatin1String(name)); };
        const auto text = [&](const char* name) { return root.findChild<QLabel*>(QLatin1String(name))->text(); };
        // The cards of the page as laid out, and their speech texts.
        const auto pageCards = [&] {
            QList<HistoryEntryCard*> cards;
            // Walks the layout that holds the count label, because findChildren follows the object
            // tree and not the order on screen. The cast gives null for items that are not cards,
            // and hidden cards are passed over.
            QLayout* results = find("historyCount")->parentWidget()->layout();
            for (int i = 0; i < results->count(); ++i) {
                auto* card = qobject_cast<HistoryEntryCard*>(results->itemAt(i)->widget());
                if (card && card->isVisible())
                    cards.append(card);
            }
            return cards;
        };
        const auto pageSpeech = [&] {
            QStringList speech;
            for (HistoryEntryCard* card : pageCards())
                speech << card->findChild<QLabel*>(QStringLiteral("historyEntrySpeech"))->text();
            return speech;
        };
        const auto shot = [&](const QString& name) {
            // Lets the event loop run so that pending layout and painting are done before the
            // grab. The pictures land beside the test program and are not compared with anything.
            QTest::qWait(50);
            root.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-history-") + name
                             + QStringLiteral(".png"));
        };
        awaitResult(controller->initialize());
        QVERIFY(find("historyEmptyCard")->isVisible());
        QVERIFY(!find("historyLoadingCard")->isVisible());
        QCOMPARE(text("historyEmptyTitle"), QStringLiteral("No transcriptions yet"));
        QCOMPARE(text("historyEmptyText"),
                 QStringLiteral("Your captured sessions will appear here once you start dictating."));
        shot(QStringLiteral("empty"));

        awaitResult(repository->addCompletedTranscription(QStringLiteral("Ship the release notes today."),
                                                          QStringLiteral("ship the release notes today")));
        QCOMPARE(text("historyCount"), QStringLiteral("1 transcription"));
        // Eleven more make twelve entries: a full page of eight and a second page of four.
        for (int i = 0; i < 11; ++i) {
            const QString speech = QStringLiteral("so um the meeting number %1 moved to thursday afternoon because the "
                                                  "design review ran long and we still need the final numbers")
                                       .arg(i + 1);
            awaitResult(repository->addCompletedTranscription(
                QStringLiteral("Meeting %1 moved to Thursday afternoon: the design review ran long, and we still need "
                               "the final numbers.")
                    .arg(i + 1),
                speech));
        }
        QCOMPARE(pageSpeech(), speechOf(controller->pageEntries()));
        QCOMPARE(pageSpeech().size(), 8);
        QCOMPARE(text("historyCount"), QStringLiteral("12 transcriptions"));
        // A full page keeps every card at the height its texts need; the section scrolls.
        const auto cardsAtFullHeight = [&] {
            for (HistoryEntryCard* card : pageCards()) {
                // The fixed bound of 100 also catches a card whose own heightForWidth is far too
                // small, which the first comparison would accept.
                if (card->height() < card->heightForWidth(card->width()) || card->height() < 100)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(cardsAtFullHeight());
        QCOMPARE(text("historyPageText"), QStringLiteral("Page 1 of 2"));
        auto* previous = root.findChild<QAbstractButton*>(QStringLiteral("historyPreviousButton"));
        auto* next = root.findChild<QAbstractButton*>(QStringLiteral("historyNextButton"));
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
        shot(QStringLiteral("page"));
        // The pager is reached at the bottom; the next page shows from its top.
        QScrollBar* scroll = root.findChild<QAbstractScrollArea*>()->verticalScrollBar();
        // The range stays 0 until the layout has made the content taller than the view, and
        // setting the value before that would not scroll at all.
        QTRY_VERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(scroll->value(), 0);
        QCOMPARE(text("historyPageText"), QStringLiteral("Page 2 of 2"));
        QVERIFY(previous->isEnabled());
        QVERIFY(!next->isEnabled());
        QCOMPARE(pageSpeech(), speechOf(controller->pageEntries()));
        QCOMPARE(pageCards().size(), 4);
        int shown = 0;
        // Searches the whole tree, unlike pageCards, so a card of the first page left visible
        // outside the layout would be counted too.
        for (QWidget* card : root.findChildren<QWidget*>(QStringLiteral("historyEntryCard")))
            shown += card->isVisible() ? 1 : 0;
        QCOMPARE(shown, 4);

        // The texts can be marked and copied once the pointer is over the card.
        auto* card = pageCards().first();
        // The event is sent straight to the card, so the test does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(card, &enter);
        QVERIFY(card->isSelectable());
        auto* speech = card->findChild<QLabel*>(QStringLiteral("historyEntrySpeech"));
        QVERIFY(speech->textInteractionFlags() & Qt::TextSelectableByMouse);

        QLineEdit* search = root.findChild<QuilTextField*>(QStringLiteral("historySearchField"))->lineEdit();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("RELEASE"));
        QCOMPARE(controller->searchQuery(), QStringLiteral("RELEASE"));
        QCOMPARE(text("historyCount"), QStringLiteral("1 transcription"));
        QCOMPARE(text("historyPageText"), QStringLiteral("Page 1 of 1"));
        QCOMPARE(pageSpeech(), QStringList{QStringLiteral("ship the release notes today")});
        shot(QStringLiteral("search"));
        // Deleting back to a page shown before shows it with the same cards, in its order.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(search, Qt::Key_Backspace);
        QTest::mouseClick(next, Qt::LeftButton);
        // Matches through the refined text, since the speech says "meeting number 1": meetings 11,
        // 10 and 1. One more "1" leaves meeting 11 alone, and the backspace widens the results to
        // three again.
        QTest::keyClicks(search, QStringLiteral("meeting 1"));
        QCOMPARE(pageSpeech(), speechOf(controller->pageEntries()));
        const QList<HistoryEntryCard*> meetingCards = pageCards();
        QTest::keyClicks(search, QStringLiteral("1"));
        QCOMPARE(pageSpeech(), speechOf(controller->pageEntries()));
        QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(pageSpeech(), speechOf(controller->pageEntries()));
        // Compares pointers, so equal texts on newly made cards would not pass.
        QCOMPARE(pageCards(), meetingCards);
        // With everything selected, the first typed letter replaces the old query.
        search->selectAll();
        QTest::keyClicks(search, QStringLiteral("RELEASE"));
        QTest::keyClicks(search, QStringLiteral("zz"));
        QVERIFY(find("historyEmptyCard")->isVisible());
        QCOMPARE(text("historyEmptyTitle"), QStringLiteral("No matching results"));
        QCOMPARE(text("historyEmptyText"), QStringLiteral("Try a different search term to find a transcription."));
        shot(QStringLiteral("no-match"));
    }
};

QTEST_MAIN(TestHistorySection)
#include "tst_history_section.moc"
