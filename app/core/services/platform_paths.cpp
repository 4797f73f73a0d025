#include "platform_paths.h"

#include "core/foundation/app_exceptions.h"
#include "core/services/json_file_preferences.h"

#include <QDir>
#include <QStandardPaths>

QString XdgPlatformPaths::applicationSupportDirectory() const
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw PlatformServiceException(QStringLiteral("Unable to get application support directory"));
    return QDir::cleanPath(base + QStringLiteral("/ondrelis"));
}

QString XdgPlatformPaths::preferencesFile() const
{
    return JsonFilePreferences::defaultPath();
}
