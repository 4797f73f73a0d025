#include "single_instance.h"

#include "core/foundation/dev_log.h"
#include "core/platform/private_temp_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), _socketPath(std::move(socketPath))
{
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QString message = QString::fromUtf8(socket->readLine()).trimmed();
                    if (!message.isEmpty())
                        Q_EMIT messageReceived(message);
                }
            });
        }
    });
}

QString SingleInstance::defaultSocketPath()
{
    const QString configured = qEnvironmentVariable("ONDRELIS_INSTANCE_SOCKET");
    if (!configured.isEmpty())
        return configured;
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
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

bool SingleInstance::listen()
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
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
