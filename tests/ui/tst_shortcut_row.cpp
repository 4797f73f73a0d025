#include "core/ui/theme/quil_theme.h"
#include "fakes/dictation_fakes.h"
#include "features/hotkey/global_shortcut_display.h"
#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/hotkey/hotkey_utils.h"
#include "features/hotkey/keyboard_keys.h"
#include "support/wait_for.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

HotkeyCombination combo(int qtKey, QList<ModifierKey> modifiers)
{
    return HotkeyCombination::create(KeyIdentity::physical(keyboard_keys::physicalKeyForQtKey(qtKey)->usageCode),
                                     modifiers);
}

// "C+" presses Control, "C-" releases it; S shift, A alt; other tokens are keys by name with
// + (press) or - (release): "Space+", "A+", "Escape-".
void play(GlobalShortcutSettingRow& row, const QString& sequence)
{
    const QHash<QString, int> keys{{"C", Qt::Key_Control},     {"S", Qt::Key_Shift}, {"Alt", Qt::Key_Alt},
                                   {"Space", Qt::Key_Space},   {"A", Qt::Key_A},     {"B", Qt::Key_B},
                                   {"Escape", Qt::Key_Escape}, {"F8", Qt::Key_F8},   {"Tab", Qt::Key_Tab}};
    for (const QString& token : sequence.split(' ', Qt::SkipEmptyParts)) {
        const bool press = token.endsWith('+');
        const int key = keys.value(token.chopped(1));
        // Letters and Space type text, as they do from a keyboard.
        const QString text = key == Qt::Key_A       ? QStringLiteral("a")
                             : key == Qt::Key_B     ? QStringLiteral("b")
                             : key == Qt::Key_Space ? QStringLiteral(" ")
                                                    : QString();
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, text);
        row.handleKey(&event);
        QVERIFY(event.isAccepted());
    }
}

} // namespace

// The recorder: key sequences to the shortcut they record, and what a refusal or the same
// shortcut does.
class TestShortcutRow : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("recorded"); // spoken form, empty: nothing committed
        QTest::addColumn<bool>("askedForAModifier");
        QTest::newRow("modifiers one by one, then held with Space; Control up first")
            << "C+ C- S+ S- C+ S+ Space+ C- Space- S-"
            << "Control+Shift+Space" << false;
        QTest::newRow("second key before the first comes up") << "C+ A+ B+ A- B- C-"
                                                              << "Control+A" << false;
        QTest::newRow("a key without modifiers") << "F8+ F8-"
                                                 << "F8" << false;
        QTest::newRow("Escape is recorded") << "C+ Escape+ Escape- C-"
                                            << "Control+Escape" << false;
        QTest::newRow("Tab is recorded") << "Alt+ Tab+ Tab- Alt-"
                                         << "Alt+Tab" << false;
        QTest::newRow("modifiers alone never end") << "C+ S+ S- C-"
                                                   << "" << false;
        QTest::newRow("release of another key does nothing") << "C+ A+ B- "
                                                             << "" << false;
        // A key that types, on its own or with Shift only, would be swallowed in every app.
        QTest::newRow("a letter alone") << "A+ A-"
                                        << "" << true;
        QTest::newRow("a letter with Shift") << "S+ A+ A- S-"
                                             << "" << true;
        QTest::newRow("Space alone") << "Space+ Space-"
                                     << "" << true;
        QTest::newRow("Escape alone") << "Escape+ Escape-"
                                      << "" << true;
        QTest::newRow("Tab alone") << "Tab+ Tab-"
                                   << "" << true;
        QTest::newRow("a refused letter, then one with Alt") << "A+ A- Alt+ A+ A- Alt-"
                                                             << "Alt+A" << true;
    }

    void sequences()
    {
        QFETCH(QString, keys);
        QFETCH(QString, recorded);
        QFETCH(bool, askedForAModifier);
        QList<HotkeyCombination> requested;
        QWidget root;
        setQuilTheme(&root, &_theme);
        GlobalShortcutSettingRow row(
            QStringLiteral("Shortcut"), combo(Qt::Key_K, {ModifierKey::meta}),
            [&](HotkeyCombination candidate) -> QCoro::Task<QString> {
                requested << candidate;
                co_return QString();
            },
            &root);
        QSignalSpy messages(&row, &GlobalShortcutSettingRow::messageRaised);
        row.startRecording();
        QVERIFY(row.isRecording());
        play(row, keys);
        QTest::qWait(10);
        QCOMPARE(messages.size(), askedForAModifier ? 1 : 0);
        if (askedForAModifier)
            QCOMPARE(messages.first().first().toString(), GlobalShortcutSettingRow::kNeedsModifierMessage);
        if (recorded.isEmpty()) {
            QVERIFY(requested.isEmpty());
            QVERIFY(row.isRecording());
        } else {
            QCOMPARE(requested.size(), 1);
            QCOMPARE(GlobalShortcutDisplay::spokenText(requested.first()), recorded);
            QVERIFY(!row.isRecording());
        }
    }

    // Recording never outlives the user's attention: it ends without a change, and the
    // shortcut set aside for it comes back, when the keyboard goes elsewhere, the row is
    // hidden, or no key comes for a while.
    void recordingEndsWhenTheUserLeaves_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("another control takes the focus") << "focus";
        QTest::newRow("the window is hidden") << "hide";
        QTest::newRow("no key for a while") << "idle";
        QTest::newRow("hidden while saving") << "hide while saving";
    }

    void recordingEndsWhenTheUserLeaves()
    {
        QFETCH(QString, how);
        QWidget window;
        setQuilTheme(&window, &_theme);
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QLineEdit(&window);
        int requests = 0;
        Gate gate;
        gate.closed = true;
        auto* row = new GlobalShortcutSettingRow(
            QStringLiteral("Shortcut"), defaultGlobalHotKey(),
            [&](HotkeyCombination) -> QCoro::Task<QString> {
                ++requests;
                co_await gate.pass();
                co_return QStringLiteral("Shortcut unavailable. Choose a different combination.");
            },
            &window);
        layout->addWidget(other);
        layout->addWidget(row);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<bool> changes;
        connect(row, &GlobalShortcutSettingRow::recordingChanged, &window, [&](bool on) { changes << on; });
        if (how == "idle")
            row->setIdleTimeout(50);
        row->startRecording();
        QTRY_VERIFY(row->hasFocus());

        if (how == "focus") {
            other->setFocus(Qt::MouseFocusReason);
        } else if (how == "hide") {
            window.hide();
        } else if (how == "hide while saving") {
            play(*row, "F8+ F8-");
            QTRY_VERIFY(row->isSaving());
            window.hide();
            QVERIFY(row->isRecording());
            gate.open();
            QTRY_VERIFY(!row->isSaving());
        }
        QTRY_COMPARE(changes, (QList<bool>{true, false}));
        if (row)
            QVERIFY(!row->isRecording());
        QCOMPARE(requests, how == "hide while saving" ? 1 : 0);
    }

    void theSameShortcutEndsRecordingWithoutARequest()
    {
        int requests = 0;
        GlobalShortcutSettingRow row(QStringLiteral("Shortcut"), defaultGlobalHotKey(),
                                     [&](HotkeyCombination) -> QCoro::Task<QString> {
                                         ++requests;
                                         co_return QString();
                                     });
        QSignalSpy recording(&row, &GlobalShortcutSettingRow::recordingChanged);
        row.startRecording();
        play(row, "C+ S+ Space+ Space- S- C-");
        QTest::qWait(10);
        QCOMPARE(requests, 0);
        QVERIFY(!row.isRecording());
        QCOMPARE(recording.size(), 2);
    }

    void aRefusalKeepsRecordingAndRaisesTheMessage()
    {
        GlobalShortcutSettingRow row(
            QStringLiteral("Shortcut"), defaultGlobalHotKey(), [](HotkeyCombination) -> QCoro::Task<QString> {
                co_return QStringLiteral("Shortcut unavailable. Choose a different combination.");
            });
        QSignalSpy messages(&row, &GlobalShortcutSettingRow::messageRaised);
        row.startRecording();
        play(row, "C+ A+ A- C-");
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("Shortcut unavailable. Choose a different combination."));
        QVERIFY(row.isRecording());
        QVERIFY(!row.isSaving());
        QCOMPARE(GlobalShortcutDisplay::spokenText(*row.shownShortcut()), QStringLiteral("Control+A"));
        // Another try right away.
        play(row, "F8+ F8-");
        QTRY_COMPARE(messages.size(), 2);
    }

    // Keys are ignored while a request runs.
    void keysWhileSavingAreIgnored()
    {
        int requests = 0;
        Gate gate;
        gate.closed = true;
        GlobalShortcutSettingRow row(QStringLiteral("Shortcut"), defaultGlobalHotKey(),
                                     [&](HotkeyCombination) -> QCoro::Task<QString> {
                                         ++requests;
                                         co_await gate.pass();
                                         co_return QString();
                                     });
        row.startRecording();
        play(row, "F8+ F8-");
        QTRY_VERIFY(row.isSaving());
        play(row, "B+ B-");
        gate.open();
        QTRY_VERIFY(!row.isRecording());
        QCOMPARE(requests, 1);
    }
};

QTEST_MAIN(TestShortcutRow)
#include "tst_shortcut_row.moc"
