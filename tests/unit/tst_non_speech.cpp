/*
 * Runs tables of short texts through the three checks in non_speech and compares their yes or no
 * answers. Each marker row carries two expected answers, because isNoSpeechMarker() also accepts
 * captions that matchesMarkerRules() refuses; no row expects the reverse. The second table tries
 * isCaptionOnly() alone, on brackets and the punctuation around them. Rows share no state, so
 * their order doesn't matter.
 */
#include "features/transcription/non_speech_detection.h"

#include <QtTest>

// The controller's full test and the live coordinator's shorter twin (marker rules only).
class TestNonSpeech : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("controller");
        QTest::addColumn<bool>("coordinator");

        QTest::newRow("empty") << QString() << true << true;
        QTest::newRow("blanks") << QStringLiteral(" \t\n ") << true << true;
        QTest::newRow("BLANK_AUDIO in brackets") << QStringLiteral("[BLANK_AUDIO]") << true << true;
        QTest::newRow("music in parentheses") << QStringLiteral("(music)") << true << true;
        QTest::newRow("nospeech in angle bars") << QStringLiteral("<|nospeech|>") << true << true;
        // The two answers part here: a full stop after the bracket is too much for the marker
        // rules, though the next row shows that they allow one after a bare word.
        QTest::newRow("caption with a full stop") << QStringLiteral("[Silence].") << true << false;
        QTest::newRow("marker word with trailing dot") << QStringLiteral("silence.") << true << true;
        QTest::newRow("blank-audio with dash") << QStringLiteral("{blank-audio}") << true << true;
        QTest::newRow("two closing brackets, short") << QStringLiteral("[[blank_audio]]") << true << true;
        // At 20 code units this stays under the limit of 24, so a marker with another word beside
        // it still counts.
        QTest::newRow("no_speech inside a short text") << QStringLiteral("(no_speech detected)") << true << true;
        QTest::newRow("Silence with inner blanks") << QStringLiteral("[ Silence ]") << true << false;
        QTest::newRow("two sound tags") << QStringLiteral("[Music] [Applause]") << true << false;
        QTest::newRow("two tags with an ellipsis") << QStringLiteral("(laughter)... (applause)") << true << false;
        QTest::newRow("music signs only") << QString::fromUtf8("\u266a \u266b \u266a") << true << false;
        QTest::newRow("background noise") << QStringLiteral("[background noise]") << true << false;
        // The same marker as above, but the text is 40 code units long, so it is kept as speech.
        QTest::newRow("marker then a sentence")
            << QStringLiteral("[BLANK_AUDIO] then we went to the market") << false << false;
        QTest::newRow("word and laughs") << QStringLiteral("okay (laughs)") << false << false;
        // The blank matters: "no_speech" is a marker, the two ordinary words are not.
        QTest::newRow("no speech apart") << QStringLiteral("no speech") << false << false;
        QTest::newRow("ordinary sentence") << QStringLiteral("Hello there.") << false << false;
        QTest::newRow("caption word outside brackets") << QStringLiteral("music") << true << true;
        // Brackets alone don't make a caption; the words in them have to be known ones.
        QTest::newRow("unknown tag") << QStringLiteral("[door slams]") << false << false;
        QTest::newRow("empty group is not a group") << QStringLiteral("[] music") << false << false;
        // 24 is the inclusive limit, counted in UTF-16 code units.
        QTest::newRow("blank_audio at 24") << QStringLiteral("blank_audio 123456789012") << true << true;
        // "blank_audio " takes 12 units and the digits 13, one more than the limit allows.
        QTest::newRow("blank_audio at 25") << QStringLiteral("blank_audio 1234567890123") << false << false;
        // The emoji takes two code units, so this is 9 + 8 * 2 = 25 and too long, while seven of
        // them give 23 and pass. Counted in characters, both would fit.
        QTest::newRow("surrogate pairs count twice")
            << (QStringLiteral("nospeech ") + QString::fromUtf8("\U0001F600").repeated(8)) << false << false;
        QTest::newRow("surrogate pairs within the limit")
            << (QStringLiteral("nospeech ") + QString::fromUtf8("\U0001F600").repeated(7)) << true << true;
    }

    void markers()
    {
        QFETCH(QString, text);
        QFETCH(bool, controller);
        QFETCH(bool, coordinator);
        QCOMPARE(non_speech::isNoSpeechMarker(text), controller);
        QCOMPARE(non_speech::matchesMarkerRules(text), coordinator);
    }

    void captionTest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("captionOnly");
        QTest::newRow("punctuation between groups") << QStringLiteral("[Music]! ¿(Applause)?") << true;
        QTest::newRow("unicode punctuation") << QString::fromUtf8("\u300C[noise]\u300D") << true;
        // Unicode classes the plus sign as a mathematical symbol, so it remains as text outside
        // the group.
        QTest::newRow("symbol is not punctuation") << QStringLiteral("[noise] +") << false;
        QTest::newRow("mixed brackets stripped") << QStringLiteral("[(music)]") << true;
        QTest::newRow("case-insensitive words") << QStringLiteral("[INAUDIBLE]") << true;
        // Without a bracketed group the answer is no, even for a single word.
        QTest::newRow("no groups") << QStringLiteral("hello") << false;
    }

    void captionTest()
    {
        QFETCH(QString, text);
        QFETCH(bool, captionOnly);
        QCOMPARE(non_speech::isCaptionOnly(text), captionOnly);
    }
};

QTEST_GUILESS_MAIN(TestNonSpeech)
#include "tst_non_speech.moc"
