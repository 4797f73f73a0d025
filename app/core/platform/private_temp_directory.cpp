#include "private_temp_directory.h"

#include "core/platform/private_files.h"

#include "core/foundation/app_exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownedPrivateDirectory(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString privateTempDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString path;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        path = runtime + QStringLiteral("/ondrelis");
    } else {
        // Not a fixed name in the shared temporary folder, where another user could take the
        // name first: a folder inside this user's own cache folder.
        const QString cache =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/ondrelis");
        if (!private_files::makeFolder(cache))
            throw PlatformServiceException(QStringLiteral("Cannot create the temporary folder ") + cache);
        path = cache + QStringLiteral("/run");
    }
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw PlatformServiceException(QStringLiteral("Cannot create the temporary folder ") + path);
    if (!ownedPrivateDirectory(path))
        throw PlatformServiceException(QStringLiteral("The temporary folder %1 is not private to this user").arg(path));
    return path;
}
