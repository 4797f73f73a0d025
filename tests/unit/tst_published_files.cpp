#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/whisper_engine.h"
#include "features/transcription/published_files.h"
#include "features/transcription/voice_activity_model_fetcher.h"
#include "features/transcription/whisper_ggml_model_helper.h"
#include "support/real_model.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Only the published model files are loaded: checked once against their pins, then remembered
// until the file changes.
class TestPublishedFiles : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _folder;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = _folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    static published_files::FilePin pinOf(const QByteArray& bytes)
    {
        return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
    }

    static QString notPublished(const QString& name)
    {
        return QStringLiteral("The file %1 is not the published one (damaged or replaced): download it again")
            .arg(name);
    }

private Q_SLOTS:
    void aFileIsCheckedOnceAndRecheckedWhenItChanges()
    {
        const QByteArray published(4096, 'p');
        const QString path = write(QStringLiteral("model.bin"), published);
        const published_files::FilePin pin = pinOf(published);
        QCOMPARE(published_files::problem(path, pin), std::nullopt);

        // Same size, other bytes, the old modification time put back: the change time differs,
        // so the file is read again.
        const QDateTime modified = QFileInfo(path).lastModified();
        QByteArray replaced = published;
        replaced[100] = 'x';
        write(QStringLiteral("model.bin"), replaced);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(published_files::problem(path, pin), notPublished(QStringLiteral("model.bin")));

        // A placement that was checked as it was made is taken as it is: the file is not read.
        QVERIFY(published_files::remember(path, pin));
        QCOMPARE(published_files::problem(path, pin), std::nullopt);
        // Any change of the file after that (here only its mode) has it read again.
        QTest::qWait(20);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(published_files::problem(path, pin), notPublished(QStringLiteral("model.bin")));

        // Another size is refused without reading; a missing file says so.
        QCOMPARE(published_files::problem(write(QStringLiteral("short.bin"), "p"), pin),
                 notPublished(QStringLiteral("short.bin")));
        QVERIFY(!published_files::remember(_folder.filePath(QStringLiteral("short.bin")), pin));
        QVERIFY(published_files::problem(_folder.filePath(QStringLiteral("absent.bin")), pin)
                    ->startsWith(QStringLiteral("Model file not found: ")));
        published_files::forget(path);
        QVERIFY(!QFile::exists(path + QStringLiteral(".verified")));
    }

    // The engine runs the check before it loads: a speech model that is not the published file
    // is refused with the reason, one placed as checked is served; a voice-activity model that
    // is not the published file is left out and dictation goes on; other file names are not
    // ours.
    void theEngineLoadsOnlyPublishedFiles()
    {
        if (!QFile::exists(real_model::path()))
            QSKIP(qPrintable(real_model::missingReason()));
        QStringList log;
        devlog::setSinkForTesting([&log](const QString& line) { log << line; });
        const QDir models(_folder.filePath(QStringLiteral("models")));
        QVERIFY(models.mkpath(QStringLiteral(".")));
        const QString tinyEn = models.filePath(QStringLiteral("ggml-tiny.en.bin"));
        QVERIFY(QFile::link(real_model::path(), tinyEn));
        QFile vad(real_model::voiceActivityModel());
        QVERIFY(vad.open(QIODevice::ReadOnly));
        QByteArray damaged = vad.readAll();
        vad.seek(0);
        damaged[damaged.size() / 2] ^= 0x40;
        QFile vadCopy(models.filePath(QLatin1String(WhisperEngine::voiceActivityFileName)));
        QVERIFY(vadCopy.open(QIODevice::WriteOnly) && vadCopy.write(damaged) == damaged.size());
        vadCopy.close();

        WhisperEngine engine;
        engine.setFileCheck(published_files::catalogueCheck());
        // The test model holds the same weights as the published tiny.en, converted: not the
        // published bytes.
        try {
            engine.openLiveSession(tinyEn, QStringLiteral("en"), false);
            QFAIL("a model that is not the published file was loaded");
        } catch (const TranscriptionException& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Failed to load model: ") + notPublished(QStringLiteral("ggml-tiny.en.bin")));
        }

        const SpeechModelEntry& entry = SpeechModel::named(QStringLiteral("tiny.en")).entry();
        QVERIFY(published_files::remember(tinyEn, {entry.fileBytes, entry.sha256}));
        const int session = engine.openLiveSession(tinyEn, QStringLiteral("en"), false);
        engine.push(session, real_model::jfkPcm());
        QCOMPARE(LiveTranscript::comparable(engine.stop(session)), real_model::jfkReference());
        engine.close(session);
        QCOMPARE(log.filter(QStringLiteral("The voice-activity model is left out: ")),
                 QStringList{QStringLiteral("The voice-activity model is left out: ")
                             + notPublished(QLatin1String(WhisperEngine::voiceActivityFileName))});

        const QString other = models.filePath(QStringLiteral("ggml-custom.bin"));
        QVERIFY(QFile::link(real_model::path(), other));
        QCOMPARE(published_files::catalogueCheck()(other),
                 QStringLiteral("The file ggml-custom.bin is not one of the published models"));
        // The real voice-activity model is the published file.
        QVERIFY(vadCopy.open(QIODevice::WriteOnly | QIODevice::Truncate) && vadCopy.write(vad.readAll()) > 0);
        vadCopy.close();
        QCOMPARE(published_files::catalogueCheck()(vadCopy.fileName()), std::nullopt);
        devlog::setSinkForTesting({});
    }
};

QTEST_GUILESS_MAIN(TestPublishedFiles)
#include "tst_published_files.moc"
