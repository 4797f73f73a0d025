/*
 * Keeps one running instance per socket path by passing short text lines over a local socket. A
 * starting process calls sendToRunningInstance() and, when that returns false, can call listen()
 * to take the role itself. In the listening process each connection goes from _accept() to
 * _read(), which splits and checks lines, and then to _deliver(), which thins out "activate" and
 * emits messageReceived. A watchdog timer calls _watch() to reopen a socket that was lost. The
 * handlers share the connection count and the activation timers without locks, so they rely on
 * running in this object's thread.
 */
#include "single_instance.h"

#include "core/foundation/dev_log.h"
#include "core/platform/private_temp_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QUrl>

namespace {

const char* const kMessagesProperty = "ondrelisMessages";

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), _socketPath(std::move(socketPath))
{
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);
    _pendingActivation.setSingleShot(true);
    connect(&_pendingActivation, &QTimer::timeout, this, [this] {
        // Restarting the clock here makes the next interval count from this deferred activation,
        // not from the one before it.
        _lastActivation.start();
        Q_EMIT messageReceived(QStringLiteral("activate"));
    });
    // The watchdog only gets its interval here; listen() starts it, so an instance that merely
    // sends never polls.
    _watchdog.setInterval(watchIntervalMs);
    connect(&_watchdog, &QTimer::timeout, this, &SingleInstance::_watch);
}

void SingleInstance::setLimits(int connectionTimeout, int activationInterval, int watchInterval)
{
    // Both values are read when next needed: connections already accepted keep the deadline they
    // were given.
    _connectionTimeoutMs = connectionTimeout;
    _activationIntervalMs = activationInterval;
    _watchdog.setInterval(watchInterval);
}

void SingleInstance::_accept()
{
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        // Surplus sockets are dropped before they are counted or connected to anything, so they
        // never touch _connections.
        if (_connections >= maxConnections) {
            // Held descriptors are what a flood takes away: the surplus goes at once.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++_connections;
        // Counting down on destruction rather than on disconnect gives one decrement per counted
        // socket, whichever of the paths below ends it.
        connect(socket, &QObject::destroyed, this, [this] { --_connections; });
        // The socket never buffers more than one line's worth.
        socket->setReadBufferSize(maxLineBytes + 1);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
        // A later start says what it has to say at once; a connection that lingers is closed.
        QTimer::singleShot(_connectionTimeoutMs, socket, [socket] {
            // The socket is also the timer's context object, so a connection deleted earlier
            // cancels this call instead of leaving it a dangling pointer.
            socket->abort();
            socket->deleteLater();
        });
    }
}

void SingleInstance::_deliver(const QString& message)
{
    if (message != QLatin1String("activate")) {
        Q_EMIT messageReceived(message);
        return;
    }
    // Raising the window again and again helps nobody: one now, and one at the end of the
    // interval for whatever came within it.
    if (_pendingActivation.isActive())
        return;
    // Before the first activation the clock is invalid and counts as a full interval, so that one
    // goes out at once. With 500 ms: sent at 0, a request at 120 starts the timer for 380, one at
    // 300 is absorbed by it, and the timer emits at 500.
    const qint64 since = _lastActivation.isValid() ? _lastActivation.elapsed() : qint64(_activationIntervalMs);
    if (since >= _activationIntervalMs) {
        _lastActivation.start();
        Q_EMIT messageReceived(message);
        return;
    }
    _pendingActivation.start(int(_activationIntervalMs - since));
}

void SingleInstance::_watch()
{
    if (_server.isListening() && QFileInfo::exists(_socketPath))
        return;
    if (!_server.isListening() && QFileInfo::exists(_socketPath)) {
        // Another instance may have taken the socket meanwhile: it stays the running one.
        QLocalSocket probe;
        // The probe sends nothing and blocks this thread for at most 200 ms. If it connects, this
        // instance stays silent but the watchdog keeps running, so it can take over later.
        probe.connectToServer(_socketPath);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return;
        }
    }
    devlog::write(QStringLiteral("Single instance: the socket stopped listening; listening again"));
    // The server may still be listening on a socket whose file is gone, and QLocalServer refuses
    // to listen twice, so it is closed first.
    _server.close();
    listen();
}

bool SingleInstance::isAcceptedMessage(const QString& message)
{
    if (message == QLatin1String("activate"))
        return true;
    for (const QChar c : message) {
        if (c.unicode() < 0x21 || c.unicode() == 0x7f)
            return false; // no spaces or control characters in a link
    }
    const QUrl link(message, QUrl::StrictMode);
    return link.isValid() && link.scheme() == QLatin1String("quillora") && link.host() == QLatin1String("auth-callback")
           && (link.path().isEmpty() || link.path() == QLatin1String("/"));
}

void SingleInstance::_read(QLocalSocket* socket)
{
    const auto refuse = [socket](const QString& why) {
        devlog::write(QStringLiteral("Single instance: connection dropped: ") + why);
        socket->abort();
        socket->deleteLater();
    };
    while (socket->state() == QLocalSocket::ConnectedState) {
        // An unfinished line waits for the next readyRead. The read buffer holds one byte more
        // than the limit, which is what lets an overlong line show up here.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxLineBytes)
                refuse(QStringLiteral("a line longer than %1 bytes").arg(maxLineBytes));
            return;
        }
        const QByteArray line = socket->readLine(maxLineBytes + 1);
        if (!line.endsWith('\n')) {
            refuse(QStringLiteral("a line longer than %1 bytes").arg(maxLineBytes));
            return;
        }
        const QString message = QString::fromUtf8(line).trimmed();
        if (message.isEmpty())
            continue;
        // The count lives on the socket because one connection may call _read() several times; an
        // unset property reads as 0. Blank lines are not counted, and the ninth message ends the
        // connection while the earlier ones stay delivered.
        const int count = socket->property(kMessagesProperty).toInt() + 1;
        socket->setProperty(kMessagesProperty, count);
        if (count > maxMessagesPerConnection) {
            refuse(QStringLiteral("more than %1 messages").arg(maxMessagesPerConnection));
            return;
        }
        if (!isAcceptedMessage(message)) {
            refuse(QStringLiteral("a message that is neither a sign-in link nor a request to show the window"));
            return;
        }
        _deliver(message);
    }
}

QString SingleInstance::defaultSocketPath()
{
    const QString configured = qEnvironmentVariable("ONDRELIS_INSTANCE_SOCKET");
    if (!configured.isEmpty())
        return configured;
    // This can throw, and so can the constructor when it falls back on this default path.
    return QDir(privateTempDirectory()).filePath(QStringLiteral("instance"));
}

bool SingleInstance::sendToRunningInstance(const QStringList& messages, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    for (const QString& message : messages)
        socket.write(message.toUtf8() + '\n');
    socket.flush();
    // flush() may already have written everything, and waitForBytesWritten() then returns false,
    // hence the second test. The timeout applies to connecting and to writing separately.
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

bool SingleInstance::listen()
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    // Started before the first attempt, so that a failed listen is tried again at each watchdog
    // tick.
    _watchdog.start();
    if (_server.listen(_socketPath))
        return true;
    // Nobody answered before we got here: the socket is a crashed instance's leftover.
    QLocalServer::removeServer(_socketPath);
    if (_server.listen(_socketPath))
        return true;
    devlog::write(QStringLiteral("Single instance: cannot listen on ") + _socketPath + QStringLiteral(": ")
                  + _server.errorString());
    return false;
}
