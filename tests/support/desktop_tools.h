#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Running the desktop session's command-line tools from a desktop test.
namespace desktop_tools {

// The tool's standard output, trimmed (empty when it did not finish within 10 s).
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

} // namespace desktop_tools
