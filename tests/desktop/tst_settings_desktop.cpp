/*
 * Puts the settings screen into a plain window over real services and works its controls with the
 * mouse. initTestCase builds the registry, the locator and the screen once, and both tests share
 * them: one follows a chosen microphone to the meter and into a dictation, the other switches the
 * autostart entry on and off. cleanupTestCase removes the screen first, then puts the microphone
 * setting back and waits for the engine. Only the language model provider is replaced, by a
 * loopback server.
 */
#include "core/ui/components/quil_select.h"
#include "core/ui/theme/quil_theme.h"
#include "di/service_locator.h"
#include "features/auth/auth_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/history/transcription_history_repository.h"
#include "features/recording/audio_recorder.h"
#include "features/settings/quil_mic_monitor.h"
#include "features/settings/settings_controller.h"
#include "features/transcription/whisper_warmup_controller.h"
#include "screens/settings/settings_screen.h"
#include "support/desktop_wiring.h"
#include "support/engine_pace.h"
#include "support/loopback_http_server.h"
#include "support/openai_echo.h"
#include "support/wait_for.h"
#include "word_error_rate.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kReference = QStringLiteral(
    "And so my fellow Americans, ask not what your country can do for you, ask what you can do for your country.");

// Returns while the sound is still playing; callers poll the player's state to learn when it has
// ended. The parent owns the process, so callers don't delete it.
QProcess* play(const QString& sink, QObject* parent)
{
    auto* player = new QProcess(parent);
    player->start(QStringLiteral("paplay"),
                  {QStringLiteral("--device=") + sink, QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav")});
    return player;
}

} // namespace

// The settings screen over the desktop's real services: the sound server with two virtual
// microphones, and the desktop's autostart folder.
class TestSettingsDesktop : public QObject {
    Q_OBJECT

    ServiceRegistry _registry;
    // Declared after the registry it is built over, and so destroyed before it.
    std::unique_ptr<ServiceLocator> _locator;
    std::unique_ptr<LoopbackHttpServer> _provider;
    // The root widget is given this object's address, so it must stay declared before _root to
    // outlive it.
    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);
    QWidget _root;
    // A child of _root, but deleted earlier by cleanupTestCase. It stays null when the set-up
    // skips before building it.
    SettingsScreen* _screen = nullptr;

    template <typename T = QWidget>
    T* find(const char* name) const
    {
        // Searches at any depth and also finds hidden widgets; the result is null when no child of
        // that type has the name.
        return _root.findChild<T*>(QLatin1String(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("ONDRELIS_TEST_MIC2_SINK"))
            QSKIP("needs the desktop session of scripts/harness/desktop-session.sh");
        QVERIFY2(QFile::exists(QStringLiteral(ONDRELIS_TEST_MODEL)), "run scripts/fetch-test-model.sh first");
        const QString models =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ondrelis/models");
        QVERIFY(QDir().mkpath(models));
        // The result is not checked because link() fails when the name already exists, which can
        // happen in a profile shared with other tests.
        QFile::link(QStringLiteral(ONDRELIS_TEST_MODEL), models + QStringLiteral("/ggml-tiny.en.bin"));

        _provider = std::make_unique<LoopbackHttpServer>(openAiEcho);
        ServiceLocatorDependencies dependencies = desktop_wiring::dependencies();
        dependencies.llmEndpoints.openAi = _provider->baseUrl();
        _locator = std::make_unique<ServiceLocator>(_registry, std::move(dependencies));
        awaitResult(_locator->setupServiceLocator());
        const int warmupLimit = engine_pace::limitMs(120000); // measured before the warm-up shares the cores
        awaitResult(_registry.get<WhisperWarmupController>()->warmup(), warmupLimit);

        SettingsScreen::Inputs inputs;
        inputs.settings = _registry.get<SettingsController>();
        inputs.auth = _registry.get<AuthController>();
        inputs.onSignIn = [] {};
        inputs.onHotkeyChangeRequested = [](HotkeyCombination) -> QCoro::Task<QString> { co_return QString(); };
        // The real recorder factory, so that the meter listens to the same virtual microphones the
        // dictation records from.
        inputs.makeRecorder = _registry.get<AudioRecorderFactory>()->make;
        inputs.showToast = [](const QString&, int) {};
        setQuilTheme(&_root, &_theme);
        _root.resize(1120, 760);
        _screen = new SettingsScreen(std::move(inputs), &_root);
        // The root has no layout, so the screen is given its size by hand.
        _screen->resize(_root.size());
        _root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&_root));
    }

    // Choose the second microphone in the select: the meter shows it, and a dictation records
    // from it (the recording is played into the second microphone only; the default one hears
    // silence).
    void theChosenMicrophoneIsTheOneDictationRecordsFrom()
    {
        // The microphones are listed in the background; a menu opened earlier might not hold the
        // second one yet.
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isLoadingMicrophones(), 10000);
        auto* select = find<QuilSelect>("microphoneSelect");
        select->openMenu();
        QListWidget* list = select->menuList();
        const QList<QListWidgetItem*> items =
            list->findItems(QStringLiteral("Second virtual microphone"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        // visualItemRect is in the viewport's coordinates, so the click has to go to the viewport
        // and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
        const QString second = qEnvironmentVariable("ONDRELIS_TEST_MIC2_SOURCE");
        const std::shared_ptr<SettingsController> settings = _registry.get<SettingsController>();
        // The setting keeps the sound server's source id, while the select shows the readable
        // name; both are checked.
        QTRY_COMPARE(settings->values().microphoneId, second);
        QCOMPARE(select->shownText(), QStringLiteral("Second virtual microphone"));

        // The meter moves while speech plays into the second microphone.
        QuilMicMonitor* monitor = _screen->micMonitor();
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isMonitoring(), 10000);
        QTest::qWait(500);
        // The silence is measured first, so that the rise above 0.3 further down can be put down
        // to the speech played in between.
        QVERIFY2(monitor->meter().smoothed() < 0.05, qPrintable(monitor->percentText()));
        QProcess* player = play(qEnvironmentVariable("ONDRELIS_TEST_MIC2_SINK"), this);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->meter().smoothed() > 0.3, 10000);
        if (auto* scroll = _root.findChild<QAbstractScrollArea*>())
            scroll->verticalScrollBar()->setValue(0);
        QTest::qWait(250);
        _root.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-settings-meter-speech.png"));
        // This playback has to end before the dictation starts, or its remaining words would be
        // recorded too.
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 30000);

        // The dictation services were rebuilt for the new microphone.
        QTRY_VERIFY(_registry.isRegistered<DictationController>());
        // Fetched only now, after the change of microphone: a pointer taken earlier would still
        // hold the controller of the former microphone.
        const std::shared_ptr<DictationController> controller = _registry.get<DictationController>();
        awaitResult(controller->toggleDictation());
        QCOMPARE(controller->state(), DictationState::recording);
        // Recording runs for 300 ms before the speech and 700 ms after it, so that neither the
        // first nor the last word is cut off.
        QTest::qWait(300);
        player = play(qEnvironmentVariable("ONDRELIS_TEST_MIC2_SINK"), this);
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 30000);
        QCOMPARE(player->exitCode(), 0);
        QTest::qWait(700);
        // The second toggle ends the recording and waits for its transcription, hence the long
        // limit scaled to the machine's speed.
        awaitResult(controller->toggleDictation(), engine_pace::limitMs(120000));
        QCOMPARE(controller->state(), DictationState::idle);
        const QList<TranscriptionHistoryEntry>& history = _registry.get<TranscriptionHistoryRepository>()->entries();
        // The history lives in the session's shared profile and may hold earlier entries, so no
        // exact count is expected; the first entry is taken as this dictation.
        QVERIFY(!history.isEmpty());
        const double wer = wordErrorRate(kReference, history.first().speech);
        // The reference has 22 words, so three wrong words (3 / 22 = 0.136) still pass and four
        // (0.18) fail.
        QVERIFY2(wer <= 0.15, qPrintable(QStringLiteral("%1 (WER %2)").arg(history.first().speech).arg(wer)));
    }

    // The switch writes the desktop's autostart entry, which starts this program, and removes it.
    void launchAtLoginWritesAndRemovesTheAutostartEntry()
    {
        const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                              + QStringLiteral("/autostart/ondrelis.desktop");
        // The entry must be missing at the start, or its presence after the click would prove
        // nothing.
        QVERIFY(!QFile::exists(entry));
        auto* toggle = find<QAbstractButton>("launchAtLoginSwitch");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this match the whole Exec line, so a longer path or
        // added arguments would fail. The program named is this test, since it is the one running.
        QVERIFY(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("\nExec=") + QCoreApplication::applicationFilePath() + QLatin1Char('\n')));
        QVERIFY(_registry.get<SettingsController>()->values().launchAtLogin);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The file is removed some time after the click, so its absence is polled for before the
        // setting is compared.
        QTRY_VERIFY(!QFile::exists(entry));
        QVERIFY(!_registry.get<SettingsController>()->values().launchAtLogin);
    }

    // Qt Test calls this even when initTestCase skipped or failed, which is why each service is
    // looked for before it is used.
    void cleanupTestCase()
    {
        // The screen goes first, so that it no longer reacts to the settings change below.
        // Deleting a null pointer does nothing.
        delete _screen;
        _screen = nullptr;
        // The session's profile is shared with the desktop tests that run after this one: they
        // record from the default microphone.
        if (_registry.isRegistered<SettingsController>())
            awaitResult(_registry.get<SettingsController>()->update(&UserSettings::microphoneId, QString()));
        // Each settings change warmed the engine up again; its work ends before the process.
        if (_registry.isRegistered<WhisperWarmupController>())
            QTRY_VERIFY_WITH_TIMEOUT(!_registry.get<WhisperWarmupController>()->isWarming(),
                                     engine_pace::limitMs(60000));
    }
};

// A full QApplication is needed here because the test shows widgets of its own.
QTEST_MAIN(TestSettingsDesktop)
#include "tst_settings_desktop.moc"
