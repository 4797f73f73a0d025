#include "features/transcription/engine/live_transcript.h"

#include <QtTest>

// What a live session commits between passes: only what two passes agree on, never the words
// at the window's edge, and everything but the last segment once the window grows too long.
class TestLiveTranscript : public QObject {
    Q_OBJECT
private:
    using Seg = LiveTranscript::Segment;
    static constexpr qint64 kSecond = 16000;

private Q_SLOTS:
    void agreementCommitsAndCutsTheWindow()
    {
        LiveTranscript transcript;
        // First pass: nothing to agree with yet.
        QCOMPARE(transcript.applyPass({{" And so my fellow", 2 * kSecond}}, 3 * kSecond), 0);
        QCOMPARE(transcript.committedText(), QString());
        QCOMPARE(transcript.fullText(), QStringLiteral("And so my fellow"));

        // The first segment now agrees (case and punctuation aside) and ends well before the edge.
        QCOMPARE(transcript.applyPass({{" and so, my fellow.", 2 * kSecond}, {" Americans ask", 4 * kSecond}}, 5 * kSecond),
                 2 * kSecond);
        QCOMPARE(transcript.committedText(), QStringLiteral("and so, my fellow."));
        QCOMPARE(transcript.fullText(), QStringLiteral("and so, my fellow. Americans ask"));
        QCOMPARE(transcript.prompt(), QStringLiteral("and so, my fellow."));

        // Times of the next pass count from the cut; the remembered segment was shifted with it.
        QCOMPARE(transcript.applyPass({{" Americans ask", 2 * kSecond}, {" not what", 3 * kSecond + 8000}}, 4 * kSecond), 2 * kSecond);
        QCOMPARE(transcript.committedText(), QStringLiteral("and so, my fellow. Americans ask"));

        transcript.commitAll({{" not what your country can do.", kSecond}});
        QCOMPARE(transcript.fullText(), QStringLiteral("and so, my fellow. Americans ask not what your country can do."));
    }

    void disagreementAndTheEdgeCommitNothing()
    {
        LiveTranscript transcript;
        transcript.applyPass({{"ask not what", 2 * kSecond}}, 4 * kSecond);
        QCOMPARE(transcript.applyPass({{"ask not why", 2 * kSecond}}, 4 * kSecond), 0);
        // Agreement, but the segment ends inside the last second of the window.
        transcript.applyPass({{"ask not why", 2 * kSecond}}, 2 * kSecond + 8000);
        QCOMPARE(transcript.applyPass({{"ask not why", 2 * kSecond}}, 2 * kSecond + 8000), 0);
        QCOMPARE(transcript.committedText(), QString());
        QCOMPARE(transcript.fullText(), QStringLiteral("ask not why"));
    }

    void longWindowsAreForcedShort()
    {
        LiveTranscript transcript({kSecond, 20 * kSecond});
        // No agreement at all, but 21 seconds of audio: all but the last segment are committed.
        QCOMPARE(transcript.applyPass({{"one", 8 * kSecond}, {"two", 16 * kSecond}, {"three", 21 * kSecond}}, 21 * kSecond),
                 16 * kSecond);
        QCOMPARE(transcript.committedText(), QStringLiteral("one two"));
        QCOMPARE(transcript.fullText(), QStringLiteral("one two three"));
    }

    void markersLeaveNoText()
    {
        LiveTranscript transcript;
        transcript.applyPass({{" [BLANK_AUDIO]", 2 * kSecond}}, 4 * kSecond);
        QCOMPARE(transcript.fullText(), QString());
        QCOMPARE(transcript.applyPass({{" [BLANK_AUDIO]", 2 * kSecond}, {" Hello", 3 * kSecond}}, 5 * kSecond), 2 * kSecond);
        QCOMPARE(transcript.committedText(), QString());
        QCOMPARE(transcript.fullText(), QStringLiteral("Hello"));
    }

    void promptKeepsTheEndAtAWordBoundary()
    {
        LiveTranscript transcript;
        QVector<Seg> segments;
        for (int i = 0; i < 40; ++i)
            segments.append({QStringLiteral("word%1").arg(i), kSecond});
        transcript.commitAll(segments);
        const QString prompt = transcript.prompt(50);
        QVERIFY(prompt.size() <= 50);
        QVERIFY(prompt.startsWith(QLatin1String("word")));
        QVERIFY(prompt.endsWith(QLatin1String("word39")));
    }
};

QTEST_GUILESS_MAIN(TestLiveTranscript)
#include "tst_live_transcript.moc"
