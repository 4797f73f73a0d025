#include "dev_log.h"

#include "core/platform/private_files.h"

#include "secret_redactor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstdio>

namespace devlog {
namespace {

struct State {
    QMutex mutex;
    Sink testSink;
    QFile file;
    bool fileOpen = false;
    qint64 rotateAt = kRotateAtBytes;
};

State& state()
{
    static State s;
    return s;
}

SecretRedactor& redactor()
{
    static SecretRedactor r;
    return r;
}

// Moves the full log aside (one older file is kept) and starts an empty one. Called locked.
void rotate(State& s)
{
    const QString path = s.file.fileName();
    s.file.close();
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
    s.file.setFileName(path);
    s.fileOpen = private_files::makeFile(path) && s.file.open(QIODevice::Append | QIODevice::Text);
    if (s.fileOpen)
        s.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Opens the log file for appending, rotating it first when it is already full. Called locked.
void openFile(State& s, const QString& path)
{
    if (s.file.isOpen())
        s.file.close();
    // Readable by its owner only, from the moment it exists.
    private_files::makeFolder(QFileInfo(path).absolutePath());
    s.file.setFileName(path);
    s.fileOpen = private_files::makeFile(path) && s.file.open(QIODevice::Append | QIODevice::Text);
    if (s.fileOpen) {
        s.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (s.file.size() >= s.rotateAt)
            rotate(s);
    }
}

void emitText(const QString& text)
{
    const QString clean = redactor().redact(text);
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.testSink) {
        s.testSink(clean);
        return;
    }
    const QByteArray bytes = clean.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    if (s.fileOpen) {
        const QByteArray stamped = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + bytes;
        if (s.file.size() + stamped.size() > s.rotateAt && s.file.size() > 0)
            rotate(s);
        if (s.fileOpen) {
            s.file.write(stamped);
            s.file.flush();
        }
    }
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    static const char* const names[] = {"debug", "warning", "critical", "fatal", "info"};
    const int index = int(type);
    emitText(QStringLiteral("[qt %1] ").arg(QLatin1String(index >= 0 && index < 5 ? names[index] : "log")) + message);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

QString defaultLogFilePath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/ondrelis/ondrelis.log");
}

void installDefaultSink()
{
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (!s.fileOpen)
            openFile(s, defaultLogFilePath());
    }
    qInstallMessageHandler(qtMessageHandler);
    if (!s.fileOpen)
        write(QStringLiteral("Developer log file could not be opened; logging to stderr only."));
}

void write(const QString& line)
{
    emitText(line);
}

void writeError(const QString& prefix, const ErrorReport& report)
{
    emitText(prefix + report.text + QLatin1Char('\n') + report.stackTrace);
}

void writeError(const QString& prefix, std::exception_ptr error)
{
    writeError(prefix, describeError(std::move(error)));
}

void registerSecret(const QString& value)
{
    redactor().addSecret(value);
}

void forgetSecret(const QString& value)
{
    redactor().removeSecret(value);
}

void setSinkForTesting(Sink sink)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.testSink = std::move(sink);
}

void setLogFileForTesting(const QString& path, qint64 rotateAtBytes)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.rotateAt = rotateAtBytes;
    if (path.isEmpty()) {
        s.file.close();
        s.fileOpen = false;
        return;
    }
    openFile(s, path);
}

} // namespace devlog
