#include "core/foundation/app_exceptions.h"
#include "core/platform/private_temp_directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The folder for files with fixed names: the session's runtime folder, or without one a folder
// inside the user's own cache folder, never a fixed name in the shared temporary folder.
class TestPrivateTempDirectory : public QObject {
    Q_OBJECT

    QTemporaryDir _home;

    static int modeOf(const QString& path)
    {
        struct stat info {};
        return stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }

private Q_SLOTS:
    void theRuntimeFolderFirstThenTheCacheFolder()
    {
        const QString runtime = _home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        QCOMPARE(privateTempDirectory(), runtime + QStringLiteral("/ondrelis"));
        QCOMPARE(modeOf(runtime + QStringLiteral("/ondrelis")), 0700);

        qunsetenv("XDG_RUNTIME_DIR");
        const QString cache = _home.filePath(QStringLiteral("cache"));
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        const QString fallback = privateTempDirectory();
        QCOMPARE(fallback, cache + QStringLiteral("/ondrelis/run"));
        QCOMPARE(modeOf(fallback), 0700);
        QVERIFY(!fallback.startsWith(QDir::tempPath() + QStringLiteral("/ondrelis-")));

        // A folder others can reach is refused, not used.
        QVERIFY(QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY_THROWS_EXCEPTION(PlatformServiceException, privateTempDirectory());
    }
};

QTEST_GUILESS_MAIN(TestPrivateTempDirectory)
#include "tst_private_temp_directory.moc"
