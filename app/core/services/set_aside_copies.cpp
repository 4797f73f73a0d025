#include "set_aside_copies.h"

#include "core/foundation/dev_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");

} // namespace

QString set_aside_copies::stampFor(const QDateTime& when)
{
    return when.toString(kStampFormat);
}

void set_aside_copies::removeOlderThan(const QString& directory, const QString& prefix, std::chrono::hours maxAge,
                                       const QDateTime& now)
{
    const QDir folder(directory);
    const QFileInfoList copies = folder.entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& copy : copies) {
        QDateTime setAside =
            QDateTime::fromString(copy.fileName().mid(prefix.size(), kStampFormat.size()), kStampFormat);
        if (!setAside.isValid())
            setAside = copy.lastModified();
        if (setAside.secsTo(now) <= std::chrono::duration_cast<std::chrono::seconds>(maxAge).count())
            continue;
        if (QFile::remove(copy.absoluteFilePath()))
            devlog::write(QStringLiteral("Removed %1, set aside more than %2 days ago")
                              .arg(copy.absoluteFilePath())
                              .arg(maxAge.count() / 24));
    }
}
