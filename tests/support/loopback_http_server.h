#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// An HTTP/1.1 server on the loopback address for tests of clients that talk to peers: it records
// every request and answers each with what the test's handler says, including the awkward
// cases (no content length, a connection dropped mid-body, no answer at all, a large body made
// on the fly and never held whole). Each connection serves one request.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (case-insensitive), or empty.
        QByteArray header(const QByteArray& name) const;
    };

    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // A body made piece by piece: bytes [offset, offset + size) of a body of bodyLength bytes.
        std::function<QByteArray(qint64 offset, qint64 size)> generate;
        qint64 bodyLength = -1;
        // Without it the body ends when the connection closes.
        bool sendContentLength = true;
        // Close the connection after this many body bytes (-1: send the whole body).
        qint64 dropAfterBodyBytes = -1;
        // Send this many body bytes, then nothing more while the connection stays open (-1: off).
        qint64 stallAfterBodyBytes = -1;
        // Read the request and never answer.
        bool neverAnswer = false;
        // Answer after this many milliseconds.
        int delayMs = 0;
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler, QObject* parent = nullptr);

    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    const QList<Request>& requests() const { return _requests; }

private:
    void _accept();

    QTcpServer _server;
    Handler _handler;
    QList<Request> _requests;
};
