/*
 * Puts the settings screen on a real settings controller over in-memory preferences, with the
 * microphone, the account and the updater replaced by fakes. A Rig hands the screen its inputs as
 * callbacks and keeps what comes back: the recorders made, the toasts and the sign-in requests.
 * The tests act on the widgets, found by object name, and then wait for the stored values, the
 * open recorder or the shown text to follow, as part of the screen's work finishes in the event
 * loop. The level meter also needs its clock moved by hand.
 */
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_switch.h"
#include "core/ui/theme/quil_theme.h"
#include "fakes/dictation_fakes.h"
#include "fakes/fake_auth_service.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/settings/quil_mic_monitor.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/updates/app_update_service.h"
#include "screens/settings/settings_screen.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <cmath>

namespace {

// 80 ms of a tone whose peak is at the given dBFS, as 16-bit PCM.
QByteArray tone(double dbfs)
{
    // At 16000 samples a second, 1280 of them last 80 ms. The loop below writes the whole buffer,
    // so it can start uninitialised.
    QByteArray pcm(1280 * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    // For -30 dBFS this is 32767 × 10^-1.5, a peak of about 1036. A level above 0 would go past
    // the range of 16 bits.
    const double amplitude = 32767.0 * std::pow(10.0, dbfs / 20.0);
    for (int i = 0; i < 1280; ++i)
        samples[i] = qint16(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0)));
    return pcm;
}

class CountingUpdater : public AppUpdateService {
public:
    int asks = 0;
    Gate gate;
    QCoro::Task<bool> canCheckForUpdates() override
    {
        // Counted before the gate, so a check that is still held counts too.
        ++asks;
        co_await gate.pass();
        co_return false;
    }
    QCoro::Task<bool> checkForUpdates(bool) override { co_return true; }
};

} // namespace

// The settings screen over a real settings controller, a fake microphone and a fake account.
class TestSettingsScreen : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

    // The callbacks given to the screen capture this, so a Rig must not be copied or moved. The
    // root widget is declared after the state they touch and is destroyed before it, taking the
    // screen with it.
    struct Rig {
        std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
        std::shared_ptr<SettingsController> settings =
            std::make_shared<SettingsController>(std::make_shared<SharedPreferencesSettingsService>(
                                                     preferences, SpeechModel::named(QStringLiteral("base.en"))),
                                                 SpeechModel::named(QStringLiteral("base.en")));
        std::shared_ptr<FakeAuthService> authService = std::make_shared<FakeAuthService>();
        std::shared_ptr<AuthController> auth = std::make_shared<AuthController>(authService);
        std::shared_ptr<CountingUpdater> updater = std::make_shared<CountingUpdater>();
        QList<std::shared_ptr<FakeRecorder>> recorders;
        QList<AudioInputDevice> devices{{QStringLiteral("usb-mic"), QStringLiteral("USB Microphone")},
                                        {QStringLiteral("  "), QStringLiteral("Nameless")},
                                        {QStringLiteral("built-in"), QStringLiteral("Built-in Audio")}};
        QStringList toasts;
        int signIns = 0;
        qint64 now = 0;
        QWidget root;
        SettingsScreen* screen = nullptr;

        // The before function runs after the settings are loaded and before the screen is built,
        // so the screen opens on the values a test has changed.
        Rig(const QuilTheme& theme, std::function<void(SettingsController&)> before = {}, bool micAccess = true)
        {
            awaitResult(settings->loadSettings());
            if (before)
                before(*settings);
            SettingsScreen::Inputs inputs;
            inputs.settings = settings;
            inputs.auth = auth;
            inputs.onSignIn = [this] { ++signIns; };
            inputs.onHotkeyChangeRequested = [](HotkeyCombination) -> QCoro::Task<QString> { co_return QString(); };
            // Devices and permission are copied into a recorder when it is made, so a later change
            // of the list reaches new recorders and not old ones. Keeping the pointers lets
            // streaming() look for the open one.
            inputs.makeRecorder = [this, micAccess] {
                auto recorder = std::make_shared<FakeRecorder>();
                recorder->devices = devices;
                recorder->permission = micAccess;
                recorders.append(recorder);
                return recorder;
            };
            inputs.updates = updater;
            inputs.showToast = [this](const QString& message, int) { toasts.append(message); };
            inputs.clock = [this] { return now; };
            setQuilTheme(&root, &theme);
            root.resize(1120, 760);
            screen = new SettingsScreen(std::move(inputs), &root);
            screen->resize(root.size());
            root.show();
            QTest::qWait(10);
        }
        template <typename T = QWidget>
        T* find(const char* name) const
        {
            return root.findChild<T*>(QLatin1String(name));
        }
        // The recorder the level monitor records from now.
        FakeRecorder* streaming() const
        {
            // The result is null while no recorder is open, which can be so between the closing of
            // one and the opening of the next, so callers wait for it or test it.
            for (const auto& r : recorders) {
                if (r->open)
                    return r.get();
            }
            return nullptr;
        }
        void shot(const QString& name, bool bottom = false)
        {
            if (auto* scroll = root.findChild<QAbstractScrollArea*>())
                scroll->verticalScrollBar()->setValue(bottom ? scroll->verticalScrollBar()->maximum() : 0);
            QTest::qWait(30);
            root.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-settings-") + name
                             + QStringLiteral(".png"));
        }
    };

private Q_SLOTS:
    void theAccountSection()
    {
        Rig rig(_theme);
        QVERIFY(rig.find("signedOutSection")->isVisibleTo(&rig.root));
        QVERIFY(!rig.find("signedInSection")->isVisibleTo(&rig.root));
        QTest::mouseClick(rig.find<QAbstractButton>("signInButton"), Qt::LeftButton);
        QCOMPARE(rig.signIns, 1);
        rig.shot(QStringLiteral("signed-out"));

        rig.authService->signIn(QStringLiteral("ada"));
        QTRY_VERIFY(rig.find("signedInSection")->isVisibleTo(&rig.root));
        QCOMPARE(rig.find<QLabel>("accountText")->text(), QStringLiteral("Signed in as ada@example.com"));
        // An account without an e-mail address shows its identifier.
        AuthSession session = *rig.authService->session;
        // The copied session loses its e-mail address and is sent as a new sign-in, so the label
        // has to fall back to the identifier.
        session.user.email.reset();
        rig.authService->emitEvent(AuthEvent{AuthEventKind::signedIn, session});
        QTRY_COMPARE(rig.find<QLabel>("accountText")->text(), QStringLiteral("Signed in as ada"));
        rig.shot(QStringLiteral("signed-in"));
        QTest::mouseClick(rig.find<QAbstractButton>("signOutButton"), Qt::LeftButton);
        QTRY_VERIFY(rig.find("signedOutSection")->isVisibleTo(&rig.root));
    }

    // Devices with a blank identifier are left out; a chosen device that is gone stays chosen
    // as its own item; choosing one stores it and moves the level monitor to it.
    void theMicrophoneSelect()
    {
        Rig rig(_theme, [](SettingsController& s) {
            awaitResult(s.update(&UserSettings::microphoneId, QStringLiteral("gone-mic")));
        });
        auto* select = rig.find<QuilSelect>("microphoneSelect");
        QTRY_VERIFY(!rig.screen->isLoadingMicrophones());
        QVERIFY(select->isEnabled());
        select->openMenu();
        QStringList labels;
        for (int i = 0; i < select->menuList()->count(); ++i)
            labels << select->menuList()->item(i)->text();
        select->menuList()->window()->close();
        // Of three devices the blank one drops out, which leaves two; the system default goes
        // before them and the missing choice after them, four items in all.
        QCOMPARE(labels, (QStringList{"System Default", "USB Microphone", "Built-in Audio", "Microphone (gone-mic)"}));
        QCOMPARE(select->shownText(), QStringLiteral("Microphone (gone-mic)"));
        QTRY_VERIFY(rig.streaming());
        QCOMPARE(rig.streaming()->lastConfig.deviceId, QStringLiteral("gone-mic"));

        // The signal is emitted directly, so this covers what the screen does with a choice and
        // not the click in the menu.
        Q_EMIT select->valueChosen(QStringLiteral("usb-mic"));
        QTRY_COMPARE(rig.settings->values().microphoneId, QStringLiteral("usb-mic"));
        // One recorder closes and another opens, and streaming() can be null in between; the empty
        // string keeps the retry from reading through a null pointer.
        QTRY_COMPARE(rig.streaming() ? rig.streaming()->lastConfig.deviceId : QString(), QStringLiteral("usb-mic"));
        QCOMPARE(select->shownText(), QStringLiteral("USB Microphone"));
    }

    // The monitor follows the microphone while shown, with the sensitivity's gain, and closes
    // the microphone when hidden.
    void theLevelMonitor()
    {
        Rig rig(_theme, [](SettingsController& s) { awaitResult(s.update(&UserSettings::micSensitivity, 1.0)); });
        QuilMicMonitor* monitor = rig.screen->micMonitor();
        QTRY_VERIFY(monitor->isMonitoring());
        // A round sends one 80 ms chunk, moves the meter's clock by one tick and waits slightly
        // longer than a tick in real time, so that the monitor's timer can fire. Several rounds
        // are needed because the level is smoothed, and the sensitivity of 1.0 has to lift the
        // quiet -30 dBFS tone to nearly full.
        for (int i = 0; i < 20; ++i) {
            rig.streaming()->send(tone(-30.0));
            rig.now += QuilMicMonitor::kTickMs;
            QTest::qWait(QuilMicMonitor::kTickMs + 5);
        }
        QVERIFY2(monitor->meter().smoothed() > 0.95, qPrintable(monitor->percentText()));
        QCOMPARE(rig.find<QLabel>("micLevelPercent")->text(), monitor->percentText());
        rig.shot(QStringLiteral("meter"), true);

        // Sensitivity from the slider is stored.
        rig.find<QSlider>("sensitivitySlider")->setValue(25);
        // The slider counts in hundredths, so 25 is stored as 0.25.
        QTRY_COMPARE(rig.settings->values().micSensitivity, 0.25);

        rig.screen->hide();
        // Monitoring has to end within hide() itself, while the closing of the recorder may take a
        // few turns of the event loop.
        QVERIFY(!monitor->isMonitoring());
        QTRY_VERIFY(!rig.streaming());
    }

    void withoutMicrophoneAccessTheMonitorSaysSo()
    {
        Rig rig(_theme, {}, false);
        // The notice is waited for first: before the screen has asked for access, monitoring could
        // be off and no recorder open as well, and the two checks below would prove little.
        QTRY_VERIFY(rig.find("micNoAccess")->isVisibleTo(&rig.root));
        QVERIFY(!rig.screen->micMonitor()->isMonitoring());
        QVERIFY(!rig.streaming());
        rig.shot(QStringLiteral("no-access"), true);
    }

    void theSwitchesStoreAtOnce()
    {
        Rig rig(_theme);
        QTest::mouseClick(rig.find<QuilSwitch>("launchAtLoginSwitch"), Qt::LeftButton);
        // The stored value is checked as well as the switch, so a switch that flips without saving
        // fails the test.
        QTRY_VERIFY(rig.settings->values().launchAtLogin);
        QTRY_VERIFY(rig.find<QuilSwitch>("launchAtLoginSwitch")->isChecked());
        QTest::mouseClick(rig.find<QuilSwitch>("refineSwitch"), Qt::LeftButton);
        QTRY_VERIFY(rig.settings->values().refineToAiPrompt);
        rig.shot(QStringLiteral("general"), true);
    }

    // Two quick presses start one check; the button reads "Checking..." and is disabled until
    // the not-available toast.
    void theUpdateButton()
    {
        Rig rig(_theme);
        // A closed gate keeps the check under way, so the button can be seen in its busy state and
        // pressed a second time.
        rig.updater->gate.closed = true;
        auto* button = rig.find<QAbstractButton>("checkUpdatesButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), QStringLiteral("Checking..."));
        QVERIFY(!button->isEnabled());
        // A disabled button ignores the press, so asks stays at 1 and one toast appears.
        QTest::mouseClick(button, Qt::LeftButton);
        rig.updater->gate.open();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Check for updates"));
        QCOMPARE(rig.updater->asks, 1);
        QCOMPARE(rig.toasts,
                 QStringList{QStringLiteral(
                     "Quillora is updated with your system: use your software center or package manager.")});
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
