/*
 * Checks how a growing window of live speech is cut into pieces and how the pieces become one
 * text. Positions are sample counts at 16000 per second, and loudness comes as one level per 10
 * ms, so a level's index times 160 is a sample position. The first tests pick a cut from pauses,
 * from segment ends or, past the hard limit, from the quietest moment. Later ones join committed,
 * provisional and tentative text and drop words repeated at a seam; the last finds pauses in
 * generated sound.
 */
#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/speech_pauses.h"

#include <QtTest>

#include <cmath>

// Where a live session cuts its window, and how its transcript is assembled.
class TestLiveTranscript : public QObject {
    Q_OBJECT
private:
    static constexpr qint64 kSecond = 16000;
    // Takes seconds so that the tables stay readable; the code under test gets samples, so 5.0 and
    // 0.3 become 80000 and 4800.
    static SpeechPause pause(double centre, double length)
    {
        return {qint64(centre * kSecond), qint64(length * kSecond)};
    }
    // In order: the window length from which a pause may cut (7 s), the hard limit (20 s), the
    // shortest piece (4 s) and the guard at the window's end (1 s). The expected values in the
    // tables below depend on these four numbers.
    static LiveTranscript::Limits limits() { return {7 * kSecond, 20 * kSecond, 4 * kSecond, kSecond}; }

private Q_SLOTS:
    void cutChoice_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<QVector<double>>("pauses"); // centre, length pairs
        QTest::addColumn<double>("cut"); // -1: no cut

        // The pause itself would do, as the next row shows; the window is just under the 7 s it
        // needs.
        QTest::newRow("short window keeps growing") << 6.5 << QVector<double>{5.0, 0.3} << -1.0;
        QTest::newRow("long window cut at its pause") << 8.0 << QVector<double>{5.0, 0.3} << 5.0;
        // Both pauses are in the allowed range of 4 to 8 s. Length decides first: 0.09 s is too
        // short to count as a sentence pause, so the earlier 0.4 s wins.
        QTest::newRow("sentence pause beats a later short one") << 9.0 << QVector<double>{4.5, 0.4, 7.5, 0.09} << 4.5;
        // Once two pauses are both long enough, position decides, so 0.3 s at 7.0 beats the longer
        // 0.4 s at 4.5.
        QTest::newRow("latest of the sentence pauses") << 9.0 << QVector<double>{4.5, 0.4, 7.0, 0.3} << 7.0;
        QTest::newRow("too early a pause") << 8.0 << QVector<double>{3.0, 0.5} << -1.0;
        // With a window of 8 s the guard begins at 7 s, so speech at 7.5 s may still be changing
        // and is not cut.
        QTest::newRow("pause inside the guard") << 8.0 << QVector<double>{7.5, 0.5} << -1.0;
        QTest::newRow("no pause, not yet hard") << 15.0 << QVector<double>{} << -1.0;
    }

    void cutChoice()
    {
        QFETCH(double, window);
        QFETCH(QVector<double>, pauses);
        QFETCH(double, cut);
        std::vector<SpeechPause> list;
        // Steps through centre and length pairs; the i + 1 bound skips a centre left without a
        // length.
        for (qsizetype i = 0; i + 1 < pauses.size(); i += 2)
            list.push_back(pause(pauses[i], pauses[i + 1]));
        const LiveTranscript transcript(limits());
        const auto chosen =
            transcript.chooseCut(qint64(window * kSecond), list, std::vector<float>(size_t(window * 100), 0.1f));
        // The tables can't hold an empty optional in a double column, so a negative cut stands for
        // no cut.
        if (cut < 0)
            QCOMPARE(chosen, std::nullopt);
        else
            QCOMPARE(chosen, std::optional<qint64>(qint64(cut * kSecond)));
    }

    void hardLimitCutsAtTheQuietestPoint()
    {
        const LiveTranscript transcript(limits());
        // At 21 s the window is past the hard limit of 20 s, so a cut must be found even though
        // the pause list is empty.
        std::vector<float> levels(2100, 0.2f); // 21 s of speech without a pause
        levels[1234] = 0.01f; // the quietest 10 ms, at 12.34 s
        levels[300] = 0.0f; // quieter, but before the shortest piece
        levels[2050] = 0.0f; // quieter, but inside the guard
        // The cut falls in the middle of the chosen level's 160 samples: 1234 * 160 + 80 = 197520.
        // The two zero levels at 3.0 s and 20.5 s lie outside the allowed 4 to 20 s.
        QCOMPARE(transcript.chooseCut(21 * kSecond, {}, levels), std::optional<qint64>(1234 * 160 + 80));
    }

    void splitAtAPauseConfirmedSegmentEnd_data()
    {
        QTest::addColumn<QVector<double>>("ends"); // segment ends, seconds
        QTest::addColumn<QVector<double>>("pauses"); // centre, length pairs
        QTest::addColumn<int>("segmentsBefore"); // -1: no split
        QTest::addColumn<double>("cut");
        // The end at 6.2 has a pause centred 0.2 s away, so it is confirmed. The cut goes to the
        // pause's centre, 6.0, not to the segment's end, and two segments fall before it.
        QTest::newRow("latest confirmed end")
            << QVector<double>{4.5, 6.2, 9.0} << QVector<double>{4.6, 0.2, 6.0, 0.1} << 2 << 6.0;
        QTest::newRow("end without a pause is skipped")
            << QVector<double>{4.5, 6.2, 9.0} << QVector<double>{4.4, 0.2} << 1 << 4.4;
        // 0.7 s between the pause and the end at 4.5 is too much, while the 0.2 s in the first row
        // is accepted.
        QTest::newRow("pause too far from any end")
            << QVector<double>{4.5, 9.0} << QVector<double>{5.2, 0.3} << -1 << 0.0;
        QTest::newRow("end too early") << QVector<double>{3.0, 9.0} << QVector<double>{3.1, 0.3} << -1 << 0.0;
        QTest::newRow("end inside the guard") << QVector<double>{8.5, 9.0} << QVector<double>{8.4, 0.3} << -1 << 0.0;
        // Its one end is the end of the window, so a split would leave no later segment to carry
        // on with.
        QTest::newRow("one segment only") << QVector<double>{9.0} << QVector<double>{5.0, 0.3} << -1 << 0.0;
    }

    void splitAtAPauseConfirmedSegmentEnd()
    {
        QFETCH(QVector<double>, ends);
        QFETCH(QVector<double>, pauses);
        QFETCH(int, segmentsBefore);
        QFETCH(double, cut);
        QList<LiveTranscript::Segment> segments;
        for (double end : ends)
            segments.append({QStringLiteral("words"), qint64(end * kSecond)});
        std::vector<SpeechPause> list;
        for (qsizetype i = 0; i + 1 < pauses.size(); i += 2)
            list.push_back(pause(pauses[i], pauses[i + 1]));
        const auto split = LiveTranscript(limits()).splitAtPause(segments, 9 * kSecond, list);
        if (segmentsBefore < 0) {
            QCOMPARE(split, std::nullopt);
        } else {
            // QVERIFY leaves the test when it fails, so split is not dereferenced while empty.
            QVERIFY(split);
            QCOMPARE(split->first, qsizetype(segmentsBefore));
            QCOMPARE(split->second, qint64(cut * kSecond));
        }
    }

    void transcriptIsCommittedPiecesThenTheLatestPass()
    {
        LiveTranscript transcript;
        transcript.setTentative(QStringLiteral(" And so my fellow"));
        QCOMPARE(transcript.fullText(), QStringLiteral("And so my fellow"));
        transcript.commit(QStringLiteral(" And so, my fellow Americans. "));
        transcript.setTentative(QStringLiteral("Ask not"));
        QCOMPARE(transcript.committedText(), QStringLiteral("And so, my fellow Americans."));
        QCOMPARE(transcript.fullText(), QStringLiteral("And so, my fellow Americans. Ask not"));
        // An empty piece must leave no trace: no extra space may appear at the end of the text.
        transcript.commit(QString());
        transcript.setTentative(QString());
        QCOMPARE(transcript.fullText(), QStringLiteral("And so, my fellow Americans."));

        QCOMPARE(LiveTranscript::speechOnly({QStringLiteral(" [BLANK_AUDIO]"), QStringLiteral(" Hello."),
                                             QStringLiteral("(music)"), QStringLiteral(" there")}),
                 QStringLiteral("Hello. there"));
        // The hyphen is dropped without a space in its place, so Four-score becomes one word, and
        // runs of spaces shrink to one.
        QCOMPARE(LiveTranscript::comparable(QStringLiteral("  Four-score, and SEVEN!  years")),
                 QStringLiteral("fourscore and seven years"));
    }

    // Speech without pauses past the hard limit is split between two words: at the latest
    // segment end outside the shortest piece and the guard, at the quietest 10 ms near it.
    void withoutPausesTheSplitIsAtASegmentEnd()
    {
        const LiveTranscript transcript(limits());
        std::vector<float> levels(2200, 0.2f); // 22 s without a pause
        levels[1860] = 0.05f; // the gap between two words, 0.1 s after the segment's end
        levels[1400] = 0.0f; // quieter, but too far from any end
        // The end at 22 s is inside the guard, which starts at 21 s. Of the remaining ends at 6
        // and 18.5 s the later one is taken, so two segments go before the split.
        const QList<LiveTranscript::Segment> segments{{QStringLiteral(" a"), 6 * kSecond},
                                                      {QStringLiteral(" b"), qint64(18.5 * kSecond)},
                                                      {QStringLiteral(" c"), 22 * kSecond}};
        const auto split = transcript.splitAtSegmentEnd(segments, 22 * kSecond, levels);
        QVERIFY(split);
        QCOMPARE(split->first, qsizetype(2));
        QCOMPARE(split->second, qint64(1860 * 160 + 80));
        // Not yet past the hard limit: wait for a pause.
        QCOMPARE(transcript.splitAtSegmentEnd(segments, 19 * kSecond, levels), std::nullopt);
    }

    // Where two texts meet, words heard on both sides of a cut are written once; bracketed
    // annotations never reach the text.
    void seamsAndAnnotations_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("kept");
        // Three words overlap although one copy starts with a capital: the comparison ignores
        // case, but the words kept come out as they were written.
        QTest::newRow("phrase on both sides") << "ask not what your country"
                                              << "What your country can do"
                                              << "can do";
        QTest::newRow("one long word twice") << "our fellow Americans."
                                             << "Americans, ask not"
                                             << "ask not";
        // A single short word at the seam is no proof of an overlap, so both copies stay.
        // Americans in the row above is long enough to be dropped on its own.
        QTest::newRow("one short word may be said twice") << "that that"
                                                          << "that nation"
                                                          << "that nation";
        QTest::newRow("nothing shared") << "And so my fellow"
                                        << "Americans ask"
                                        << "Americans ask";
        QTest::newRow("nothing before") << ""
                                        << "Ask not"
                                        << "Ask not";
        // The overlap may use up the whole of the next text, which then adds nothing.
        QTest::newRow("all of it heard before") << "for your country."
                                                << "your country"
                                                << "";
    }

    void seamsAndAnnotations()
    {
        QFETCH(QString, before);
        QFETCH(QString, next);
        QFETCH(QString, kept);
        QCOMPARE(LiveTranscript::withoutOverlap(before, next), kept);

        // Annotations are also cut out of the middle of a segment, whether in brackets,
        // parentheses or asterisks, and the gap they leave closes to one space.
        QCOMPARE(LiveTranscript::speechOnly({QStringLiteral(" We have [rear] come to"),
                                             QStringLiteral(" dedicate (laughs) a *sighs* portion ♪")}),
                 QStringLiteral("We have come to dedicate a portion"));
    }

    // Committed pieces are provisional until their audio is decoded again: the new text replaces
    // theirs, the next pass over them starts after it, and the seam to the piece after is checked.
    void provisionalPiecesAreSettled()
    {
        LiveTranscript transcript;
        transcript.commit(QStringLiteral("And so my fellow"), 3 * kSecond);
        transcript.commit(QStringLiteral("Americans ask not"), 4 * kSecond);
        transcript.commit(QStringLiteral("not what your country"), 5 * kSecond);
        // The doubled not stays for now, since one short word is not enough to call it an overlap.
        QCOMPARE(transcript.committedText(),
                 QStringLiteral("And so my fellow Americans ask not not what your country"));
        QCOMPARE(transcript.provisionalSamples(), 12 * kSecond);
        // As many pieces as fit, at least one.
        QCOMPARE(transcript.provisionalSpan(8 * kSecond), std::make_pair(qsizetype(2), 7 * kSecond));
        // The first piece alone is 3 s and does not fit into 1 s, but it is returned anyway, so
        // that settling can make progress. With 8 s the first two fit at 3 + 4 = 7 s, and the
        // third would make 12.
        QCOMPARE(transcript.provisionalSpan(kSecond), std::make_pair(qsizetype(1), 3 * kSecond));

        // Replaces the two oldest pieces, so 7 of the 12 s are settled and the prompt for the next
        // pass ends where the 5 s still provisional begin.
        transcript.settle(2, QStringLiteral("And so, my fellow Americans, ask not"));
        QCOMPARE(transcript.provisionalSamples(), 5 * kSecond);
        QCOMPARE(transcript.settledPrompt(), QStringLiteral("And so, my fellow Americans, ask not"));
        QCOMPARE(transcript.committedText(),
                 QStringLiteral("And so, my fellow Americans, ask not not what your country"));
        transcript.settle(1, QStringLiteral("what your country"));
        QCOMPARE(transcript.provisionalSamples(), 0);
        // The rule of at least one piece holds just while there is one; with nothing provisional
        // the count is 0.
        QCOMPARE(transcript.provisionalSpan(8 * kSecond).first, 0);
        // Shares "your country" with the end of the committed text, so fullText adds no more than
        // "can do".
        transcript.setTentative(QStringLiteral("your country can do"));
        QCOMPARE(transcript.fullText(),
                 QStringLiteral("And so, my fellow Americans, ask not what your country can do"));
    }

    void promptKeepsTheEndAtAWordBoundary()
    {
        LiveTranscript transcript;
        for (int i = 0; i < 40; ++i)
            transcript.commit(QStringLiteral("word%1").arg(i));
        // The last seven words take 7 * 6 letters and digits plus 6 spaces, 48 characters, and an
        // eighth would make 55. Keeping exactly the last 50 characters would start with the 2 of
        // word32, which the startsWith check rules out.
        const QString prompt = transcript.prompt(50);
        QVERIFY(prompt.size() <= 50);
        QVERIFY(prompt.startsWith(QLatin1String("word")));
        QVERIFY(prompt.endsWith(QLatin1String("word39")));
    }

    void pausesAreFoundBetweenSounds()
    {
        // 0.5 s tone, 0.3 s near-silence, 0.5 s tone, a 40 ms gap (too short), 0.5 s tone.
        std::vector<float> audio;
        // One wave takes about 126 samples, less than the 160 of a level, so no level inside a
        // tone happens to look quiet.
        auto tone = [&](double seconds) {
            for (int i = 0; i < int(seconds * kSecond); ++i)
                audio.push_back(0.3f * float(std::sin(i * 0.05)));
        };
        // Faint but not zero, so the search must tell quiet from loud and can't simply look for
        // digital silence.
        auto quiet = [&](double seconds) { audio.insert(audio.end(), size_t(seconds * kSecond), 0.0005f); };
        tone(0.5);
        quiet(0.3);
        tone(0.5);
        quiet(0.04);
        tone(0.5);
        const std::vector<SpeechPause> pauses = findSpeechPauses(frameLevels(audio));
        QCOMPARE(pauses.size(), size_t(1));
        // The quiet part runs from 0.5 to 0.8 s, so its centre is 0.65 s. The tolerance is 320
        // samples, or two levels, because pauses are found in steps of 10 ms.
        QVERIFY(std::abs(pauses[0].centre - qint64(0.65 * kSecond)) < kSecond / 50);
        QVERIFY(std::abs(pauses[0].length - qint64(0.3 * kSecond)) < kSecond / 50);
        QVERIFY(findSpeechPauses({}).empty());
    }
};

QTEST_GUILESS_MAIN(TestLiveTranscript)
#include "tst_live_transcript.moc"
