#include "core/backend/supabase_client.h"
#include "core/foundation/dev_log.h"
#include "core/services/secure_storage_service.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "di/service_registry.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_speech_engine.h"
#include "fakes/store_fakes.h"
#include "features/cleanup/cleanup_service.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/dictation/followed_dictation_controller.h"
#include "features/history/transcription_history_repository.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/hotkey/keyboard_keys.h"
#include "features/prompt_refinement/prompt_refinement_service.h"
#include "features/settings/settings_controller.h"
#include "features/settings/settings_service.h"
#include "features/transcription/transcription_service.h"
#include "features/transcription/whisper_ggml_service.h"
#include "features/transcription/whisper_model_checker.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "features/transcription/whisper_warmup_helper.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QtTest>

namespace {

class Greeter {
public:
    virtual ~Greeter() = default;
    virtual QString greet() const = 0;
};

class EnglishGreeter : public Greeter {
public:
    explicit EnglishGreeter(int* destroyed = nullptr) : _destroyed(destroyed) {}
    ~EnglishGreeter() override
    {
        if (_destroyed)
            ++*_destroyed;
    }
    QString greet() const override { return QStringLiteral("hello"); }

private:
    int* _destroyed;
};

class FrenchGreeter : public Greeter {
public:
    QString greet() const override { return QStringLiteral("bonjour"); }
};

class AlwaysThere : public WhisperModelChecker {
public:
    QCoro::Task<bool> modelExists(SpeechModel) override { co_return true; }
};

} // namespace

class TestServiceRegistry : public QObject {
    Q_OBJECT
    QTemporaryDir _home;
    int _homes = 0;

    ServiceLocatorDependencies dependencies(const QString& defaultModel)
    {
        ServiceLocatorDependencies dependencies;
        dependencies.backend = makeShared<SupabaseClient>();
        dependencies.speechEngine = std::make_shared<FakeSpeechEngine>();
        // A folder per set of services: an earlier test's vault may still hold its lock until
        // its owners are released on the event loop.
        dependencies.paths = std::make_shared<FolderPlatformPaths>(_home.filePath(QString::number(++_homes)));
        dependencies.secrets = std::make_shared<MemorySecretStore>();
        dependencies.defaultWhisperModel = SpeechModel::named(defaultModel);
        dependencies.clipboard = std::make_shared<FakeClipboard>();
        dependencies.platform = std::make_shared<FakePlatform>();
        dependencies.makeRecorder = [] { return makeShared<FakeRecorder>(); };
        dependencies.hotkeys = std::make_shared<FakeHotkeys>();
        return dependencies;
    }
private Q_SLOTS:
    void registerLookUpTestUnregister()
    {
        ServiceRegistry registry;
        QVERIFY(!registry.isRegistered<Greeter>());
        QVERIFY_THROWS_EXCEPTION(ServiceRegistry::NotRegistered, registry.get<Greeter>());

        registry.registerSingleton<Greeter>(std::make_shared<EnglishGreeter>());
        QVERIFY(registry.isRegistered<Greeter>());
        QCOMPARE(registry.get<Greeter>()->greet(), QStringLiteral("hello"));
        // Keys are interface types: the implementation's own type is not a key.
        QVERIFY(!registry.isRegistered<EnglishGreeter>());

        registry.unregister<Greeter>();
        QVERIFY(!registry.isRegistered<Greeter>());
        registry.unregister<Greeter>(); // unregistering twice is harmless
    }

    void oneInstancePerKeyAndTheLatestWins()
    {
        ServiceRegistry registry;
        registry.registerSingleton<Greeter>(std::make_shared<EnglishGreeter>());
        registry.registerSingleton<Greeter>(std::make_shared<FrenchGreeter>());
        QCOMPARE(registry.get<Greeter>()->greet(), QStringLiteral("bonjour"));
    }

    void unregisteringOnlyDropsTheRegistrysReference()
    {
        int destroyed = 0;
        ServiceRegistry registry;
        registry.registerSingleton<Greeter>(std::make_shared<EnglishGreeter>(&destroyed));
        std::shared_ptr<Greeter> holder = registry.get<Greeter>();

        registry.unregister<Greeter>();
        QCOMPARE(destroyed, 0);
        QCOMPARE(holder->greet(), QStringLiteral("hello"));

        holder.reset();
        QCOMPARE(destroyed, 1);
    }

    void qobjectsAreReleasedOnTheEventLoop()
    {
        ServiceRegistry registry;
        auto segmenter = makeShared<FakeSegmenter>();
        QPointer<FakeSegmenter> watch(segmenter.get());
        registry.registerSingleton<AudioStreamSegmenter>(std::move(segmenter));
        registry.unregister<AudioStreamSegmenter>();
        // Released, but deleted only once the event loop runs: a signal being delivered to it
        // finishes first.
        QVERIFY(watch);
        QTRY_VERIFY(!watch);
    }

    void rebuildReplacesTheSettingsDependentGroupOnly()
    {
        ServiceRegistry registry;
        ServiceLocator locator(registry, dependencies(QStringLiteral("tiny.en")));

        auto keep = std::make_shared<EnglishGreeter>();
        registry.registerSingleton<Greeter>(keep);
        auto cleanup = std::make_shared<FakeCleanup>();
        auto refinement = std::make_shared<FakeRefinement>();
        auto segmenter = makeShared<FakeSegmenter>();
        auto coordinator = makeShared<FakeCoordinator>();
        auto controller =
            makeShared<DictationController>(true, cleanup, std::make_shared<FakeClipboard>(),
                                            std::make_shared<FakeOverlay>(), std::make_shared<FakePlatform>(),
                                            refinement, false, segmenter, std::make_shared<FakeHistory>(), coordinator);
        registry.registerSingleton<CleanupService>(cleanup);
        registry.registerSingleton<PromptRefinementService>(refinement);
        registry.registerSingleton<AudioStreamSegmenter>(segmenter);
        registry.registerSingleton<LiveTranscriptionCoordinator>(coordinator);
        registry.registerSingleton<DictationController>(controller);

        locator.rebuildAiServices();

        QVERIFY(!registry.isRegistered<DictationController>());
        QVERIFY(registry.get<LiveTranscriptionCoordinator>() != coordinator);
        QVERIFY(registry.get<AudioStreamSegmenter>() != segmenter);
        QVERIFY(registry.get<CleanupService>() != cleanup);
        QVERIFY(registry.get<PromptRefinementService>() != refinement);
        QCOMPARE(registry.get<Greeter>(), std::static_pointer_cast<Greeter>(keep));
    }

    // A press's dictation finishes even when the registry lets go of its controller in the
    // middle of it: nobody but the press holds the controller then.
    void aDictationOutlivesItsControllersReplacement()
    {
        ServiceRegistry registry;
        ServiceLocatorDependencies deps = dependencies(QStringLiteral("tiny.en"));
        const auto hotkeys = std::static_pointer_cast<FakeHotkeys>(deps.hotkeys);
        ServiceLocator locator(registry, deps);
        awaitResult(locator.setupServiceLocator());
        awaitResult(hotkeys->registerHotkey(defaultGlobalHotKey(), currentDictationToggle(registry)));

        auto cleanup = std::make_shared<FakeCleanup>();
        Gate cleanupGate;
        cleanupGate.closed = true;
        cleanup->gate = &cleanupGate;
        auto clipboard = std::make_shared<FakeClipboard>();
        auto platform = std::make_shared<FakePlatform>();
        auto history = std::make_shared<FakeHistory>();
        QPointer<DictationController> watched;
        {
            auto coordinator = makeShared<FakeCoordinator>();
            coordinator->finalText = QStringLiteral("hello world");
            auto controller = makeShared<DictationController>(true, cleanup, clipboard, std::make_shared<FakeOverlay>(),
                                                              platform, std::make_shared<FakeRefinement>(), false,
                                                              makeShared<FakeSegmenter>(), history, coordinator);
            watched = controller.get();
            registry.registerSingleton<DictationController>(controller);
        }
        hotkeys->press();
        QTRY_COMPARE(watched->state(), DictationState::recording);
        hotkeys->press();
        QTRY_COMPARE(watched->state(), DictationState::cleaning);

        registry.unregister<DictationController>();
        QTest::qWait(20); // long enough for a released controller to be deleted
        QVERIFY(watched);
        cleanupGate.open();
        QTRY_COMPARE(history->entries.size(), 1);
        QCOMPARE(clipboard->copied, QStringList{"hello world"});
        QCOMPARE(platform->pastes, 1);
        QTRY_VERIFY(!watched); // released once the press's work is done
    }

    // A settings change while a dictation is under way replaces the dictation services once
    // it is over: the next press stops that dictation instead of opening a second microphone.
    void aSettingsChangeWaitsForTheDictationUnderWay()
    {
        ServiceRegistry registry;
        ServiceLocatorDependencies deps = dependencies(QStringLiteral("tiny.en"));
        const auto hotkeys = std::static_pointer_cast<FakeHotkeys>(deps.hotkeys);
        QList<std::shared_ptr<FakeRecorder>> recorders;
        deps.makeRecorder = [&recorders] {
            recorders << makeShared<FakeRecorder>();
            return recorders.last();
        };
        ServiceLocator locator(registry, deps);
        awaitResult(locator.setupServiceLocator());
        awaitResult(hotkeys->registerHotkey(defaultGlobalHotKey(), currentDictationToggle(registry)));

        const std::shared_ptr<DictationController> current = registry.get<DictationController>();
        hotkeys->press();
        QTRY_COMPARE(current->state(), DictationState::recording);

        awaitResult(registry.get<SettingsController>()->update(&UserSettings::micSensitivity, 0.3));
        QCOMPARE(registry.get<DictationController>(), current);
        hotkeys->press();
        QTRY_COMPARE(current->state(), DictationState::idle);
        QTRY_VERIFY(registry.get<DictationController>() != current);
        QCOMPARE(recorders.first()->starts, 1);
        QCOMPARE(recorders.first()->stops, 1);
        QCOMPARE(recorders.last()->starts, 0);
    }

    void transcriptionServiceFollowsTheSettings_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("outputLanguage");
        QTest::addColumn<QString>("engineModel");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<bool>("modeLine");
        QTest::newRow("english tiny, local") << "tiny.en"
                                             << "local"
                                             << "auto"
                                             << "tiny.en"
                                             << "en" << false << false;
        QTest::newRow("english turbo") << "large-v3-turbo.en"
                                       << "autoFallback"
                                       << "auto"
                                       << "large-v3-turbo"
                                       << "auto" << false << true;
        QTest::newRow("english large") << "large.en"
                                       << "local"
                                       << "de"
                                       << "large.en"
                                       << "en" << true << false;
        QTest::newRow("cloud mode still local") << "base"
                                                << "cloud"
                                                << "auto"
                                                << "base"
                                                << "auto" << false << true;
        QTest::newRow("unknown name") << "whisper"
                                      << "local"
                                      << "auto"
                                      << "large-v3-turbo"
                                      << "auto" << false << false;
    }

    void transcriptionServiceFollowsTheSettings()
    {
        QFETCH(QString, model);
        QFETCH(QString, mode);
        QFETCH(QString, outputLanguage);
        QFETCH(QString, engineModel);
        QFETCH(QString, language);
        QFETCH(bool, translate);
        QFETCH(bool, modeLine);

        ServiceRegistry registry;
        const SpeechSettings settings{SpeechModel::named(model), *whisperModeFromName(mode), outputLanguage};
        ServiceLocator locator(registry, dependencies(model));
        QStringList log;
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        const auto service =
            std::dynamic_pointer_cast<WhisperGgmlService>(locator.createTranscriptionService(settings));
        devlog::setSinkForTesting({});
        QVERIFY(service);
        QCOMPARE(service->model().name(), engineModel);
        QCOMPARE(service->language(), language);
        QCOMPARE(service->translate(), translate);
        QCOMPARE(log.contains(QStringLiteral("Live transcription is locked to local Whisper; ignoring mode ") + mode
                              + QLatin1Char('.')),
                 modeLine);
    }

    void setupRegistersTheSpeechRowsAndRebuildRestartsTheWarmup()
    {
        ServiceRegistry registry;
        int warmups = 0;
        ServiceLocatorDependencies deps = dependencies(QStringLiteral("tiny.en"));
        deps.warmupRoutine.run = [&](std::shared_ptr<TranscriptionService>) -> QCoro::Task<void> {
            ++warmups;
            co_return;
        };
        auto checker = std::make_shared<AlwaysThere>();
        deps.modelChecker = checker;
        ServiceLocator locator(registry, deps);
        awaitResult(locator.setupServiceLocator());
        QVERIFY(registry.isRegistered<SecureStorageService>());
        QVERIFY(registry.isRegistered<SettingsService>());
        QVERIFY(registry.get<TranscriptionHistoryRepository>()->isLoaded());
        QCOMPARE(registry.get<SettingsController>()->values().whisperModel.name(), QStringLiteral("tiny.en"));
        QVERIFY(registry.isRegistered<WhisperModelChecker>());
        QVERIFY(registry.isRegistered<WhisperWarmupController>());
        QVERIFY(registry.isRegistered<TranscriptionService>());
        QVERIFY(registry.isRegistered<LiveTranscriptionCoordinator>());

        QCOMPARE(warmups, 0);
        const auto before = registry.get<TranscriptionService>();
        locator.rebuildAiServices();
        QVERIFY(registry.get<TranscriptionService>() != before);
        QTRY_COMPARE(warmups, 1);
        QTRY_VERIFY(registry.get<WhisperWarmupController>()->isReady());

        // Any settings change, even the microphone sensitivity, rebuilds the group with the
        // current settings; only a change of the speech model warms the engine up again.
        const std::shared_ptr<SettingsController> settings = registry.get<SettingsController>();
        const auto service = registry.get<TranscriptionService>();
        awaitResult(settings->update(&UserSettings::micSensitivity, 0.8));
        QVERIFY(registry.get<TranscriptionService>() != service);
        for (int i = 0; i < 5; ++i) {
            awaitResult(settings->update(&UserSettings::micSensitivity, 0.1 * i));
            awaitResult(settings->update(&UserSettings::ollamaModel, QStringLiteral("llama3.%1").arg(i)));
            awaitResult(settings->update(&UserSettings::refineToAiPrompt, i % 2 == 1));
            awaitResult(settings->update(&UserSettings::outputLanguage,
                                         i % 2 == 0 ? QStringLiteral("de") : QStringLiteral("auto")));
        }
        QTest::qWait(10);
        QCOMPARE(warmups, 1);
        awaitResult(settings->update(&UserSettings::whisperModel, SpeechModel::named(QStringLiteral("base.en"))));
        QCOMPARE(std::dynamic_pointer_cast<WhisperGgmlService>(registry.get<TranscriptionService>())->model().name(),
                 QStringLiteral("base.en"));
        QTRY_COMPARE(warmups, 2);
    }

    // A dictation that fails while a settings change waits for it: the error reaches the views
    // that follow the dictation before the services are replaced, and the replacement goes on
    // showing it (the pill is not left blank).
    void aFailedStartReachesTheViewsBeforeTheServicesAreReplaced()
    {
        ServiceRegistry registry;
        ServiceLocatorDependencies deps = dependencies(QStringLiteral("tiny.en"));
        const auto hotkeys = std::static_pointer_cast<FakeHotkeys>(deps.hotkeys);
        const auto engine = std::static_pointer_cast<FakeSpeechEngine>(deps.speechEngine);
        Gate opening;
        opening.closed = true;
        engine->openWait = [&opening] { return opening.pass(); };
        engine->openError = [] {
            throw TranscriptionException(QStringLiteral("Failed to load model: truncated file"));
        };
        ServiceLocator locator(registry, deps);
        awaitResult(locator.setupServiceLocator());
        awaitResult(hotkeys->registerHotkey(defaultGlobalHotKey(), currentDictationToggle(registry)));

        QObject view;
        QStringList shown;
        FollowedDictationController followed(&view, registry.get<CurrentDictationController>(),
                                             [&](DictationController& controller) {
                                                 return QList<QMetaObject::Connection>{
                                                     connect(&controller, &DictationController::errorEvent, &view,
                                                             [&](const QString& message) { shown << message; })};
                                             },
                                             {});
        const std::shared_ptr<DictationController> first = registry.get<DictationController>();
        hotkeys->press();
        QTRY_COMPARE(first->state(), DictationState::recording);
        awaitResult(registry.get<SettingsController>()->update(&UserSettings::micSensitivity, 0.3));
        QCOMPARE(registry.get<DictationController>(), first);

        opening.open();
        QTRY_VERIFY(registry.get<DictationController>() != first);
        QCOMPARE(shown, QStringList{QStringLiteral("Whisper native library failed to load.")});
        QCOMPARE(registry.get<DictationController>()->state(), DictationState::error);
        QCOMPARE(followed.get(), registry.get<DictationController>());
    }

    // A press of the shortcut toggles whichever dictation controller the registry holds at
    // that moment.
    void thePressTogglesTheCurrentController()
    {
        ServiceRegistry registry;
        ServiceLocatorDependencies deps = dependencies(QStringLiteral("tiny.en"));
        const auto hotkeys = std::static_pointer_cast<FakeHotkeys>(deps.hotkeys);
        ServiceLocator locator(registry, deps);
        awaitResult(locator.setupServiceLocator());
        QVERIFY(registry.isRegistered<DictationController>());
        QVERIFY(registry.isRegistered<HotkeyService>());

        awaitResult(hotkeys->registerHotkey(defaultGlobalHotKey(), currentDictationToggle(registry)));

        // A press reaches the controller the registry holds at that moment.
        auto controller = makeShared<DictationController>(
            true, std::make_shared<FakeCleanup>(), std::make_shared<FakeClipboard>(), std::make_shared<FakeOverlay>(),
            std::make_shared<FakePlatform>(), std::make_shared<FakeRefinement>(), false, makeShared<FakeSegmenter>(),
            std::make_shared<FakeHistory>(), makeShared<FakeCoordinator>());
        registry.registerSingleton<DictationController>(controller);
        hotkeys->press();
        QTRY_COMPARE(controller->state(), DictationState::recording);
    }

    // The text services follow the provider settings; the gateway mode passes refinement through.
    void textServicesFollowTheProviderSettings()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            const QJsonObject reply =
                request.target == "/api/chat"
                    ? QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", "From Ollama."}}}}
                    : QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "From Anthropic."}}}}};
            response.body = QJsonDocument(reply).toJson();
            return response;
        });
        ServiceRegistry registry;
        ServiceLocatorDependencies deps = dependencies(QStringLiteral("tiny.en"));
        deps.llmEndpoints.openAi = deps.llmEndpoints.anthropic = deps.llmEndpoints.gemini = server.baseUrl();
        ServiceLocator locator(registry, deps);
        awaitResult(locator.setupServiceLocator());
        const auto settings = registry.get<SettingsController>();

        awaitResult(settings->update(&UserSettings::llmProvider, LlmProvider::ollama));
        awaitResult(settings->update(&UserSettings::ollamaBaseUrl, server.baseUrl().toString()));
        awaitResult(settings->update(&UserSettings::ollamaModel, QStringLiteral("mistral")));
        QCOMPARE(awaitResult(registry.get<CleanupService>()->cleanup(QStringLiteral("um hi"))),
                 QStringLiteral("From Ollama."));
        QCOMPARE(QJsonDocument::fromJson(server.requests().last().body).object().value("model").toString(),
                 QStringLiteral("mistral"));

        awaitResult(settings->update(&UserSettings::llmProvider, LlmProvider::anthropic));
        awaitResult(settings->updateApiKey(QStringLiteral("sk-ant-test-key-123456")));
        awaitResult(settings->update(&UserSettings::llmModel, QStringLiteral("claude-sonnet-4-5")));
        QCOMPARE(awaitResult(registry.get<PromptRefinementService>()->refineToPrompt(QStringLiteral("do it"))),
                 QStringLiteral("From Anthropic."));
        QCOMPARE(server.requests().last().target, QByteArray("/v1/messages"));
        QCOMPARE(server.requests().last().header("x-api-key"), QByteArray("sk-ant-test-key-123456"));
        QCOMPARE(QJsonDocument::fromJson(server.requests().last().body).object().value("model").toString(),
                 QStringLiteral("claude-sonnet-4-5"));

        const qsizetype sent = server.requests().size();
        awaitResult(settings->update(&UserSettings::aiMode, AiMode::gateway));
        QCOMPARE(awaitResult(registry.get<PromptRefinementService>()->refineToPrompt(QStringLiteral(" as said "))),
                 QStringLiteral(" as said "));
        QCOMPARE(server.requests().size(), sent);
    }
};

QTEST_GUILESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
