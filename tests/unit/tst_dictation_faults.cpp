#include "core/backend/supabase_client.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/services/json_file_preferences.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "fakes/dictation_fakes.h"
#include "fakes/store_fakes.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/history/transcription_history_entry.h"
#include "features/history/transcription_history_repository.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/settings/settings_controller.h"
#include "features/transcription/engine/live_recognition_session.h"
#include "features/transcription/whisper_speech_engine.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "screens/pill/recording_overlay.h"
#include "support/engine_pace.h"
#include "support/loopback_http_server.h"
#include "support/openai_echo.h"
#include "support/real_model.h"
#include "support/wait_for.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <map>
#include <random>

namespace {

// The faults a dictation can meet; each dictation draws its own set.
enum class Fault {
    micStopsDelivering,
    micDisconnected,
    doublePressAtStart,
    doublePressAtStop,
    settingsChange,
    providerFails,
    providerTimesOut,
    providerAnswersGarbage,
    pasteRefused,
    historyWriteFails,
    pressDuringWarmup,
};

const std::map<Fault, const char*> kFaultNames{
    {Fault::micStopsDelivering, "microphone stops delivering"},
    {Fault::micDisconnected, "microphone disconnected"},
    {Fault::doublePressAtStart, "double press at start"},
    {Fault::doublePressAtStop, "double press at stop"},
    {Fault::settingsChange, "settings change"},
    {Fault::providerFails, "provider fails"},
    {Fault::providerTimesOut, "provider times out"},
    {Fault::providerAnswersGarbage, "provider answers garbage"},
    {Fault::pasteRefused, "paste refused"},
    {Fault::historyWriteFails, "history write fails"},
    {Fault::pressDuringWarmup, "press during a warm-up"},
};

const QString kApiKey = QStringLiteral("sk-fault-injection-0123456789abcdefSECRET");

// When during a dictation the settings change.
enum class Moment { starting, recording, transcribing, cleaning, pasting, idle };

enum class ProviderMode { echo, fail, silent, garbage };

// The preferences file on disk, whose writes can be made to fail (a full disk).
class DiskPreferences : public PreferencesStore {
public:
    explicit DiskPreferences(const QString& path) : _file(JsonFilePreferences::open(path)) {}
    bool failWrites = false;

    bool containsKey(const QString& key) const override { return _file->containsKey(key); }
    std::optional<QString> getString(const QString& key) const override { return _file->getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return _file->getBool(key); }
    std::optional<double> getDouble(const QString& key) const override { return _file->getDouble(key); }
    QCoro::Task<void> setString(const QString& key, const QString& value) override
    {
        _refuseWhenFull();
        co_await _file->setString(key, value);
    }
    QCoro::Task<void> setBool(const QString& key, bool value) override
    {
        _refuseWhenFull();
        co_await _file->setBool(key, value);
    }
    QCoro::Task<void> setDouble(const QString& key, double value) override
    {
        _refuseWhenFull();
        co_await _file->setDouble(key, value);
    }
    QCoro::Task<void> remove(const QString& key) override
    {
        _refuseWhenFull();
        co_await _file->remove(key);
    }

    // The history as the file on disk holds it, newest first.
    QList<TranscriptionHistoryEntry> historyOnDisk() const
    {
        QFile file(_file->path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
        return transcription_history::decode(stored.value(TranscriptionHistoryRepository::storageKey).toString());
    }

private:
    void _refuseWhenFull() const
    {
        if (failWrites)
            throw StorageException(QStringLiteral("No space left on device"));
    }
    std::shared_ptr<JsonFilePreferences> _file;
};

} // namespace

// A few hundred dictations through the real dictation controller, microphone stream, live
// coordinator and speech engine (the real tiny.en model), pressed through the shortcut as a
// user would, with faults drawn from a numbered random sequence (printed;
// ONDRELIS_FAULT_SEQUENCE replays a run, ONDRELIS_FAULT_DICTATIONS sets how many). After each dictation the invariants
// are checked: the controller is back in idle or error, the text it produced is in the history
// once (or its failure logged) and on the clipboard, no live session or microphone is left
// open, and the log holds no secret. The run reads what a user would see and keep: the history
// from the preferences file on disk, errors and recordings from the status pill that follows the
// app's current dictation, and speech pressed into a warm-up (after a change of speech model)
// must not be thrown away.
//
// The run is bounded by its work, not by the clock: the dictations go in batches of 20 (one
// data row each, so no test function nears Qt Test's per-function limit on a slow machine), and
// a dictation counts as jammed only after a limit scaled to the engine's measured pace.
class TestDictationFaults : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    ServiceRegistry _registry;
    std::unique_ptr<ServiceLocator> _locator;
    std::unique_ptr<LoopbackHttpServer> _provider;
    std::shared_ptr<FakeHotkeys> _hotkeys;
    std::shared_ptr<FakeClipboard> _clipboard;
    std::shared_ptr<FakePlatform> _platform;
    std::shared_ptr<DiskPreferences> _preferences;
    // The status pill, as the dashboard shows it, in a window of its own.
    std::unique_ptr<QWidget> _window;
    RecordingOverlay* _overlay = nullptr;
    int _warmups = 0;
    int _modelChanges = 0;
    int _otherChanges = 0;
    QList<std::shared_ptr<FakeRecorder>> _recorders;
    ProviderMode _providerMode = ProviderMode::echo;
    QStringList _log; // the developer log, each line with the time since the start
    QElapsedTimer _clock;

    // The run, across the batches.
    static constexpr int kBatch = 20;
    quint32 _sequence = 20261216u;
    int _dictations = 200;
    std::mt19937 _random;
    QByteArray _speech;
    std::map<Fault, int> _injected;
    QStringList _violations;
    int _withText = 0;
    int _stored = 0;
    int _done = 0;
    int _stopsDuringWarmup = 0;
    int _notYetOnDisk = 0; // dictations whose history write failed, kept in memory
    bool _jammed = false;

    LoopbackHttpServer::Response _answer(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        switch (_providerMode) {
        case ProviderMode::echo: return openAiEcho(request);
        case ProviderMode::fail:
            // A refusal that repeats the key it was given, as some providers do.
            response.status = 401;
            response.body =
                QJsonDocument(
                    QJsonObject{{"error", QJsonObject{{"message", "Incorrect API key provided: " + kApiKey}}}})
                    .toJson(QJsonDocument::Compact);
            break;
        case ProviderMode::silent: response.neverAnswer = true; break;
        case ProviderMode::garbage:
            response.body = QByteArrayLiteral("<html><body>502 upstream hiccup \xff\xfe</body></html>");
            break;
        }
        return response;
    }

    // Runs the event loop until the condition holds, for at most a minute of a quick machine's
    // time scaled to this machine's pace: a jam lasts for ever, while a slow, loaded machine
    // may take a while over one dictation.
    template <typename Condition>
    static bool waitUntil(Condition condition)
    {
        static const int limit = engine_pace::limitMs(60000);
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < limit)
            QTest::qWait(2);
        return condition();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(real_model::path()))
            QSKIP(qPrintable(real_model::missingReason()));
        qputenv("XDG_DATA_HOME", _home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", _home.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(_home.filePath(QStringLiteral("run")));
        QFile(_home.filePath(QStringLiteral("run")))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString models =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ondrelis/models");
        QVERIFY(QDir().mkpath(models));
        QVERIFY(QFile::link(real_model::path(), models + QStringLiteral("/ggml-tiny.en.bin")));
        // A second speech model to switch to: the same weights under another name, which the
        // engine loads (and warms up) anew.
        QVERIFY(QFile::link(real_model::path(), models + QStringLiteral("/ggml-base.en.bin")));
        _clock.start();
        devlog::setSinkForTesting(
            [this](const QString& line) { _log << QStringLiteral("%1 ms: %2").arg(_clock.elapsed()).arg(line); });

        _provider = std::make_unique<LoopbackHttpServer>([this](const auto& request) { return _answer(request); });
        _hotkeys = std::make_shared<FakeHotkeys>();
        _clipboard = std::make_shared<FakeClipboard>();
        _platform = std::make_shared<FakePlatform>();
        _preferences = std::make_shared<DiskPreferences>(_home.filePath(QStringLiteral("config/preferences.json")));

        ServiceLocatorDependencies dependencies;
        dependencies.backend = makeShared<SupabaseClient>();
        dependencies.speechEngine = std::make_shared<WhisperSpeechEngine>();
        dependencies.paths = std::make_shared<FolderPlatformPaths>(_home.filePath(QStringLiteral("app")));
        dependencies.secrets = std::make_shared<MemorySecretStore>();
        dependencies.preferences = _preferences;
        dependencies.defaultWhisperModel = SpeechModel::named(QStringLiteral("tiny.en"));
        dependencies.llmEndpoints.openAi = _provider->baseUrl();
        dependencies.llmEndpoints.timeouts =
            HttpTimeouts{std::chrono::seconds(2), std::chrono::milliseconds(400), std::chrono::milliseconds(0)};
        dependencies.clipboard = _clipboard;
        dependencies.platform = _platform;
        dependencies.hotkeys = _hotkeys;
        dependencies.makeRecorder = [this] {
            _recorders << makeShared<FakeRecorder>();
            return _recorders.last();
        };
        _locator = std::make_unique<ServiceLocator>(_registry, std::move(dependencies));
        awaitResult(_locator->setupServiceLocator());
        awaitResult(_registry.get<SettingsController>()->updateApiKey(kApiKey));
        const int warmupLimit = engine_pace::limitMs(60000); // measured before the warm-up shares the cores
        awaitResult(_registry.get<WhisperWarmupController>()->warmup(), warmupLimit);
        awaitResult(_registry.get<WhisperWarmupController>()->waitUntilReady(), warmupLimit);
        QVERIFY2(_registry.get<WhisperWarmupController>()->isReady(), qPrintable(_log.join(QLatin1Char('\n'))));
        awaitResult(_hotkeys->registerHotkey(defaultGlobalHotKey(), currentDictationToggle(_registry)));
        connect(_registry.get<WhisperWarmupController>().get(), &Observable::changed, this,
                [this, warming = false]() mutable {
                    const bool now = _registry.get<WhisperWarmupController>()->isWarming();
                    if (now && !warming)
                        ++_warmups;
                    warming = now;
                });

        // The offscreen platform says once per layout that it cannot pass size hints on.
        static QtMessageHandler passOn = nullptr;
        passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.contains(QLatin1String("does not support propagateSizeHints")))
                passOn(type, context, message);
        });
        _window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(_window.get());
        RecordingOverlay::Inputs overlay;
        overlay.controller = _registry.get<CurrentDictationController>();
        overlay.warmup = _registry.get<WhisperWarmupController>();
        _overlay = new RecordingOverlay(overlay, _window.get());
        layout->addWidget(_overlay);
        _window->resize(480, 160);
        _window->show();

        if (qEnvironmentVariableIsSet("ONDRELIS_FAULT_SEQUENCE"))
            _sequence = quint32(qEnvironmentVariableIntValue("ONDRELIS_FAULT_SEQUENCE"));
        if (qEnvironmentVariableIsSet("ONDRELIS_FAULT_DICTATIONS"))
            _dictations = qEnvironmentVariableIntValue("ONDRELIS_FAULT_DICTATIONS");
        qInfo("fault injection: random sequence %u (ONDRELIS_FAULT_SEQUENCE replays it), %d dictations", _sequence,
              _dictations);
        _random = std::mt19937(_sequence);
        _speech = real_model::jfkPcm();
        QVERIFY(_speech.size() > 32000 * 8);
    }

    void cleanupTestCase()
    {
        _window.reset();
        _locator.reset();
        devlog::setSinkForTesting({});
    }

    // One batch of dictations; the random sequence runs on from the batch before.
    void dictationsUnderRandomFaults_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        for (int first = 1; first <= _dictations; first += kBatch) {
            const int last = std::min(_dictations, first + kBatch - 1);
            QTest::addRow("dictations %d-%d", first, last) << first << last;
        }
    }

    void dictationsUnderRandomFaults()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        if (_jammed)
            QSKIP("a dictation before this batch jammed");
        QCOMPARE(first, _done + 1);
        const quint32 sequence = _sequence;
        std::mt19937& random = _random;
        const QByteArray& speech = _speech;
        std::map<Fault, int>& injected = _injected;
        QStringList& violations = _violations;
        const qsizetype violationsBefore = violations.size();
        int& withText = _withText;
        int& stored = _stored;
        const auto chance = [&random](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
        const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

        for (int run = first; run <= last; ++run, ++_done) {
            // The plan of this dictation.
            QSet<Fault> faults;
            for (const auto& [fault, name] : kFaultNames) {
                const double p = fault == Fault::settingsChange ? 0.2 : 0.08;
                if (chance(p))
                    faults.insert(fault);
            }
            if (faults.contains(Fault::micStopsDelivering) && faults.contains(Fault::micDisconnected))
                faults.remove(Fault::micDisconnected);
            const int providerFaults = int(faults.contains(Fault::providerFails))
                                       + int(faults.contains(Fault::providerTimesOut))
                                       + int(faults.contains(Fault::providerAnswersGarbage));
            if (providerFaults > 1) {
                faults.remove(Fault::providerTimesOut);
                faults.remove(Fault::providerAnswersGarbage);
            }
            for (Fault fault : std::as_const(faults))
                ++injected[fault];
            const Moment settingsMoment = Moment(pick(0, 5));
            // A piece of speech, or silence now and then.
            const bool silence = chance(0.1);
            const int seconds10 = pick(6, 25); // tenths of a second
            const qsizetype length = qsizetype(seconds10) * 3200;
            const qsizetype offset = qsizetype(pick(0, int((speech.size() - length) / 3200) - 1)) * 3200;
            const QByteArray audio = silence ? QByteArray(length, '\0') : speech.mid(offset, length);

            _providerMode = faults.contains(Fault::providerFails)            ? ProviderMode::fail
                            : faults.contains(Fault::providerTimesOut)       ? ProviderMode::silent
                            : faults.contains(Fault::providerAnswersGarbage) ? ProviderMode::garbage
                                                                             : ProviderMode::echo;
            _platform->error = faults.contains(Fault::pasteRefused)
                                   ? Thrower([] { throw PlatformServiceException(QStringLiteral("XTest refused")); })
                                   : Thrower();

            // A change of speech model right before the press: the engine warms up while the
            // user already speaks.
            if (faults.contains(Fault::pressDuringWarmup)) {
                const std::shared_ptr<SettingsController> settings = _registry.get<SettingsController>();
                ++_modelChanges;
                awaitResult(settings->update(
                    &UserSettings::whisperModel,
                    SpeechModel::named(settings->values().whisperModel.name() == QStringLiteral("tiny.en")
                                           ? QStringLiteral("base.en")
                                           : QStringLiteral("tiny.en"))));
            }
            const std::shared_ptr<WhisperWarmupController> warmup = _registry.get<WhisperWarmupController>();
            const std::shared_ptr<DictationController> controller = _registry.get<DictationController>();
            const std::shared_ptr<FakeRecorder> recorder = _recorders.last();
            QStringList planned;
            for (Fault fault : std::as_const(faults))
                planned << QString::fromLatin1(kFaultNames.at(fault));
            if (faults.contains(Fault::settingsChange))
                planned << QStringLiteral("settings change while %1").arg(int(settingsMoment));
            const QString context = QStringLiteral("dictation %1 (sequence %2; %3; %4 s of %5)")
                                        .arg(run)
                                        .arg(sequence)
                                        .arg(planned.join(QStringLiteral(", ")))
                                        .arg(seconds10 / 10.0)
                                        .arg(silence ? QStringLiteral("silence") : QStringLiteral("speech"));
            QStringList trace; // what happened, for a dictation that breaks a promise
            const auto violated = [&](const QString& what) { violations << context + QStringLiteral(": ") + what; };

            QStringList errors;
            bool reachedCleaning = false;
            bool settingsChanged = false;
            const auto changeSettings = [&] {
                if (settingsChanged || !faults.contains(Fault::settingsChange))
                    return;
                settingsChanged = true;
                ++_otherChanges;
                runDetached(_registry.get<SettingsController>()->update(&UserSettings::micSensitivity,
                                                                        0.1 + 0.8 * (run % 9) / 9.0),
                            QStringLiteral("Settings change failed: "));
            };
            QObject listener;
            QStringList unseenErrors;
            bool sawTranscribing = false;
            // The pill follows the app's current dictation and heard the error before this
            // listener did: it must hold it.
            connect(controller.get(), &DictationController::errorEvent, &listener, [&](const QString& e) {
                errors << e;
                if (_overlay->errorMessage() != e)
                    unseenErrors << e;
            });
            connect(controller.get(), &Observable::changed, &listener, [&] {
                const DictationState state = controller->state();
                trace << QStringLiteral("%1 ms: %2, %3 live sessions")
                             .arg(_clock.elapsed())
                             .arg(dictationStateText(state))
                             .arg(LiveRecognitionSession::liveCount());
                sawTranscribing = sawTranscribing || state == DictationState::transcribing;
                if (state == DictationState::cleaning) {
                    reachedCleaning = true;
                    _preferences->failWrites = faults.contains(Fault::historyWriteFails);
                }
                if (state == DictationState::pasting)
                    _preferences->failWrites = false;
                const Moment now = state == DictationState::recording      ? Moment::recording
                                   : state == DictationState::transcribing ? Moment::transcribing
                                   : state == DictationState::cleaning     ? Moment::cleaning
                                   : state == DictationState::pasting      ? Moment::pasting
                                                                           : Moment::idle;
                if (now == settingsMoment && now != Moment::idle)
                    changeSettings();
            });
            const qsizetype historyBefore = _preferences->historyOnDisk().size();
            const qsizetype copiedBefore = _clipboard->copied.size();
            const qsizetype logBefore = _log.size();

            // Start. The pill shows the recording from the moment the microphone is open.
            _hotkeys->press();
            if (settingsMoment == Moment::starting)
                changeSettings();
            if (faults.contains(Fault::doublePressAtStart))
                _hotkeys->press();
            waitUntil([&] { return recorder->open || !controller->isBusy(); });
            const bool duringWarmup = warmup->isWarming();
            if (recorder->open && _overlay->shownState() != DictationState::recording)
                violated(QStringLiteral("the microphone is open but the pill shows %1%2")
                             .arg(dictationStateText(_overlay->shownState()),
                                  duringWarmup ? QStringLiteral(" (the engine warming up)") : QString()));
            if (!faults.contains(Fault::doublePressAtStart) && !recorder->open)
                violated(
                    QStringLiteral("the press did not start a recording (%1)").arg(errors.join(QStringLiteral("; "))));

            // Speak into the open microphone, faster than real time, with the microphone
            // failing partway when planned.
            bool micFailed = false;
            int spoken = 0;
            if (recorder->open) {
                const int chunks = int(audio.size() / 3200);
                const int failAt = faults.contains(Fault::micStopsDelivering) || faults.contains(Fault::micDisconnected)
                                       ? pick(0, chunks - 1)
                                       : -1;
                for (int i = 0; i < chunks && recorder->open; ++i) {
                    if (i == failAt) {
                        recorder->fail(
                            faults.contains(Fault::micStopsDelivering)
                                ? QStringLiteral(
                                    "The microphone \"Fault\" stopped delivering audio; it may have been disconnected")
                                : QStringLiteral("The microphone \"Fault\" was disconnected"));
                        micFailed = true;
                        break;
                    }
                    recorder->send(audio.mid(qsizetype(i) * 3200, 3200));
                    ++spoken;
                    QTest::qWait(4);
                }
                // Stop, while the microphone is open (the engine may still be warming up).
                if (recorder->open && controller->isBusy() && controller->state() != DictationState::error) {
                    if (warmup->isWarming())
                        ++_stopsDuringWarmup;
                    _hotkeys->press();
                    if (faults.contains(Fault::doublePressAtStop))
                        _hotkeys->press();
                }
            }
            if (!waitUntil([&] { return !controller->isBusy(); })) {
                violated(QStringLiteral("the controller is stuck in %1").arg(dictationStateText(controller->state())));
                _jammed = true;
                break;
            }
            if (settingsMoment == Moment::idle)
                changeSettings();
            QTest::qWait(1);
            _preferences->failWrites = false;

            // The invariants.
            if (controller->state() != DictationState::idle && controller->state() != DictationState::error)
                violated(QStringLiteral("the controller ended in %1").arg(dictationStateText(controller->state())));
            if (micFailed && (errors.isEmpty() || reachedCleaning))
                violated(QStringLiteral("a microphone failure was not reported, or the dictation went on"));
            if (!silence && spoken > 0 && !micFailed && !sawTranscribing && errors.isEmpty())
                violated(QStringLiteral("%1 s of speech were captured and thrown away").arg(spoken / 10.0));
            for (const QString& e : std::as_const(unseenErrors))
                violated(QStringLiteral("the error \"%1\" reached no screen").arg(e));
            if (controller->state() == DictationState::error && _overlay->shownState() != DictationState::error)
                violated(QStringLiteral("the dictation failed but the pill shows %1")
                             .arg(dictationStateText(_overlay->shownState())));
            const QList<TranscriptionHistoryEntry> onDisk = _preferences->historyOnDisk();
            const qsizetype historyAfter = onDisk.size();
            const QStringList newLog = _log.mid(logBefore);
            if (reachedCleaning) {
                ++withText;
                if (_clipboard->copied.size() != copiedBefore + 1) {
                    violated(QStringLiteral("the text was not copied"));
                } else {
                    const QString text = _clipboard->copied.last();
                    const bool historyFailureLogged =
                        !newLog.filter(QStringLiteral("Failed to store transcription history: ")).isEmpty();
                    // A dictation whose write failed stays in the history in memory and reaches
                    // the disk with the next write that succeeds.
                    if (historyAfter > historyBefore && onDisk.first().refined == text) {
                        ++stored;
                        if (historyAfter != historyBefore + 1 + _notYetOnDisk)
                            violated(QStringLiteral("the history on disk gained %1 entries, %2 of them waiting")
                                         .arg(historyAfter - historyBefore)
                                         .arg(_notYetOnDisk));
                        _notYetOnDisk = 0;
                    } else if (historyFailureLogged) {
                        ++_notYetOnDisk;
                    } else {
                        violated(
                            QStringLiteral("the text is neither in the history on disk nor reported as not stored"));
                    }
                    if (faults.contains(Fault::pasteRefused)
                        && !errors.contains(QStringLiteral("Paste failed - text copied to clipboard")))
                        violated(QStringLiteral("a refused paste was not reported"));
                }
            }
            if (!reachedCleaning && historyAfter != historyBefore)
                violated(QStringLiteral("the history on disk changed by %1 entries without a text")
                             .arg(historyAfter - historyBefore));
            if (!waitUntil([] { return LiveRecognitionSession::liveCount() == 0; }))
                violated(QStringLiteral("%1 live sessions left open").arg(LiveRecognitionSession::liveCount()));
            for (const auto& each : std::as_const(_recorders)) {
                if (each->open)
                    violated(QStringLiteral("a microphone was left open"));
            }
            if (!newLog.filter(kApiKey).isEmpty())
                violated(QStringLiteral("the log holds the API key"));
            if (violations.size() > violationsBefore && violations.last().startsWith(context + QLatin1Char(':'))) {
                // What the app did, to tell why (the key the providers were given stays out).
                trace << QStringLiteral("%1 ms: checked").arg(_clock.elapsed());
                trace += _log.mid(logBefore);
                trace.replaceInStrings(kApiKey, QStringLiteral("[the API key]"));
                const auto at = [](const QString& line) { return line.section(QLatin1Char(' '), 0, 0).toLongLong(); };
                std::stable_sort(trace.begin(), trace.end(),
                                 [&at](const QString& a, const QString& b) { return at(a) < at(b); });
                qInfo("%s:\n  %s", qPrintable(context), qPrintable(trace.join(QStringLiteral("\n  "))));
            }
        }
        qInfo("  %d dictations, %d with text, %lld violations so far", _done, withText, qsizetype(violations.size()));
        for (const QString& violation : violations.mid(violationsBefore))
            qWarning("%s", qPrintable(violation));
        QCOMPARE(violations.size(), violationsBefore);
    }

    // The whole run: every dictation kept its promises, and enough of them produced text.
    void theRunAsAWhole()
    {
        qInfo("fault injection: %d dictations (%d with text, %d stored on disk), faults injected:", _done, _withText,
              _stored);
        for (const auto& [fault, name] : kFaultNames)
            qInfo("  %-26s %d", name, _injected[fault]);
        qInfo("stops pressed while the engine warmed up: %d", _stopsDuringWarmup);
        qInfo("warm-ups: %d, for %d changes of speech model and %d other settings changes", _warmups, _modelChanges,
              _otherChanges);
        qInfo("invariant violations: %lld", qsizetype(_violations.size()));
        QVERIFY(!_jammed);
        // Only a change of speech model warms the engine up again.
        QVERIFY2(_warmups <= _modelChanges, qPrintable(QString::number(_warmups)));
        QCOMPARE(_done, _dictations);
        QCOMPARE(_violations.size(), 0);
        QVERIFY(_withText > _dictations / 3);
    }
};

QTEST_MAIN(TestDictationFaults)
#include "tst_dictation_faults.moc"
