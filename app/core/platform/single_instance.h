#pragma once

#include <QElapsedTimer>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// One running app per user: a later start hands its messages (the links it was started with, or
// a request to show the window) to the running instance through a local socket in the user's
// private runtime folder, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // $ONDRELIS_INSTANCE_SOCKET, else "<runtime folder>/ondrelis/instance".
    static QString defaultSocketPath();

    // Delivers the messages to a running instance; false when none answers.
    bool sendToRunningInstance(const QStringList& messages, int timeoutMs = 2000) const;

    // Becomes the running instance (a socket left by a crashed one is replaced).
    bool listen();

    // What a later start may say: "activate" (show the window) or a sign-in link
    // ("quillora://auth-callback…"). A line is at most maxLineBytes, a connection carries at most
    // maxMessagesPerConnection; anything else ends the connection.
    static bool isAcceptedMessage(const QString& message);
    static constexpr qint64 maxLineBytes = 8 * 1024;
    static constexpr int maxMessagesPerConnection = 8;
    // At most this many connections at once (later ones are closed at once), each closed after
    // this long; "activate" reaches the app at most once per interval (later ones within it
    // make one more at its end); the server is looked at this often and listens again when it
    // stopped or its socket file went.
    static constexpr int maxConnections = 16;
    static constexpr int connectionTimeoutMs = 2000;
    static constexpr int activationIntervalMs = 500;
    static constexpr int watchIntervalMs = 5000;

    // Tests shorten the limits.
    void setLimits(int connectionTimeoutMs, int activationIntervalMs, int watchIntervalMs);
    int connectionCount() const { return _connections; }

Q_SIGNALS:
    // Only accepted messages.
    void messageReceived(const QString& message);

private:
    void _accept();
    void _read(class QLocalSocket* socket);
    void _deliver(const QString& message);
    void _watch();

    QString _socketPath;
    QLocalServer _server;
    int _connections = 0;
    int _connectionTimeoutMs = connectionTimeoutMs;
    int _activationIntervalMs = activationIntervalMs;
    QElapsedTimer _lastActivation;
    QTimer _pendingActivation;
    QTimer _watchdog;
};
