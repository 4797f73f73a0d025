#include "dev_log.h"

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
        const QByteArray stamped =
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + bytes;
        s.file.write(stamped);
        s.file.flush();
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
        if (!s.fileOpen) {
            const QString path = defaultLogFilePath();
            QDir().mkpath(QFileInfo(path).absolutePath());
            s.file.setFileName(path);
            s.fileOpen = s.file.open(QIODevice::Append | QIODevice::Text);
            if (s.fileOpen)
                s.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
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

} // namespace devlog
