/*
 * Checks when the global shortcut may be registered and what a change request leaves behind, using
 * in-memory fakes for preferences, platform, hotkeys and sign-in. Each test builds a fresh Rig,
 * which wires real settings, setup and auth controllers to those fakes and puts the policy on top.
 * A test then drives the policy, or the state it reads, and compares the policy's answer with the
 * saved settings and the fake's active registrations. The setup checks have to run before the
 * policy is asked, because a missing model blocks registration.
 */
#include "fakes/dictation_fakes.h"
#include "fakes/fake_auth_service.h"
#include "fakes/store_fakes.h"
#include "features/auth/auth_controller.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/hotkey/keyboard_keys.h"
#include "features/recording/recording_service.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/setup/hotkey_registration_policy.h"
#include "features/setup/setup_controller.h"
#include "support/wait_for.h"

#include <QTest>

namespace {

// Builds the expected shortcut from a Qt key by way of its physical usage code. The lookup result
// is dereferenced directly, so qtKey must be one that keyboard_keys can map.
HotkeyCombination combo(int qtKey, QList<ModifierKey> modifiers)
{
    return HotkeyCombination::create(KeyIdentity::physical(keyboard_keys::physicalKeyForQtKey(qtKey)->usageCode),
                                     modifiers);
}

} // namespace

// When the shortcut is registered, and the change flow with its three failures and rollbacks.
class TestHotkeyPolicy : public QObject {
    Q_OBJECT

    struct Rig {
        // Member order matters: settings is built from preferences and auth from authService, so
        // each source is declared first. Tests keep the fakes to inject failures and read back
        // results.
        std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
        std::shared_ptr<SettingsController> settings =
            std::make_shared<SettingsController>(std::make_shared<SharedPreferencesSettingsService>(
                                                     preferences, SpeechModel::named(QStringLiteral("base.en"))),
                                                 SpeechModel::named(QStringLiteral("base.en")));
        std::shared_ptr<FakeAuthService> authService = std::make_shared<FakeAuthService>();
        std::shared_ptr<AuthController> auth = std::make_shared<AuthController>(authService);
        std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
        std::shared_ptr<FakeHotkeys> hotkeys = std::make_shared<FakeHotkeys>();
        std::shared_ptr<SetupController> setup;
        // Read afresh by the modelExists callback, so changing it has no effect on the checklist
        // until runChecks runs again.
        bool modelThere = true;
        int presses = 0;
        // Declared last and so destroyed first, while the press counter its callback increments
        // still exists.
        std::unique_ptr<HotkeyRegistrationPolicy> policy;

        // Prepares everything the checklist looks at, then runs it, and only then creates the
        // policy. The callbacks capture this, so a Rig must stay at the address where it was
        // built.
        explicit Rig(bool ready = true)
        {
            modelThere = ready;
            awaitResult(preferences->setString(QStringLiteral("api_key"), QStringLiteral("sk-test")));
            awaitResult(settings->loadSettings());
            awaitResult(settings->updateApiKey(QStringLiteral("sk-test")));
            SetupControllerDependencies d{settings, std::make_shared<FakeRecordingService>(), platform, auth, {}, {},
                                          {}};
            d.modelExists = [this](SpeechModel) -> QCoro::Task<bool> { co_return modelThere; };
            setup = std::make_shared<SetupController>(std::move(d));
            awaitResult(setup->runChecks());
            policy = std::make_unique<HotkeyRegistrationPolicy>(
                HotkeyRegistrationPolicy::Dependencies{settings, setup, auth, hotkeys, [this] { ++presses; }});
        }
    };

private Q_SLOTS:
    void theConfiguredShortcutIsRegisteredOnce()
    {
        Rig rig;
        QVERIFY(rig.policy->registrationAllowed());
        awaitResult(rig.policy->registerConfigured());
        awaitResult(rig.policy->registerConfigured());
        // The second call must find the shortcut already in place; registering again would make
        // this 2.
        QCOMPARE(rig.hotkeys->registered.size(), 1);
        QVERIFY(hotKeysEqual(rig.hotkeys->active.value(0), defaultGlobalHotKey()));
        rig.hotkeys->press();
        QCOMPARE(rig.presses, 1);
    }

    void sameShortcutChangesNothing()
    {
        Rig rig;
        awaitResult(rig.policy->registerConfigured());
        // Snapshot taken after the first registration, so any further call to the hotkey fake
        // during the request shows up as a difference.
        const int calls = rig.hotkeys->calls();
        QCOMPARE(awaitResult(rig.policy->requestChange(defaultGlobalHotKey())), QString());
        QCOMPARE(rig.hotkeys->calls(), calls);
    }

    void anAcceptedChangeIsSavedAndRegistered()
    {
        Rig rig;
        awaitResult(rig.policy->registerConfigured());
        const HotkeyCombination next = combo(Qt::Key_D, {ModifierKey::alt});
        QCOMPARE(awaitResult(rig.policy->requestChange(next)), QString());
        QVERIFY(hotKeysEqual(rig.settings->values().globalHotkey, next));
        QCOMPARE(rig.hotkeys->active.size(), 1);
        QVERIFY(hotKeysEqual(rig.hotkeys->active.first(), next));
        // Looks at the raw stored value, since the controller's values alone would not prove that
        // the change reached preferences.
        QVERIFY(
            rig.preferences->values.value(QStringLiteral("global_hotkey")).toString().contains(QStringLiteral("alt")));
    }

    // The first column selects which fake is made to fail, the second is the exact message
    // requestChange must return for it.
    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused at validation") << "validate" << HotkeyRegistrationPolicy::kUnavailable;
        QTest::newRow("not saved") << "save" << HotkeyRegistrationPolicy::kSaveFailed;
        QTest::newRow("refused after saving") << "register" << HotkeyRegistrationPolicy::kRestored;
    }

    // Every failure leaves the previous shortcut saved and working.
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Rig rig;
        awaitResult(rig.policy->registerConfigured());
        const HotkeyCombination next = combo(Qt::Key_D, {ModifierKey::alt});
        if (failure == QLatin1String("validate")) {
            // Refuses the new combination on every attempt but still accepts the default one, so
            // the previous shortcut can stay active.
            rig.hotkeys->refuses = [next](const HotkeyCombination& c) { return hotKeysEqual(c, next); };
        } else if (failure == QLatin1String("save")) {
            rig.preferences->failWrites = true;
        } else {
            // Taken between the validation and the registration.
            int seen = 0;
            // The counter is captured by value and lives inside the mutable lambda. The first
            // attempt at the new combination makes it 1 and passes; the second makes it 2 and is
            // refused. The comparison comes first, so putting the default shortcut back neither
            // counts nor fails.
            rig.hotkeys->refuses = [next, seen](const HotkeyCombination& c) mutable {
                return hotKeysEqual(c, next) && ++seen == 2;
            };
        }
        QCOMPARE(awaitResult(rig.policy->requestChange(next)), message);
        rig.preferences->failWrites = false;
        QVERIFY(hotKeysEqual(rig.settings->values().globalHotkey, defaultGlobalHotKey()));
        QCOMPARE(rig.hotkeys->active.size(), 1);
        QVERIFY(hotKeysEqual(rig.hotkeys->active.first(), defaultGlobalHotKey()));
        // An active entry alone could have lost its callback, so a press must still arrive, and
        // exactly once.
        rig.hotkeys->press();
        QCOMPARE(rig.presses, 1);
    }

    // With the checklist not ready a new shortcut is validated and saved, and registered only
    // once the checklist allows it.
    void notReadySavesWithoutRegistering()
    {
        Rig rig(false);
        QVERIFY(!rig.policy->registrationAllowed());
        const HotkeyCombination next = combo(Qt::Key_F8, {});
        QCOMPARE(awaitResult(rig.policy->requestChange(next)), QString());
        QVERIFY(hotKeysEqual(rig.settings->values().globalHotkey, next));
        QVERIFY(rig.hotkeys->active.isEmpty());
        QVERIFY(!rig.policy->registered());
        rig.modelThere = true;
        // Repeats the checks so that the setup controller sees the model; the saved shortcut is
        // then registered from settings, without a second change request.
        awaitResult(rig.setup->runChecks());
        awaitResult(rig.policy->registerConfigured());
        QCOMPARE(rig.hotkeys->active.size(), 1);
        QVERIFY(hotKeysEqual(rig.hotkeys->active.first(), next));
    }

    void gatewayWithoutAccountIsNotAllowed()
    {
        Rig rig;
        awaitResult(rig.settings->update(&UserSettings::aiMode, AiMode::gateway));
        QVERIFY(rig.policy->requiresAuthForGateway());
        QVERIFY(!rig.policy->registrationAllowed());
        // Signing in is enough to change both answers: no checks are rerun and nothing is
        // registered in between.
        rig.authService->signIn(QStringLiteral("ada"));
        QVERIFY(!rig.policy->requiresAuthForGateway());
        QVERIFY(rig.policy->registrationAllowed());
    }

    // The settings listener registering the saved shortcut while the change goes on ends with
    // exactly one registration.
    void overlappingRegistrationsEndWithOne()
    {
        Rig rig;
        awaitResult(rig.policy->registerConfigured());
        // Connected after the first registration, so the listener reacts only to changes made by
        // the request below.
        connect(rig.settings.get(), &Observable::changed, this, [&rig] {
            // A QCoro task starts at once and keeps running when its handle is dropped, so this
            // registration can overlap the change that triggered it.
            auto task = rig.policy->registerConfigured();
            Q_UNUSED(task);
        });
        const HotkeyCombination next = combo(Qt::Key_K, {ModifierKey::control, ModifierKey::alt});
        QCOMPARE(awaitResult(rig.policy->requestChange(next)), QString());
        // Lets the event loop finish registrations nobody awaited; otherwise a late duplicate
        // could appear after the count was checked.
        QTest::qWait(20);
        QCOMPARE(rig.hotkeys->active.size(), 1);
        QVERIFY(hotKeysEqual(rig.hotkeys->active.first(), next));
    }
};

// Runs on a core application without a GUI, which still supplies the event loop that the awaited
// tasks and qWait need.
QTEST_GUILESS_MAIN(TestHotkeyPolicy)
#include "tst_hotkey_policy.moc"
