/*
 * Runs SetupController against real settings and auth controllers, in-memory preferences, and
 * fakes for recording, platform and sign-in. A test builds a Rig, changes its settings or fakes,
 * runs the checks or a single action, and reads the outcome from the getters and the changed
 * signal. Model lookup, download and warm-up are lambdas over the Rig's own fields, so no network
 * or model file is involved. Changes to the fakes must come before the check that reads them,
 * except for the sign-in, which takes effect at once.
 */
#include "fakes/dictation_fakes.h"
#include "fakes/fake_auth_service.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/recording/recording_service.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/setup/setup_controller.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

// Lets these enumerations travel in a QVariant and serve as test data columns. The macros must
// stand at file scope, ahead of the addColumn and QFETCH calls that use the types.
Q_DECLARE_METATYPE(AiMode)
Q_DECLARE_METATYPE(LlmProvider)
Q_DECLARE_METATYPE(WhisperMode)

// The first-run checklist: which items a configuration needs, when it is ready, and its actions.
class TestSetupController : public QObject {
    Q_OBJECT

    struct Rig {
        // Declaration order matters: settings is built from preferences and auth from authService.
        // setup comes last and is therefore destroyed first, while the fields its lambdas use
        // still exist.
        std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
        // The service and the controller get the same default model, so it is base.en both before
        // and after the load.
        std::shared_ptr<SettingsController> settings =
            std::make_shared<SettingsController>(std::make_shared<SharedPreferencesSettingsService>(
                                                     preferences, SpeechModel::named(QStringLiteral("base.en"))),
                                                 SpeechModel::named(QStringLiteral("base.en")));
        std::shared_ptr<FakeRecordingService> recording = std::make_shared<FakeRecordingService>();
        std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
        std::shared_ptr<FakeAuthService> authService = std::make_shared<FakeAuthService>();
        std::shared_ptr<AuthController> auth = std::make_shared<AuthController>(authService);
        // Stands in for the model file on disk; a successful download sets it.
        bool modelThere = true;
        QStringList downloads;
        int warmups = 0;
        std::unique_ptr<SetupController> setup;

        Rig()
        {
            awaitResult(settings->loadSettings());
            // The empty braces are the three callbacks, which are filled in below before the whole
            // struct is moved into the controller.
            SetupControllerDependencies d{settings, recording, platform, auth, {}, {}, {}};
            // Gives the same answer for whatever model is asked about. This lambda and the next
            // two capture this, so a Rig must stay where it was built.
            d.modelExists = [this](SpeechModel name) -> QCoro::Task<bool> {
                Q_UNUSED(name);
                co_return modelThere;
            };
            d.downloadModel =
                [this](SpeechModel model,
                       std::function<void(const WhisperModelDownloadProgress&)> onProgress) -> QCoro::Task<QString> {
                const QString name = model.name();
                downloads << name;
                // One report at 50 of 100 bytes goes out before the outcome is decided, so a
                // download that fails has shown progress as well.
                WhisperModelDownloadProgress half;
                half.receivedBytes = 50;
                half.totalBytes = 100;
                onProgress(half);
                // Asking for "tiny" is how a test gets a failed download. The throw comes before
                // modelThere is set, so that flag keeps its earlier value.
                if (name == QLatin1String("tiny"))
                    throw HttpException(QStringLiteral("Model download failed (HTTP 404)"), QUrl());
                modelThere = true;
                co_return QStringLiteral("/models/ggml-") + name + QStringLiteral(".bin");
            };
            d.startWarmup = [this] { ++warmups; };
            setup = std::make_unique<SetupController>(std::move(d));
        }
    };

private Q_SLOTS:
    // The last column is the expected readiness. The rows come largely in pairs that differ in one
    // input, so a failing row points at the rule that broke.
    void readiness_data()
    {
        QTest::addColumn<AiMode>("mode");
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("autoPaste");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<WhisperMode>("engine");
        QTest::addColumn<bool>("model");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("ready");

        const auto openAi = LlmProvider::openAi;
        QTest::newRow("everything there")
            << AiMode::direct << openAi << "sk-1" << true << true << WhisperMode::local << true << false << true;
        QTest::newRow("no key") << AiMode::direct << openAi << "" << true << true << WhisperMode::local << true << false
                                << false;
        QTest::newRow("ollama needs no key") << AiMode::direct << LlmProvider::ollama << "" << true << true
                                             << WhisperMode::local << true << false << true;
        // Accessibility matters when auto-paste is on: this row is ready without it, and the next
        // one, with auto-paste on, is not.
        QTest::newRow("no accessibility, auto-paste off")
            << AiMode::direct << openAi << "k" << false << false << WhisperMode::local << true << false << true;
        QTest::newRow("no accessibility, auto-paste on")
            << AiMode::direct << openAi << "k" << true << false << WhisperMode::local << true << false << false;
        QTest::newRow("no model") << AiMode::direct << openAi << "k" << true << true << WhisperMode::local << false
                                  << false << false;
        // Same inputs as the row above apart from the engine; the cloud engine needs no local
        // model.
        QTest::newRow("no model, cloud engine")
            << AiMode::direct << openAi << "k" << true << true << WhisperMode::cloud << false << false << true;
        // The key is empty in both gateway rows, so the sign-in alone decides.
        QTest::newRow("gateway signed out")
            << AiMode::gateway << openAi << "" << true << true << WhisperMode::local << true << false << false;
        QTest::newRow("gateway signed in")
            << AiMode::gateway << openAi << "" << true << true << WhisperMode::local << true << true << true;
    }

    void readiness()
    {
        QFETCH(AiMode, mode);
        QFETCH(LlmProvider, provider);
        QFETCH(QString, key);
        QFETCH(bool, autoPaste);
        QFETCH(bool, accessibility);
        QFETCH(WhisperMode, engine);
        QFETCH(bool, model);
        QFETCH(bool, signedIn);
        QFETCH(bool, ready);
        Rig rig;
        awaitResult(rig.settings->update(&UserSettings::aiMode, mode));
        awaitResult(rig.settings->update(&UserSettings::llmProvider, provider));
        awaitResult(rig.settings->updateApiKey(key));
        // Written past the controller, which does not see it until the reload on the next line.
        // The values set through update() and updateApiKey() are already stored and come back with
        // that reload.
        awaitResult(rig.preferences->setBool(QStringLiteral("auto_paste"), autoPaste));
        awaitResult(rig.settings->loadSettings());
        awaitResult(rig.settings->update(&UserSettings::whisperMode, engine));
        rig.platform->accessibility = accessibility;
        rig.modelThere = model;
        if (signedIn)
            rig.authService->signIn(QStringLiteral("ada"));
        // A new controller counts as checking before any run has started, and stops doing so once
        // the first run is over.
        QVERIFY(rig.setup->isChecking());
        QSignalSpy changed(rig.setup.get(), &Observable::changed);
        awaitResult(rig.setup->runChecks());
        QCOMPARE(changed.size(), 2); // at the start and the end of the run
        QVERIFY(!rig.setup->isChecking());
        QCOMPARE(rig.setup->isReady(), ready);
    }

    // The sign-in state is read live: signing in makes a gateway checklist ready at once.
    void signingInCompletesTheGatewayChecklist()
    {
        Rig rig;
        awaitResult(rig.settings->update(&UserSettings::aiMode, AiMode::gateway));
        awaitResult(rig.setup->runChecks());
        QVERIFY(!rig.setup->isReady());
        // Created after the run, so the signals of the run itself are not counted.
        QSignalSpy changed(rig.setup.get(), &Observable::changed);
        rig.authService->signIn(QStringLiteral("ada"));
        // At least one, because the exact number of signals per sign-in is not part of the rule.
        // No second runChecks() follows, so readiness has to come from the current sign-in state.
        QVERIFY(changed.size() >= 1);
        QVERIFY(rig.setup->isReady());
    }

    void failedChecksCountAsNotDone()
    {
        Rig rig;
        // The run must swallow the recorder's failure and report the microphone as not granted; an
        // exception leaving runChecks() would come out of awaitResult and fail the test.
        rig.recording->fails = true;
        awaitResult(rig.setup->runChecks());
        QVERIFY(!rig.setup->microphoneGranted());
        rig.recording->fails = false;
        rig.recording->granted = true;
        // The request updates the state by itself, with no new run of the checks.
        awaitResult(rig.setup->requestMicPermission());
        QVERIFY(rig.setup->microphoneGranted());
        rig.platform->accessibility = false;
        awaitResult(rig.setup->refreshAccessibility());
        QVERIFY(!rig.setup->accessibilityGranted());
        // Nothing is awaited here, so the request may reach the platform later. QTRY_COMPARE keeps
        // the event loop running until the count is 1 or its time is up.
        rig.setup->requestAccessibilityPermission();
        QTRY_COMPARE(rig.platform->accessibilityRequests, 1);
    }

    // A download reports its progress, then marks the model present and starts the warm-up; a
    // failed one leaves it missing.
    void downloadingTheModel()
    {
        Rig rig;
        rig.modelThere = false;
        // The run makes the controller find out that the model is missing, so the next check rests
        // on a real lookup.
        awaitResult(rig.setup->runChecks());
        QVERIFY(!rig.setup->modelDownloaded());
        // Built from the chosen model: "ggml-", then "base.en", then ".bin".
        QCOMPARE(rig.setup->modelFileName(), QStringLiteral("ggml-base.en.bin"));
        QList<std::optional<qint64>> seen;
        // Notes the progress at each signal: the received bytes during a download, nullopt when
        // there is none. The connection stays active for the second download too.
        connect(rig.setup.get(), &Observable::changed, this, [&] {
            seen << (rig.setup->downloadProgress() ? std::optional<qint64>(rig.setup->downloadProgress()->receivedBytes)
                                                   : std::nullopt);
        });
        awaitResult(rig.setup->downloadModel());
        QCOMPARE(rig.downloads, QStringList{QStringLiteral("base.en")});
        QVERIFY(rig.setup->modelDownloaded());
        QVERIFY(!rig.setup->isDownloading());
        QCOMPARE(rig.warmups, 1);
        // Looks for the halfway report among the signals instead of fixing their number and order.
        QVERIFY(seen.contains(std::optional<qint64>(50)));

        // modelThere is still true from the first download, so the missing state below must come
        // from how the controller handles the failure. The HttpException does not reach
        // awaitResult, and the warm-up count stays at 1.
        awaitResult(rig.settings->update(&UserSettings::whisperModel, SpeechModel::named(QStringLiteral("tiny"))));
        awaitResult(rig.setup->downloadModel());
        QVERIFY(!rig.setup->modelDownloaded());
        QCOMPARE(rig.warmups, 1);
    }
};

QTEST_GUILESS_MAIN(TestSetupController)
#include "tst_setup_controller.moc"
