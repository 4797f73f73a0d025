#include "core/ui/theme/quil_theme.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_auth_service.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/recording/recording_service.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/setup/setup_controller.h"
#include "features/transcription/whisper_model_downloader.h"
#include "screens/setup/setup_component.h"
#include "screens/setup/setup_tile.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(AiMode)
Q_DECLARE_METATYPE(LlmProvider)

// The setup screen's tiles per state: titles, texts, dots and which actions show.
class TestSetupScreen : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

    struct Rig {
        std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
        std::shared_ptr<SettingsController> settings =
            std::make_shared<SettingsController>(std::make_shared<SharedPreferencesSettingsService>(
                                                     preferences, SpeechModel::named(QStringLiteral("base.en"))),
                                                 SpeechModel::named(QStringLiteral("base.en")));
        std::shared_ptr<FakeRecordingService> recording = std::make_shared<FakeRecordingService>();
        std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
        std::shared_ptr<FakeAuthService> authService = std::make_shared<FakeAuthService>();
        std::shared_ptr<AuthController> auth = std::make_shared<AuthController>(authService);
        std::shared_ptr<SetupController> setup;
        bool modelThere = false;
        int warmups = 0;
        Gate downloadGate;
        QWidget root;
        SetupComponent* screen = nullptr;
        int openedSettings = 0;
        int openedSignIn = 0;

        using Download =
            std::function<QCoro::Task<QString>(SpeechModel, std::function<void(const WhisperModelDownloadProgress&)>)>;

        explicit Rig(const QuilTheme& theme, Download download = {})
        {
            recording->granted = false;
            awaitResult(settings->loadSettings());
            SetupControllerDependencies d{settings, recording, platform, auth, {}, {}, {}};
            d.modelExists = [this](SpeechModel) -> QCoro::Task<bool> { co_return modelThere; };
            d.downloadModel =
                [this](SpeechModel,
                       std::function<void(const WhisperModelDownloadProgress&)> onProgress) -> QCoro::Task<QString> {
                WhisperModelDownloadProgress progress;
                progress.receivedBytes = 71 * 1024 * 1024;
                progress.totalBytes = 142 * 1024 * 1024;
                progress.eta = std::chrono::seconds(95);
                onProgress(progress);
                co_await downloadGate.pass();
                modelThere = true;
                co_return QStringLiteral("model");
            };
            if (download)
                d.downloadModel = std::move(download);
            d.startWarmup = [this] { ++warmups; };
            setup = std::make_shared<SetupController>(std::move(d));
            setQuilTheme(&root, &theme);
            root.resize(1120, 760);
            screen =
                new SetupComponent(setup, settings, {[this] { ++openedSettings; }, [this] { ++openedSignIn; }}, &root);
            screen->resize(root.size());
            root.show();
        }
        SetupTile* tile(const char* name) const { return root.findChild<SetupTile*>(QLatin1String(name)); }
        QAbstractButton* button(const char* name) const
        {
            return root.findChild<QAbstractButton*>(QLatin1String(name));
        }
        void shot(const QString& name)
        {
            QTest::qWait(30);
            root.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-setup-") + name
                             + QStringLiteral(".png"));
        }
    };

private Q_SLOTS:
    void checkingShowsOnlyTheBusyIndicator()
    {
        Rig rig(_theme);
        QVERIFY(rig.root.findChild<QWidget*>(QStringLiteral("setupChecking"))->isVisible());
        QVERIFY(!rig.tile("microphoneTile")->isVisible());
        awaitResult(rig.setup->runChecks());
        QVERIFY(rig.tile("microphoneTile")->isVisible());
    }

    void tiles_data()
    {
        QTest::addColumn<AiMode>("mode");
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<bool>("everything");
        QTest::addColumn<QStringList>("expected"); // tile: done|title|subtitle, in order

        QTest::newRow("nothing done") << AiMode::direct << LlmProvider::openAi << false
                                      << QStringList{"microphoneTile:0|Microphone Access|Required for recording audio",
                                                     "apiKeyTile:0|API Key|Required for OpenAI provider",
                                                     "modelTile:0|Whisper Model|ggml-base.en.bin not found"};
        QTest::newRow("everything done") << AiMode::direct << LlmProvider::anthropic << true
                                         << QStringList{
                                                "microphoneTile:1|Microphone Access|Permission granted",
                                                "accessibilityTile:1|Accessibility Permission|Permission granted",
                                                "apiKeyTile:1|API Key|API key configured",
                                                "modelTile:1|Whisper Model|ggml-base.en.bin ready"};
        QTest::newRow("ollama") << AiMode::direct << LlmProvider::ollama << false
                                << QStringList{"apiKeyTile:1|LLM Provider|Ollama (local) - no API key needed"};
        QTest::newRow("gateway, signed out")
            << AiMode::gateway << LlmProvider::openAi << false
            << QStringList{
                   "gatewayTile:0|Gateway Access|Sign in to clean up your dictations through the Ondrelis gateway."};
    }

    void tiles()
    {
        QFETCH(AiMode, mode);
        QFETCH(LlmProvider, provider);
        QFETCH(bool, everything);
        QFETCH(QStringList, expected);
        Rig rig(_theme);
        awaitResult(rig.settings->update(&UserSettings::aiMode, mode));
        awaitResult(rig.settings->update(&UserSettings::llmProvider, provider));
        if (everything) {
            awaitResult(rig.settings->updateApiKey(QStringLiteral("sk-ant-1")));
            rig.recording->granted = true;
            rig.modelThere = true;
        } else {
            rig.platform->accessibility = false;
        }
        awaitResult(rig.setup->runChecks());
        for (const QString& line : expected) {
            const QString name = line.section(':', 0, 0);
            const QStringList parts = line.section(':', 1).split('|');
            SetupTile* tile = rig.tile(qPrintable(name));
            QVERIFY2(tile && tile->isVisible(), qPrintable(name));
            QCOMPARE(tile->isDone(), parts[0] == QLatin1String("1"));
            QCOMPARE(tile->title(), parts[1]);
            QCOMPARE(tile->subtitle(), parts[2]);
        }
        QCOMPARE(rig.tile("gatewayTile")->isVisible(), mode == AiMode::gateway);
        QCOMPARE(rig.tile("apiKeyTile")->isVisible(), mode != AiMode::gateway);
        QCOMPARE(rig.button("setupMainButton")->text(),
                 everything ? QStringLiteral("Finish setup") : QStringLiteral("Refresh status"));
        QCOMPARE(rig.button("grantMicrophone")->isVisible(), !everything);
        QCOMPARE(rig.button("downloadModel")->isVisible(), !everything);
        rig.shot(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').replace(",", ""));

        if (mode == AiMode::gateway) {
            QTest::mouseClick(rig.button("gatewaySignIn"), Qt::LeftButton);
            QCOMPARE(rig.openedSignIn, 1);
        } else if (!everything && provider != LlmProvider::ollama) {
            QTest::mouseClick(rig.button("configureApiKey"), Qt::LeftButton);
            QCOMPARE(rig.openedSettings, 1);
        }
    }

    // A download shows its progress in the model tile, then the tile is done.
    void aDownloadShowsItsProgress()
    {
        Rig rig(_theme);
        awaitResult(rig.setup->runChecks());
        rig.downloadGate.closed = true;
        QTest::mouseClick(rig.button("downloadModel"), Qt::LeftButton);
        QTRY_VERIFY(rig.setup->isDownloading());
        QTRY_COMPARE(rig.tile("modelTile")->subtitle(),
                     QStringLiteral("Downloading ggml-base.en.bin... 71 of 142 MB, about 2 min left"));
        QVERIFY(!rig.button("downloadModel")->isVisible());
        QVERIFY(rig.tile("modelTile")->findChild<QWidget*>(QStringLiteral("tileProgress"))->isVisible());
        rig.shot(QStringLiteral("downloading"));
        rig.downloadGate.open();
        QTRY_VERIFY(rig.tile("modelTile")->isDone());
        QCOMPARE(rig.tile("modelTile")->subtitle(), QStringLiteral("ggml-base.en.bin ready"));
    }

    // The tile drives the real downloader against a model repository on the loopback address: a
    // connection lost halfway leaves the tile ready to try again, and the second try resumes
    // where the first stopped, ends with the model in place and starts the warm-up.
    void aDownloadFromTheRepositoryResumesAfterALostConnection()
    {
        const qint64 size = 3 * 1024 * 1024;
        QByteArray model(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            model[i] = char((i * 13 + i / 509) % 256);
        bool dropFirst = true;
        LoopbackHttpServer repository([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            if (!request.target.endsWith("/ggml-base.en.bin")) {
                response.status = 404;
                return response;
            }
            const QByteArray range = request.header("range");
            const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.size() - 7).toLongLong() : 0;
            if (from > 0) {
                response.status = 206;
                response.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                              + QByteArray::number(size - 1) + '/'
                                                              + QByteArray::number(size)});
            }
            response.body = model.mid(from);
            if (std::exchange(dropFirst, false))
                response.dropAfterBodyBytes = size / 2;
            return response;
        });
        QTemporaryDir folder;
        WhisperModelDownloader::Options options;
        options.repository = repository.baseUrl().resolved(QUrl(QStringLiteral("/models/")));
        options.modelDirectory = folder.path();
        options.freeSpace = [](const QString&) { return std::optional<qint64>(qint64(1) << 40); };
        options.pinFor = [&](const SpeechModel&) {
            return std::optional<WhisperModelDownloader::FilePin>(
                {size, QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()});
        };
        Rig rig(_theme,
                [options](SpeechModel name, std::function<void(const WhisperModelDownloadProgress&)> onProgress) {
                    return [](WhisperModelDownloader::Options o, SpeechModel n,
                              std::function<void(const WhisperModelDownloadProgress&)> report) -> QCoro::Task<QString> {
                        WhisperModelDownloader downloader(std::move(o));
                        co_return co_await downloader.downloadModelWithProgress(std::move(n), {}, std::move(report));
                    }(options, std::move(name), std::move(onProgress));
                });
        awaitResult(rig.setup->runChecks());

        QTest::mouseClick(rig.button("downloadModel"), Qt::LeftButton);
        QTRY_VERIFY(rig.setup->isDownloading());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.setup->isDownloading(), 20000);
        QVERIFY(!rig.tile("modelTile")->isDone());
        QCOMPARE(rig.tile("modelTile")->subtitle(), QStringLiteral("ggml-base.en.bin not found"));
        QVERIFY(rig.button("downloadModel")->isVisible());
        QCOMPARE(rig.warmups, 0);

        QTest::mouseClick(rig.button("downloadModel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.tile("modelTile")->isDone(), 20000);
        QCOMPARE(rig.tile("modelTile")->subtitle(), QStringLiteral("ggml-base.en.bin ready"));
        QCOMPARE(rig.warmups, 1);
        QCOMPARE(repository.requests().size(), 2);
        QCOMPARE(repository.requests().last().header("range"), "bytes=" + QByteArray::number(size / 2) + '-');
        QFile file(folder.filePath(QStringLiteral("ggml-base.en.bin")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == model);
    }

    void theLinuxAccessibilityHelp()
    {
        Rig rig(_theme);
        rig.platform->accessibility = false;
        awaitResult(rig.setup->runChecks());
        QTest::mouseClick(rig.button("openSystemSettings"), Qt::LeftButton);
        QTRY_COMPARE(rig.platform->accessibilityRequests, 1);
        QVERIFY(rig.tile("accessibilityTile")->subtitle().contains(QLatin1String("XTest")));
        QVERIFY(SetupComponent::accessibilityHelp(true).contains(QLatin1String("X11 session")));
    }
};

QTEST_MAIN(TestSetupScreen)
#include "tst_setup_screen.moc"
