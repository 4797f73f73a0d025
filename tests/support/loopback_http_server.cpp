/*
 * Serves HTTP on the loopback address, one request per connection, with answers supplied by a
 * handler. Each accepted socket gets an Exchange, which buffers input until the request is
 * complete, records it in the server's list, calls the handler and then sends the body in pieces
 * as the socket drains. Fields of the response can delay, withhold, cut short or stall the answer.
 * It all runs from socket signals and timers, so the thread's event loop must keep turning.
 */
#include "loopback_http_server.h"

#include <QTimer>

#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace {

// A piece is added only while less than two are waiting, so at most just under three (768 KiB) sit
// in the socket's buffer, however large the body.
constexpr qint64 kPieceSize = 256 * 1024;

// Codes not listed, such as 422 or 503, go out with the filler "Status"; the number is what
// counts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// One connection: reads a request, then writes the answer as fast as the socket takes it.
class Exchange : public QObject {
public:
    // Being a child of the socket, the exchange is deleted along with it after the disconnect. The
    // direct _read() picks up data that arrived before readyRead was connected.
    Exchange(QTcpSocket* socket, LoopbackHttpServer::Handler* handler, QList<LoopbackHttpServer::Request>* requests)
        : QObject(socket), _socket(socket), _handler(handler), _requests(requests)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { _read(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { _write(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        _read();
    }

private:
    // Runs for each arrival and parses the buffer from its start until headers and body are
    // complete. Once a request is answered, further input is ignored.
    void _read()
    {
        if (_answered)
            return;
        _buffer += _socket->readAll();
        const qsizetype headerEnd = _buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        LoopbackHttpServer::Request request;
        const QList<QByteArray> lines = _buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qint64 contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": with headers ending at 100 and a length of 20, 124
        // bytes must be there.
        if (_buffer.size() - headerEnd - 4 < contentLength)
            return;
        request.body = _buffer.mid(headerEnd + 4, contentLength);
        // Set before the handler runs, so input arriving meanwhile cannot trigger a second answer.
        // The request is also recorded first, which makes unanswered ones visible to tests.
        _answered = true;
        _requests->append(request);
        _response = (*_handler)(request);
        if (_response.neverAnswer)
            return;
        // The socket is the timer's context: if it is deleted during the delay, the callback is
        // dropped instead of reaching a deleted exchange.
        if (_response.delayMs > 0)
            QTimer::singleShot(_response.delayMs, _socket, [this] { _answer(); });
        else
            _answer();
    }

    void _answer()
    {
        // With a generator, the handler must set bodyLength itself; otherwise it follows from the
        // body.
        if (!_response.generate)
            _response.bodyLength = _response.body.size();
        // The limit is what is really sent, while Content-Length below announces the full body.
        // For 1000 bytes with a drop after 400, the client is promised 1000 and sees the
        // connection close after 400.
        _limit = _response.dropAfterBodyBytes >= 0 ? std::min(_response.dropAfterBodyBytes, _response.bodyLength)
                                                   : _response.bodyLength;
        if (_response.stallAfterBodyBytes >= 0)
            _limit = std::min(_limit, _response.stallAfterBodyBytes);

        QByteArray head = "HTTP/1.1 " + QByteArray::number(_response.status) + ' ' + reasonPhrase(_response.status)
                          + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : std::as_const(_response.headers))
            head += name + ": " + value + "\r\n";
        if (_response.sendContentLength)
            head += "Content-Length: " + QByteArray::number(_response.bodyLength) + "\r\n";
        head += "\r\n";
        _socket->write(head);
        _write();
    }

    void _write()
    {
        if (!_answered || _response.neverAnswer || _finished)
            return;
        // Keep a few pieces in the socket's buffer, never the whole body.
        while (_sent < _limit && _socket->bytesToWrite() < 2 * kPieceSize) {
            const qint64 size = std::min(kPieceSize, _limit - _sent);
            const QByteArray piece =
                _response.generate ? _response.generate(_sent, size) : _response.body.mid(_sent, size);
            _socket->write(piece);
            _sent += size;
        }
        // Waits until the buffer is empty; the last bytesWritten brings control back here. A
        // stalled answer is left open for the client to time out.
        if (_sent >= _limit && _socket->bytesToWrite() == 0 && _response.stallAfterBodyBytes < 0) {
            _finished = true;
            // A body cut short ends with an orderly close as well: a reset could make the
            // client's system discard bytes it had already received.
            _socket->disconnectFromHost();
        }
    }

    QTcpSocket* _socket;
    LoopbackHttpServer::Handler* _handler;
    QList<LoopbackHttpServer::Request>* _requests;
    QByteArray _buffer;
    bool _answered = false;
    bool _finished = false;
    LoopbackHttpServer::Response _response;
    qint64 _sent = 0;
    qint64 _limit = 0;
};

} // namespace

// The first match wins, whatever its case; an absent header and an empty one look alike.
QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Port 0 lets the system choose a free port, so servers running side by side do not collide;
// baseUrl() reads the chosen one back.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject* parent) : QObject(parent), _handler(std::move(handler))
{
    connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    _server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()));
}

void LoopbackHttpServer::_accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied. The socket
    // owns the new exchange.
    while (QTcpSocket* socket = _server.nextPendingConnection())
        new Exchange(socket, &_handler, &_requests);
}
