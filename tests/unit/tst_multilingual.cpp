// A multilingual model (base) in the app's language rules: speech in German and French comes out
// in its own language when the output is "same as spoken", and in English when it is "en".

#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_engine.h"
#include "features/transcription/speech_settings.h"
#include "features/transcription/whisper_model_config.h"
#include "support/real_model.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Speech synthesised with espeak-ng in the given voice, as 16 kHz mono 16-bit PCM.
QByteArray spoken(const QString& folder, const QString& voice, const QString& text)
{
    // The voice is part of both names, so the German and French rows can share one folder without
    // overwriting each other's files.
    const QString raw = folder + QStringLiteral("/") + voice + QStringLiteral(".raw.wav");
    const QString wav = folder + QStringLiteral("/") + voice + QStringLiteral(".wav");
    // execute() waits for the program and returns a negative number when it can't start, so a
    // missing program and a failed run both end in the empty result. sox reads what espeak-ng
    // wrote, so it runs second, and not at all if the first step failed.
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                                        QStringLiteral("150"), QStringLiteral("-w"), raw, text})
            != 0
        || QProcess::execute(QStringLiteral("sox"),
                             {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav})
               != 0)
        return {};
    QFile file(wav);
    // The first 44 bytes are the header of a plain PCM WAV file; left in, they would be played to
    // the engine as samples. A file that can't be opened, or holds nothing after the header, also
    // gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll().mid(44) : QByteArray();
}

// None of these may occur in the German or French sentences, since a correct transcript in the
// spoken language must score zero against them.
const QStringList kEnglishFunctionWords{"the", "and", "i", "you", "my", "of", "good", "see"};

// Counts the listed words that occur as whole words, each once however often it was heard: "morgen
// morgen brief" scores 2 against the German list. The match is exact and case-sensitive, so the
// lists must be spelled the way LiveTranscript::comparable() leaves a text.
int wordsFound(const QString& text, const QStringList& words)
{
    const QStringList heard = LiveTranscript::comparable(text).split(QLatin1Char(' '));
    int found = 0;
    for (const QString& word : words)
        found += heard.contains(word) ? 1 : 0;
    return found;
}

} // namespace

class TestMultilingual : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _folder;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so the rows below can rely on the model
        // file.
        if (!QFile::exists(real_model::multilingualPath()))
            QSKIP("the multilingual base model is missing: run scripts/fetch-model.sh base");
    }

    void ownLanguageOrEnglish_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ownWords");
        QTest::addColumn<QStringList>("englishWords");

        // A row's two word lists must not overlap, because each output is checked for hits from
        // one and for none from the other.
        QTest::newRow("German") << "de"
                                << "Guten Morgen. Ich schreibe heute einen langen Brief an meine Mutter."
                                << QStringList{"morgen", "brief", "mutter", "heute"}
                                << QStringList{"morning", "letter", "mother", "today"};
        QTest::newRow("French") << "fr"
                                << "Bonjour. Demain matin, je vais acheter du pain et du fromage au marché."
                                << QStringList{"bonjour", "demain", "pain", "fromage"}
                                << QStringList{"tomorrow", "bread", "cheese", "market"};
    }

    void ownLanguageOrEnglish()
    {
        QFETCH(QString, voice);
        QFETCH(QString, text);
        QFETCH(QStringList, ownWords);
        QFETCH(QStringList, englishWords);
        const QByteArray pcm = spoken(_folder.path(), voice, text);
        if (pcm.isEmpty())
            QSKIP("espeak-ng or sox is missing");

        // The catalogue's engine language for base, and translation from the output language.
        const QString language = SpeechModel::named(QStringLiteral("base")).config().engineLanguage();
        // Both sessions below get this same language, so shouldTranslate() is the only argument
        // that differs between them.
        QCOMPARE(language, QStringLiteral("auto"));
        SpeechSettings sameAsSpoken;
        sameAsSpoken.outputLanguage = QStringLiteral("auto");
        SpeechSettings english;
        english.outputLanguage = QStringLiteral("en");

        WhisperEngine engine;
        for (const SpeechSettings& settings : {sameAsSpoken, english}) {
            const int session =
                engine.openLiveSession(real_model::multilingualPath(), language, settings.shouldTranslate());
            real_model::playInto(engine, session, pcm, 3200);
            // The transcript is taken from stop() once all the audio has been played, and the
            // session is closed before the next one opens on the same engine.
            const QString live = engine.stop(session);
            engine.close(session);
            // Synthetic voices are hard for a small model, so a few words tell the language:
            // some of the sentence's own words and none of the other language's.
            if (settings.shouldTranslate()) {
                // Hearing just "letter" and "my" is enough here. The transcript is passed as the
                // message, so a failure shows what was heard.
                QVERIFY2(wordsFound(live, englishWords + kEnglishFunctionWords) >= 2, qPrintable(live));
                QVERIFY2(wordsFound(live, ownWords) == 0, qPrintable(live));
            } else {
                QVERIFY2(wordsFound(live, ownWords) >= 2, qPrintable(live));
                QVERIFY2(wordsFound(live, englishWords + kEnglishFunctionWords) == 0, qPrintable(live));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestMultilingual)
#include "tst_multilingual.moc"
