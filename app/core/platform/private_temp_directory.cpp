#include "private_temp_directory.h"

#include "core/foundation/app_exceptions.h"

#include <QDir>
#include <QFileInfo>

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
    const QString path = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
        ? runtime + QStringLiteral("/ondrelis")
        : QDir::tempPath() + QStringLiteral("/ondrelis-%1").arg(getuid());
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw PlatformServiceException(QStringLiteral("Cannot create the temporary folder ") + path);
    if (!ownedPrivateDirectory(path))
        throw PlatformServiceException(QStringLiteral("The temporary folder %1 is not private to this user").arg(path));
    return path;
}
