#include "xdg_autostart_entry.h"

#include "core/foundation/app_exceptions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

XdgAutostartEntry::XdgAutostartEntry(QString directory, QString executable)
    : _directory(std::move(directory)), _executable(std::move(executable))
{
}

QString XdgAutostartEntry::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartEntry::filePath() const
{
    return _directory + QStringLiteral("/ondrelis.desktop");
}

QString desktopEntryExecArgument(const QString& argument)
{
    // Arguments with a reserved character are double-quoted, and inside the quotes ", `, $ and
    // \ are escaped with a backslash. A % is doubled either way (it starts a field code). The
    // key's value is a string, whose own escaping doubles every backslash once more.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool needsQuotes =
        std::any_of(quoted.cbegin(), quoted.cend(), [](QChar c) { return reserved.contains(c); }) || quoted.isEmpty();
    if (needsQuotes) {
        QString inner;
        for (const QChar c : quoted) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                inner += QLatin1Char('\\');
            inner += c;
        }
        quoted = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A line break cannot stand in a value at all.
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return quoted;
}

QString XdgAutostartEntry::contents() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillora\n"
                          "Comment=Dictation with a global shortcut\n"
                          "Exec=%1\n"
                          "Icon=ondrelis\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopEntryExecArgument(_executable));
}

bool XdgAutostartEntry::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readAll()) == contents();
}

void XdgAutostartEntry::setEnabled(bool enabled)
{
    if (!enabled) {
        if (QFile::exists(filePath()) && !QFile::remove(filePath()))
            throw StorageException(QStringLiteral("The autostart entry %1 could not be removed.").arg(filePath()));
        return;
    }
    if (isEnabled())
        return;
    if (!QDir().mkpath(_directory))
        throw StorageException(QStringLiteral("The autostart folder %1 could not be made.").arg(_directory));
    // Written whole or not at all: a desktop reading the folder meanwhile sees the old entry or
    // the new one.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(contents().toUtf8()) < 0 || !file.commit())
        throw StorageException(
            QStringLiteral("The autostart entry %1 could not be written: %2").arg(filePath(), file.errorString()));
}
