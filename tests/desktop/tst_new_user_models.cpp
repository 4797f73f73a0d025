/*
 * Runs the models screen in the real main window while a loopback HTTP server plays the model
 * repository. The single test slot is one chain: each step builds on the files, settings and
 * screen left by the step before, so the steps can't be reordered or run alone. The test steers
 * the server through two locals its handler captures: dropNext is set before a click, and ranged
 * is read once the download has ended. The downloader, the repository address and the expected
 * hash are put into the service dependencies, which must be complete before the locator is set up
 * and the page is started.
 */
#include "core/ui/components/quil_select.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "fakes/store_fakes.h"
#include "features/dictation/dictation_controller.h"
#include "features/history/transcription_history_repository.h"
#include "features/models/model_files.h"
#include "features/settings/settings_controller.h"
#include "features/transcription/whisper_ggml_model_helper.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "main/quillora_app.h"
#include "screens/main/main_page.h"
#include "screens/models/models_screen.h"
#include "support/desktop_wiring.h"
#include "support/engine_pace.h"
#include "support/loopback_http_server.h"
#include "support/openai_echo.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// A new user on the models screen, in the window over the desktop's real services: chooses
// English-only base, downloads it from a model repository on the loopback address (which serves
// the test model under that name, at a pace that leaves time to stop), stops half-way, downloads
// again through a broken connection and resumes, sees it ready, dictates with it, and deletes it.
class TestNewUserModels : public QObject {
    Q_OBJECT

    QTemporaryDir _home;

    void shot(QWidget* root, const QString& name)
    {
        desktop_wiring::savePicture(root, QStringLiteral("screen-walkthrough-models-") + name + QStringLiteral(".png"));
    }

    // The widget is looked up anew on each call, and the result can be null while a screen is
    // still being built. Callers therefore poll with QTRY_VERIFY before they use a widget that may
    // appear late.
    template <typename T = QAbstractButton>
    static T* find(QWidget* root, const char* name)
    {
        return desktop_wiring::shownChild<T>(root, name);
    }

private Q_SLOTS:
    void downloadStopResumeDictateDelete()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC_SINK"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        QFile served(QStringLiteral(ONDRELIS_TEST_MODEL));
        QVERIFY2(served.open(QIODevice::ReadOnly), "run scripts/fetch-test-model.sh first");
        // The bytes stay in memory for the whole test: the server cuts its answers from them, and
        // the pin and the final size check are computed from them.
        const QByteArray model = served.readAll();
        // Set before the model directory is asked for and before any service exists, so that
        // whatever resolves the data folder from the environment lands in the temporary home.
        qputenv("XDG_DATA_HOME", _home.filePath(QStringLiteral("data")).toUtf8());
        const QString models = WhisperGgmlModelHelper::modelDirectory();
        QVERIFY(QDir().mkpath(models));
        // The checklist is ready with tiny.en; base.en is what the user goes for.
        QVERIFY(QFile::link(QStringLiteral(ONDRELIS_TEST_MODEL),
                            QDir(models).filePath(QStringLiteral("ggml-tiny.en.bin"))));

        // The repository: the file in pieces, about 25 MB a second, resumable from any byte; when
        // asked, the next answer breaks off half-way (a dropped connection).
        int ranged = 0;
        // Works for one answer: the test sets it just before a click, and the next answer that
        // serves the model clears it.
        bool dropNext = false;
        LoopbackHttpServer repository([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            // Only the end of the path is compared, so the folder in the repository address
            // doesn't matter. Other files get a 404 and leave dropNext and ranged as they are.
            if (!request.target.endsWith("/ggml-base.en.bin")) {
                response.status = 404;
                return response;
            }
            qint64 first = 0;
            const QByteArray range = request.header("Range");
            if (range.startsWith("bytes=")) {
                // For "bytes=1000-" the dash is at index 10, so four characters from index 6 are
                // taken and first becomes 1000. An end given in the range is ignored; the answer
                // runs to the last byte.
                first = range.mid(6, range.indexOf('-') - 6).toLongLong();
                ++ranged;
                response.status = 206;
                // With a model of 5000 bytes and first at 1000 this reads "bytes 1000-4999/5000",
                // and the body below is 4000 bytes long.
                response.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-'
                                                              + QByteArray::number(model.size() - 1) + '/'
                                                              + QByteArray::number(model.size())});
            }
            response.bodyLength = model.size() - first;
            // exchange reads the flag and clears it in one step. A full answer of 5000 bytes would
            // break off after 2500, while its announced length stays 5000.
            if (std::exchange(dropNext, false))
                response.dropAfterBodyBytes = response.bodyLength / 2;
            // The offset counts from the start of this body, not of the file, hence first +
            // offset. first is copied because it is a local of the handler; model may be a
            // reference because it is declared before the server and outlives it.
            response.generate = [&model, first](qint64 offset, qint64 size) {
                // 25 * 1024 bytes per millisecond gives the pace: a piece of 65536 bytes waits 2
                // ms after integer division. Pieces smaller than 25 KB still wait 1 ms.
                QThread::msleep(std::max<qint64>(1, size / (25 * 1024)));
                return model.mid(first + offset, size);
            };
            return response;
        });
        WhisperModelDownloader::Options options = WhisperModelDownloader::defaultOptions();
        options.repository = repository.baseUrl().resolved(QUrl(QStringLiteral("/models/")));
        // The pin describes the bytes served here, whichever model is asked for, because the test
        // model goes out under the name of base.en. The hash is given as lower-case hex.
        options.pinFor = [&](const SpeechModel&) {
            return std::optional<WhisperModelDownloader::FilePin>(
                {model.size(), QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()});
        };
        ModelFiles files = ModelFiles::fromCatalogue();
        files.download = [options](SpeechModel name, WhisperModelDownloader::CancelCheck cancel,
                                   WhisperModelDownloader::ProgressHandler progress) -> QCoro::Task<QString> {
            // The downloader is a local of the coroutine, so it lives in the coroutine's frame
            // until the awaited download has ended. Awaiting the task here, instead of returning
            // it, is what keeps it alive.
            WhisperModelDownloader downloader(options);
            auto task = downloader.downloadModelWithProgress(std::move(name), std::move(cancel), std::move(progress));
            co_return co_await std::move(task);
        };

        // Answers in place of the OpenAI endpoint during the dictation. It is declared before the
        // registry and the locator, so it is still there while they are torn down.
        LoopbackHttpServer provider(openAiEcho);
        ServiceRegistry registry;
        ServiceLocatorDependencies d = desktop_wiring::dependencies();
        d.paths = std::make_shared<FolderPlatformPaths>(_home.filePath(QStringLiteral("home")));
        d.secrets = std::make_shared<MemorySecretStore>();
        d.llmEndpoints.openAi = provider.baseUrl();
        d.modelFiles = files;
        d.loginItem = nullptr;
        ServiceLocator locator(registry, std::move(d));
        awaitResult(locator.setupServiceLocator());
        const std::shared_ptr<SettingsController> settings = registry.get<SettingsController>();
        // With the key stored and tiny.en linked, the page is expected to go straight to the main
        // screen and not to the setup checklist.
        awaitResult(settings->updateApiKey(QStringLiteral("sk-test-key")));

        QuilloraApp root;
        root.resize(1120, 760);
        root.show();
        MainPage* page = root.mainPage();
        page->start(mainPageServices(registry));
        QTRY_COMPARE_WITH_TIMEOUT(page->screen(), MainPage::Screen::main, 20000);
        QTest::mouseClick(find(&root, "navModels"), Qt::LeftButton);
        QTRY_VERIFY(find<ModelsScreen>(&root, "modelsScreen"));
        auto* screen = find<ModelsScreen>(&root, "modelsScreen");

        // English-only, base.
        Q_EMIT find<QuilSelect>(&root, "sizeSelect")->valueChosen(QStringLiteral("base"));
        // The select hands over only the size; the stored name carries ".en" because the
        // English-only variant is in force.
        QTRY_COMPARE(settings->values().whisperModel.name(), QStringLiteral("base.en"));
        QTRY_COMPARE(screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        shot(&root, QStringLiteral("1-not-found"));

        // Download, stop half-way.
        QTest::mouseClick(find(&root, "downloadModelButton"), Qt::LeftButton);
        // Reads the number out of a text such as "(37%)", giving 37. A missing label or a text
        // without a percentage counts as 0, so polling can begin before the first progress
        // arrives.
        const auto percent = [&] {
            QLabel* progress = find<QLabel>(&root, "downloadProgressText");
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\((\\d+)%\\)")).match(progress ? progress->text() : QString());
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(percent() >= 35,
                                  qPrintable(find<QLabel>(&root, "downloadProgressText")
                                                 ? find<QLabel>(&root, "downloadProgressText")->text()
                                                 : screen->statusText()),
                                  30000);
        shot(&root, QStringLiteral("2-downloading"));
        QTest::mouseClick(find(&root, "stopDownloadButton"), Qt::LeftButton);
        // The click only asks for the stop, so the end of the download is waited for before the
        // status is read.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isDownloading(), 10000);
        QCOMPARE(screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        shot(&root, QStringLiteral("3-stopped"));

        // A stop throws the part away: the next download starts from the first byte. This one
        // breaks off half-way; what arrived is kept.
        dropNext = true;
        QTest::mouseClick(find(&root, "downloadModelButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isDownloading(), 60000);
        // No request has carried a Range header so far, which shows that the stopped download left
        // nothing to resume from.
        QCOMPARE(ranged, 0);
        QCOMPARE(screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        shot(&root, QStringLiteral("4-broken-off"));

        // Downloading again resumes: the repository is asked for the rest only.
        QTest::mouseClick(find(&root, "downloadModelButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isDownloading(), 60000);
        // One ranged request in total: the broken download left its part behind, and only this
        // last one continued from it.
        QCOMPARE(ranged, 1);
        // The first 32 characters are exactly the expected text with its closing space; what
        // follows them is not checked.
        QTRY_COMPARE(screen->statusText().left(32), QStringLiteral("Model ggml-base.en.bin is ready "));
        // The full size shows that the kept half and the resumed rest were joined without a gap or
        // an overlap.
        QCOMPARE(QFileInfo(QDir(models).filePath(QStringLiteral("ggml-base.en.bin"))).size(), model.size());
        QTRY_VERIFY_WITH_TIMEOUT(registry.get<WhisperWarmupController>()->isReady(), engine_pace::limitMs(120000));
        shot(&root, QStringLiteral("5-ready"));

        // A dictation with it.
        const std::shared_ptr<DictationController> controller = registry.get<DictationController>();
        // Into another application, as a user would: its field has the keyboard.
        desktop_wiring::PasteTarget target(QStringLiteral(ONDRELIS_PASTE_TARGET));
        QVERIFY(target.start());
        QCOMPARE(desktop_wiring::dictateRecording(*controller, qEnvironmentVariable("ONDRELIS_TEST_MIC_SINK"),
                                                  QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav"),
                                                  engine_pace::limitMs(60000)),
                 QString());
        const QList<TranscriptionHistoryEntry>& history = registry.get<TranscriptionHistoryRepository>()->entries();
        QCOMPARE(history.size(), 1);
        QVERIFY2(history.first().speech.contains(QStringLiteral("country"), Qt::CaseInsensitive),
                 qPrintable(history.first().speech));
        QVERIFY(target.waitForPaste().contains(QStringLiteral("country"), Qt::CaseInsensitive));

        // Delete it.
        QTest::mouseClick(find(&root, "navModels"), Qt::LeftButton);
        // The null check comes first in the condition, so isEnabled() is not called before the
        // button exists.
        QTRY_VERIFY(find(&root, "deleteModelButton") && find(&root, "deleteModelButton")->isEnabled());
        QTest::mouseClick(find(&root, "deleteModelButton"), Qt::LeftButton);
        QTRY_VERIFY(find(&root, "confirmDialogConfirm"));
        shot(&root, QStringLiteral("6-delete"));
        QTest::mouseClick(find(&root, "confirmDialogConfirm"), Qt::LeftButton);
        QTRY_COMPARE(screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        QVERIFY(!QFile::exists(QDir(models).filePath(QStringLiteral("ggml-base.en.bin"))));
    }
};

QTEST_MAIN(TestNewUserModels)
#include "tst_new_user_models.moc"
