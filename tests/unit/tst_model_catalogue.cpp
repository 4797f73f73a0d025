/*
 * Pins down the table of speech models: which names exist, and which file, language, size and byte
 * count each stands for. A name becomes a SpeechModel, which maps to a LocalWhisperConfig and to a
 * file in the model folder; several names may share one file, so names and files are not one to
 * one. The folder is redirected to a temporary place in initTestCase(), before anything asks for
 * it, and the tests that create files empty it first, since the whole run shares it.
 */
#include "core/foundation/app_exceptions.h"
#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_ggml_model_helper.h"
#include "features/transcription/whisper_model_config.h"
#include "support/wait_for.h"

#include <QTemporaryDir>
#include <QtTest>

using L = WhisperLanguageMode;
using S = WhisperSize;
// Qt Test stores the columns of a data table as QVariant, which needs these enums declared as
// metatypes.
Q_DECLARE_METATYPE(WhisperLanguageMode)
Q_DECLARE_METATYPE(WhisperSize)

class TestModelCatalogue : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _data;

    // Makes an empty file, which is enough to count as downloaded here. The folder has to exist
    // already, as open() does not create it; a failed QVERIFY leaves only this helper, not the
    // calling test.
    void touch(const QString& fileName)
    {
        QFile file(WhisperGgmlModelHelper::modelDirectory() + QLatin1Char('/') + fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Deletes the folder itself, so callers create it again before touch().
    void removeModels() { QDir(WhisperGgmlModelHelper::modelDirectory()).removeRecursively(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The model folder is asked for once per process: point the data folder at a scratch
        // place before the first question.
        QVERIFY(_data.isValid());
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
        QCOMPARE(WhisperGgmlModelHelper::modelDirectory(), _data.path() + QStringLiteral("/ondrelis/models"));
    }

    void catalogue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<L>("language");
        QTest::addColumn<S>("size");
        QTest::addColumn<qint64>("bytes");
        // Tells whether downloadedModelNames() reports the name once its file is there.
        QTest::addColumn<bool>("listed");

        // The sizes written out in full are whole MiB as well: 78643200 is 75, 148897792 is 142
        // and 3093299200 is 2950.
        const qint64 MiB = 1024 * 1024;
        QTest::newRow("tiny") << "tiny"
                              << "ggml-tiny.bin" << L::multilingual << S::tiny << 78643200LL << true;
        QTest::newRow("tiny.en") << "tiny.en"
                                 << "ggml-tiny.en.bin" << L::englishOnly << S::tiny << 75 * MiB << true;
        QTest::newRow("base") << "base"
                              << "ggml-base.bin" << L::multilingual << S::base << 148897792LL << true;
        QTest::newRow("base.en") << "base.en"
                                 << "ggml-base.en.bin" << L::englishOnly << S::base << 142 * MiB << true;
        QTest::newRow("small") << "small"
                               << "ggml-small.bin" << L::multilingual << S::small << 488636416LL << true;
        QTest::newRow("small.en") << "small.en"
                                  << "ggml-small.en.bin" << L::englishOnly << S::small << 466 * MiB << true;
        QTest::newRow("medium") << "medium"
                                << "ggml-medium.bin" << L::multilingual << S::medium << 1572864000LL << true;
        QTest::newRow("medium.en") << "medium.en"
                                   << "ggml-medium.en.bin" << L::englishOnly << S::medium << 1572864000LL << true;
        QTest::newRow("large") << "large"
                               << "ggml-large-v3.bin" << L::multilingual << S::large << 3093299200LL << true;
        // Shares its file with large, and differs only in the language of its configuration.
        QTest::newRow("large.en") << "large.en"
                                  << "ggml-large-v3.bin" << L::englishOnly << S::large << 3093299200LL << true;
        QTest::newRow("large-v3-turbo") << "large-v3-turbo"
                                        << "ggml-large-v3-turbo.bin" << L::multilingual << S::turbo << 1625292800LL
                                        << true;
        // Unlike large.en, this name maps to the multilingual configuration, although it ends in
        // .en.
        QTest::newRow("large-v3-turbo.en")
            << "large-v3-turbo.en"
            << "ggml-large-v3-turbo.bin" << L::multilingual << S::turbo << 1625292800LL << true;
        // The short names are understood but not listed as downloaded, so one turbo file does not
        // show up under four names.
        QTest::newRow("turbo") << "turbo"
                               << "ggml-large-v3-turbo.bin" << L::multilingual << S::turbo << 1625292800LL << false;
        QTest::newRow("turbo.en") << "turbo.en"
                                  << "ggml-large-v3-turbo.bin" << L::multilingual << S::turbo << 1625292800LL << false;
    }

    void catalogue()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QFETCH(L, language);
        QFETCH(S, size);
        QFETCH(qint64, bytes);
        QFETCH(bool, listed);

        const SpeechModel model = SpeechModel::named(name);
        QVERIFY(model.known());
        QCOMPARE(model.name(), name);
        QCOMPARE(model.fileName(), fileName);
        QCOMPARE(model.config(), LocalWhisperConfig(language, size));
        QCOMPARE(model.expectedBytes(), bytes);
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::modelPath(model)),
                 WhisperGgmlModelHelper::modelDirectory() + QLatin1Char('/') + fileName);

        // Several rows share a file, so one left by an earlier row would make the check for
        // absence fail.
        removeModels();
        QDir().mkpath(WhisperGgmlModelHelper::modelDirectory());
        QVERIFY(!awaitResult(WhisperGgmlModelHelper::modelExists(model)));
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::localModelSizeBytes(model)), std::nullopt);
        touch(fileName);
        QVERIFY(awaitResult(WhisperGgmlModelHelper::modelExists(model)));
        // An empty file has a size of 0, which is kept apart from no file at all (no value).
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::localModelSizeBytes(model)), std::optional<qint64>(0));
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::downloadedModelNames()).contains(name), listed);
    }

    // Every file is pinned: a well-formed SHA-256, the exact size close to the shown one, and
    // names that share a file share its pin.
    void everyFileIsPinned()
    {
        QHash<QString, QPair<qint64, QByteArray>> byFile;
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        for (const SpeechModel& model : SpeechModel::catalogue()) {
            const SpeechModelEntry* entry = &model.entry();
            const QByteArray sha = entry->sha256;
            QVERIFY2(hex.match(QString::fromLatin1(sha)).hasMatch(), entry->name);
            // The two sizes may differ by less than 6 percent either way: an expected 100 MB
            // allows an exact size of more than 94 and less than 106.
            QVERIFY2(std::abs(double(entry->fileBytes) / double(entry->expectedBytes) - 1.0) < 0.06, entry->name);
            const auto pin = qMakePair(entry->fileBytes, sha);
            const QString file = QLatin1String(entry->filePart);
            // The first name that uses a file sets the pin; later names with that file must agree
            // with it.
            QVERIFY2(!byFile.contains(file) || byFile.value(file) == pin, entry->name);
            byFile.insert(file, pin);
        }
        // The reverse check: as many checksums as files means that no two files carry the same
        // one, as a copied table row would.
        QSet<QByteArray> distinct;
        for (const auto& pin : std::as_const(byFile))
            distinct.insert(pin.second);
        QCOMPARE(distinct.size(), byFile.size());
    }

    void downloadedNamesFollowSharedFiles()
    {
        removeModels();
        QDir().mkpath(WhisperGgmlModelHelper::modelDirectory());
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::downloadedModelNames()), QSet<QString>());
        // One file brings two names. The short forms turbo and turbo.en, which use it too, stay
        // out.
        touch(QStringLiteral("ggml-large-v3-turbo.bin"));
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::downloadedModelNames()),
                 (QSet<QString>{"large-v3-turbo", "large-v3-turbo.en"}));
        touch(QStringLiteral("ggml-large-v3.bin"));
        touch(QStringLiteral("ggml-base.en.bin"));
        QCOMPARE(awaitResult(WhisperGgmlModelHelper::downloadedModelNames()),
                 (QSet<QString>{"large-v3-turbo", "large-v3-turbo.en", "large", "large.en", "base.en"}));
    }

    void unknownNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("other word") << "whisper";
        QTest::newRow("empty") << "";
        QTest::newRow("case matters") << "Tiny";
        QTest::newRow("file part is not a name") << "large-v3";
    }

    void unknownNames()
    {
        QFETCH(QString, name);
        const QString expected = QStringLiteral("Invalid argument(s): Unknown whisper model: ") + name;
        // Returns the text of the AppException that call() throws, or an empty string if it throws
        // none. An exception of another kind passes through and fails the test.
        auto failure = [](auto&& call) {
            try {
                call();
            } catch (const AppException& error) {
                return error.toString();
            }
            return QString();
        };
        // Reading the name never fails, and keeps it as it was stored.
        const SpeechModel model = SpeechModel::named(name);
        QVERIFY(!model.known());
        QCOMPARE(model.name(), name);
        // An unknown name still gives a usable configuration, the multilingual turbo one, while
        // its file stays unresolved: the calls below throw instead of falling back to the turbo
        // file.
        QCOMPARE(model.config(), LocalWhisperConfig(L::multilingual, S::turbo));
        QVERIFY(!model.listedWhenDownloaded());
        // What needs the model's file fails.
        QCOMPARE(failure([&] { model.fileName(); }), expected);
        QCOMPARE(failure([&] { model.expectedBytes(); }), expected);
        QCOMPARE(failure([&] { awaitResult(WhisperGgmlModelHelper::modelExists(model)); }), expected);
        QCOMPARE(failure([&] { awaitResult(WhisperGgmlModelHelper::modelPath(model)); }), expected);
    }

    void configurationToName_data()
    {
        QTest::addColumn<L>("language");
        QTest::addColumn<S>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("engineLanguage");
        // Turbo has no English-only form, so both languages lead to the same name and to the
        // engine language auto; the other sizes get en for English only.
        QTest::newRow("english turbo") << L::englishOnly << S::turbo << "large-v3-turbo"
                                       << "auto";
        QTest::newRow("multilingual turbo") << L::multilingual << S::turbo << "large-v3-turbo"
                                            << "auto";
        QTest::newRow("english large") << L::englishOnly << S::large << "large.en"
                                       << "en";
        QTest::newRow("multilingual large") << L::multilingual << S::large << "large"
                                            << "auto";
        QTest::newRow("english tiny") << L::englishOnly << S::tiny << "tiny.en"
                                      << "en";
        QTest::newRow("multilingual medium") << L::multilingual << S::medium << "medium"
                                             << "auto";
    }

    void configurationToName()
    {
        QFETCH(L, language);
        QFETCH(S, size);
        QFETCH(QString, name);
        QFETCH(QString, engineLanguage);
        const LocalWhisperConfig config(language, size);
        QCOMPARE(config.toModelName(), name);
        QCOMPARE(config.engineLanguage(), engineLanguage);
        QCOMPARE(SpeechModel::of(config), SpeechModel::named(name));
        // Of these rows only the two large ones use the file part large-v3. The dot in the prefix
        // matters: without it, large-v3-turbo would match as well.
        QCOMPARE(SpeechModel::of(config).entry().filePart == QByteArray("large-v3"),
                 name.startsWith(QLatin1String("large.")) || name == QLatin1String("large"));
    }

    void roundTripsAndSizeLists()
    {
        // The round trip is not exact: .en is lost, because this name's configuration is the
        // multilingual turbo one.
        QCOMPARE(SpeechModel::named(QStringLiteral("large-v3-turbo.en")).config().toModelName(),
                 QStringLiteral("large-v3-turbo"));
        QCOMPARE(SpeechModel().name(), QStringLiteral("large-v3-turbo"));
        QVERIFY(SpeechModel().known());
        for (const SpeechModel& model : SpeechModel::catalogue()) {
            // Every name maps to a configuration whose canonical model uses the same file.
            QCOMPARE(SpeechModel::of(model.config()).fileName(), model.fileName());
        }
        QCOMPARE(LocalWhisperConfig::sizesFor(L::multilingual),
                 (QList<S>{S::tiny, S::base, S::small, S::medium, S::large, S::turbo}));
        QCOMPARE(LocalWhisperConfig::sizesFor(L::englishOnly),
                 (QList<S>{S::tiny, S::base, S::small, S::medium, S::large}));
        // Mode names must match in full: auto is not taken as short for autoFallback.
        QCOMPARE(whisperModeFromName(QStringLiteral("autoFallback")),
                 std::optional<WhisperMode>(WhisperMode::autoFallback));
        QCOMPARE(whisperModeFromName(QStringLiteral("auto")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestModelCatalogue)
#include "tst_model_catalogue.moc"
