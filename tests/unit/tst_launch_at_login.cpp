/*
 * Exercises start-at-login from both ends: the desktop entry written to and removed from a
 * temporary folder, and the sync that carries the launchAtLogin setting over to a login item. The
 * entry tests work on real files and read them back as text. The sync test puts a recording fake
 * in place of the desktop, and lets a settings controller and a second writer share one in-memory
 * store, so that a change can arrive without passing through the controller.
 */
#include "support/wait_for.h"

#include "core/foundation/app_exceptions.h"
#include "core/platform/linux/xdg_autostart_entry.h"
#include "di/service_registry.h"
#include "fakes/store_fakes.h"
#include "features/settings/launch_at_login_sync.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that can't be opened gives a null string. Splitting that still yields one empty element,
// so the check of the first line below fails as a comparison instead of reading past the end.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Counts what the sync asks of the desktop, and refuses on request.
class FakeLoginItem : public LoginItem {
public:
    bool enabled = false;
    QList<bool> calls;
    bool refuse = false;
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override
    {
        // Recorded before the refusal, so a failed attempt shows up in calls while enabled keeps
        // its old value.
        calls << on;
        if (refuse)
            throw StorageException(QStringLiteral("read-only folder"));
        enabled = on;
    }
};

} // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/ondrelis/bin/ondrelis"
                               << "/opt/ondrelis/bin/ondrelis";
        QTest::newRow("space") << "/home/a b/ondrelis"
                               << "\"/home/a b/ondrelis\"";
        // Two layers of escaping: quoting puts one backslash before the $ and the quote, then the
        // escape rule for string values in the file doubles it, so two stand in front of each.
        QTest::newRow("dollar and quote") << "/x/$HOME\"q"
                                          << "\"/x/\\\\$HOME\\\\\"q\"";
        // By the same two layers one backslash becomes two, then four.
        QTest::newRow("backslash") << "/x/a\\b"
                                   << "\"/x/a\\\\\\\\b\"";
        // A lone % starts a field code in Exec, so it is doubled; it does not make quotes
        // necessary.
        QTest::newRow("percent") << "/x/100%/app"
                                 << "/x/100%%/app";
    }
    void execArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, exec);
        QCOMPARE(desktopEntryExecArgument(argument), exec);
    }

    void entryStartsTheProgram()
    {
        QTemporaryDir dir;
        XdgAutostartEntry entry(dir.path() + QStringLiteral("/autostart"), QStringLiteral("/home/a b/bin/ondrelis"));
        QVERIFY(!entry.isEnabled());
        entry.setEnabled(true);
        QVERIFY(entry.isEnabled());
        QCOMPARE(entry.filePath(), dir.path() + QStringLiteral("/autostart/ondrelis.desktop"));
        const QStringList lines = readAll(entry.filePath()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/home/a b/bin/ondrelis\"")));
    }

    void entryComesAndGoesAndFollowsAMovedProgram()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/autostart");
        XdgAutostartEntry old(folder, QStringLiteral("/old/ondrelis"));
        old.setEnabled(true);
        // The app moved: the entry that starts the old place does not count, and is rewritten.
        XdgAutostartEntry entry(folder, QStringLiteral("/new/ondrelis"));
        QVERIFY(!entry.isEnabled());
        entry.setEnabled(true);
        // The newline in the search text pins the end of the path, so a longer path with the same
        // start would not pass.
        QVERIFY(readAll(entry.filePath()).contains(QStringLiteral("Exec=/new/ondrelis\n")));
        entry.setEnabled(true);
        QVERIFY(entry.isEnabled());
        entry.setEnabled(false);
        QVERIFY(!QFile::exists(entry.filePath()));
        entry.setEnabled(false); // nothing to remove
        // An entry the user turned off in the desktop's settings is ours too: off removes it.
        QFile edited(entry.filePath());
        QVERIFY(edited.open(QIODevice::WriteOnly));
        edited.write(
            entry.contents().replace(QStringLiteral("enabled=true"), QStringLiteral("enabled=false")).toUtf8());
        edited.close();
        // The Exec line still names this program, so the changed flag alone makes the entry count
        // as off.
        QVERIFY(!entry.isEnabled());
        entry.setEnabled(false);
        QVERIFY(!QFile::exists(entry.filePath()));
    }

    void aFolderThatCannotBeMadeIsAStorageError()
    {
        QTemporaryDir dir;
        // A plain file under the folder's name makes creating the folder fail whatever permissions
        // the test runs with.
        QFile blocker(dir.path() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        XdgAutostartEntry entry(blocker.fileName(), QStringLiteral("/bin/ondrelis"));
        QVERIFY_THROWS_EXCEPTION(StorageException, entry.setEnabled(true));
        QVERIFY(!entry.isEnabled());
    }

    // At start, on the switch and on a setting pulled from the account; not on other settings;
    // a refused change is tried again at the next change.
    void syncFollowsTheSetting()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto settings = makeShared<SettingsController>(std::make_shared<SharedPreferencesSettingsService>(preferences));
        // Set before the sync exists, so the first recorded call comes from its constructor
        // applying the current value.
        awaitResult(settings->update(&UserSettings::launchAtLogin, true));
        auto item = std::make_shared<FakeLoginItem>();
        LaunchAtLoginSync sync(settings, item);
        QCOMPARE(item->calls, QList<bool>{true});

        awaitResult(settings->update(&UserSettings::refineToAiPrompt, true));
        QCOMPARE(item->calls, QList<bool>{true});

        awaitResult(settings->update(&UserSettings::launchAtLogin, false));
        QCOMPARE(item->calls, (QList<bool>{true, false}));

        // Another writer (the account's pull) changed the stored value; the reload applies it.
        SharedPreferencesSettingsService otherWriter(preferences);
        awaitResult(storeSetting(otherWriter, &UserSettings::launchAtLogin, true));
        // Armed after the write and before the reload, so the attempt that the reload causes is
        // the one refused.
        item->refuse = true;
        awaitResult(settings->loadSettings());
        QCOMPARE(item->calls, (QList<bool>{true, false, true}));
        QVERIFY(!item->enabled);
        item->refuse = false;
        // An unrelated change like refineToAiPrompt above, but now the item still differs from the
        // wanted value, so it brings a second true.
        awaitResult(settings->update(&UserSettings::micSensitivity, 0.7));
        QCOMPARE(item->calls, (QList<bool>{true, false, true, true}));
        QVERIFY(item->enabled);
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launch_at_login.moc"
