#pragma once

#include "core/foundation/app_exceptions.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// How long an exchange may take. A zero duration sets no limit of that kind.
struct HttpTimeouts {
    // From the start until the request has gone out (name lookup, connection, TLS).
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    // The whole exchange, from the start to the last byte of the answer.
    std::chrono::milliseconds total{std::chrono::seconds(60)};
    // No byte of the answer for this long once the request has gone out.
    std::chrono::milliseconds stall{0};
};

// A failed exchange: no answer, a broken connection, a limit passed, or an answer the caller
// does not accept. It carries the URL without its query or user info, so a key sent as a query
// parameter never reaches a message.
class HttpException : public AppException {
public:
    HttpException(QString message, const QUrl& url);

    const QUrl& url() const { return _url; }

private:
    QUrl _url;
};

// The URL as messages and logs may show it: no query, no fragment, no user info.
QString displayUrl(const QUrl& url);

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

// An answer whose body is read piece by piece as it arrives (downloads). The exchange is
// aborted when the stream is destroyed before the body ended.
class HttpStream {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int status() const { return _status; }
    // The body's announced length, or none when the server did not announce one.
    std::optional<qint64> contentLength() const;
    QByteArray header(const QByteArray& name) const;

    // The next piece of the body (at most maxBytes), or none once the body has ended. Fails
    // with an HttpException when the connection breaks or a limit passes.
    QCoro::Task<std::optional<QByteArray>> nextChunk(qint64 maxBytes = 1 << 20);
    // Ends the exchange now: a nextChunk waiting for bytes fails with an HttpException.
    void abort();

private:
    friend class HttpClient;
    struct Exchange;
    explicit HttpStream(std::unique_ptr<Exchange> exchange);

    std::unique_ptr<Exchange> _exchange;
    int _status = 0;
};

// HTTP through Qt Network, awaited with coroutines. Answers with an error status are returned,
// not thrown: only a transport failure (no connection, a broken connection, a limit passed, a
// refused redirect or size) fails the call.
class HttpClient {
public:
    // The most an answer read whole may hold: API and backend answers are small.
    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and reads the whole answer. Redirects are followed only within the
    // request's origin (scheme, host and port), so its credentials and body never reach another
    // host; an answer of more than maxAnswerBytes fails.
    QCoro::Task<HttpResponse> send(QByteArray method, QNetworkRequest request, QByteArray body = {},
                                   HttpTimeouts timeouts = {}, qint64 maxAnswerBytes = kMaxAnswerBytes);

    // Sends a GET request and returns once the answer's status and headers are in. Redirects
    // are followed to any host unless they lead from https to http (downloads carry no
    // credentials).
    QCoro::Task<std::unique_ptr<HttpStream>> openStream(QNetworkRequest request, HttpTimeouts timeouts);

private:
    struct AnswerRules {
        bool sameOriginRedirectsOnly = true;
        qint64 maxAnswerBytes = 0; // 0: no limit
    };
    std::unique_ptr<HttpStream::Exchange> _start(const QByteArray& method, QNetworkRequest request,
                                                 const QByteArray& body, const HttpTimeouts& timeouts,
                                                 const AnswerRules& rules);
    // The exchange's guards: redirects within the request's origin only, an answer no larger
    // than the limit, and the time limits.
    static void _followSameOriginOnly(HttpStream::Exchange& exchange);
    static void _limitAnswer(HttpStream::Exchange& exchange, qint64 limit);
    static void _armTimers(HttpStream::Exchange& exchange, const HttpTimeouts& timeouts);

    std::unique_ptr<QNetworkAccessManager> _network;
};
