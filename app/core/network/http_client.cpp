#include "http_client.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <coroutine>

namespace {

// Bytes Qt may hold for an answer that is read piece by piece; beyond it the connection waits.
constexpr qint64 kStreamBufferBytes = 4 * 1024 * 1024;

// Scheme, host and port: a redirect within them keeps the request where it was meant to go.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int statusOf(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Resumes the awaiting coroutine at the reply's next sign of life: bytes, headers, its end or
// its destruction. Every wake-up is followed by a fresh look at the reply, so waking too often
// is harmless.
class ReplyActivity {
public:
    // With bytesCount false only the reply's end (or its destruction) counts as ready.
    explicit ReplyActivity(QNetworkReply* reply, bool bytesCount = true) : _reply(reply), _bytesCount(bytesCount) {}

    bool await_ready() const noexcept
    {
        return !_reply || _reply->isFinished() || (_bytesCount && _reply->bytesAvailable() > 0);
    }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // The coroutine resumes from the event loop, never inside the reply's (or a limit
        // timer's) signal: it may well destroy that reply or timer before it suspends again.
        auto wake = [this, awaiting] {
            if (_woken)
                return;
            _woken = true;
            for (const QMetaObject::Connection& connection : _connections)
                QObject::disconnect(connection);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        };
        QNetworkReply* reply = _reply.data();
        _connections.append(QObject::connect(reply, &QNetworkReply::readyRead, reply, wake));
        _connections.append(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, wake));
        _connections.append(QObject::connect(reply, &QNetworkReply::finished, reply, wake));
        _connections.append(QObject::connect(reply, &QObject::destroyed, wake));
    }

    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> _reply;
    bool _bytesCount;
    QList<QMetaObject::Connection> _connections;
    bool _woken = false;
};

QString seconds(std::chrono::milliseconds duration)
{
    const double value = double(duration.count()) / 1000.0;
    return QString::number(value, 'g', 3) + QStringLiteral(" s");
}

} // namespace

QString displayUrl(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

HttpException::HttpException(QString message, const QUrl& url)
    : AppException(QStringLiteral("HttpException"), std::move(message)), _url(QUrl(displayUrl(url)))
{
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

struct HttpStream::Exchange {
    QPointer<QNetworkReply> reply;
    QByteArray method;
    QUrl url;
    HttpTimeouts timeouts;
    QTimer connectTimer;
    QTimer totalTimer;
    QTimer stallTimer;
    QString timedOut; // which limit aborted the exchange, when one did
    QString refused; // why the exchange was ended on our side (a redirect, a size), when it was
    qint64 maxAnswerBytes = 0;
    QString tooLarge;

    ~Exchange()
    {
        if (reply) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
    }

    QString where() const { return QString::fromLatin1(method) + QLatin1Char(' ') + displayUrl(url); }

    void expire(const QString& what)
    {
        if (!timedOut.isEmpty() || !reply || reply->isFinished())
            return;
        timedOut = what;
        reply->abort();
    }

    void refuse(const QString& why)
    {
        if (!refused.isEmpty() || !timedOut.isEmpty() || !reply || reply->isFinished())
            return;
        refused = why;
        reply->abort();
    }

    void sawBytes()
    {
        if (timeouts.stall.count() > 0 && !connectTimer.isActive())
            stallTimer.start();
    }

    // Fails when the exchange ended without an answer the caller can read: a limit passed, the
    // connection failed or broke, or the reply is gone.
    void throwIfTransportFailed() const
    {
        if (!timedOut.isEmpty())
            throw HttpException(QStringLiteral("Request timed out: ") + timedOut + QStringLiteral(" (") + where()
                                    + QLatin1Char(')'),
                                url);
        if (!refused.isEmpty())
            throw HttpException(refused + QStringLiteral(" (") + where() + QLatin1Char(')'), url);
        if (!reply)
            throw HttpException(QStringLiteral("Request abandoned (") + where() + QLatin1Char(')'), url);
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError)
            return;
        // Errors below 200 belong to the connection or a proxy. With an error status (400 and
        // up) the others stand for that status, which the caller judges from the answer itself;
        // with a success status they are a body the network layer could not read (a
        // decompression bomb, a broken gzip stream), and the answer is not one.
        if (statusOf(reply) >= 400 && int(error) >= 200)
            return;
        QString text = reply->errorString();
        for (const QUrl& shown : {url, reply->url()}) {
            const QString safe = displayUrl(shown);
            text.replace(shown.toString(QUrl::FullyEncoded), safe);
            text.replace(shown.toString(), safe);
        }
        if (error == QNetworkReply::TimeoutError)
            text = QStringLiteral("Request timed out: ") + text;
        throw HttpException(text + QStringLiteral(" (") + where() + QLatin1Char(')'), url);
    }
};

HttpStream::HttpStream(std::unique_ptr<Exchange> exchange) : _exchange(std::move(exchange))
{
    _status = statusOf(_exchange->reply);
}

HttpStream::~HttpStream() = default;

std::optional<qint64> HttpStream::contentLength() const
{
    if (!_exchange->reply)
        return std::nullopt;
    const QVariant length = _exchange->reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    return length.toLongLong();
}

QByteArray HttpStream::header(const QByteArray& name) const
{
    return _exchange->reply ? _exchange->reply->rawHeader(name) : QByteArray();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::nextChunk(qint64 maxBytes)
{
    Exchange& exchange = *_exchange;
    for (;;) {
        QNetworkReply* reply = exchange.reply;
        if (reply && reply->bytesAvailable() > 0) {
            exchange.sawBytes();
            co_return std::optional<QByteArray>(reply->read(maxBytes));
        }
        if (!reply || reply->isFinished()) {
            exchange.throwIfTransportFailed();
            co_return std::nullopt;
        }
        co_await ReplyActivity(reply);
    }
}

void HttpStream::abort()
{
    _exchange->refuse(QStringLiteral("Stopped"));
}

HttpClient::HttpClient() : _network(std::make_unique<QNetworkAccessManager>())
{
    _network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpStream::Exchange> HttpClient::_start(const QByteArray& method, QNetworkRequest request,
                                                         const QByteArray& body, const HttpTimeouts& timeouts,
                                                         const AnswerRules& rules)
{
    auto exchange = std::make_unique<HttpStream::Exchange>();
    exchange->method = method;
    exchange->url = request.url();
    exchange->timeouts = timeouts;
    if (rules.sameOriginRedirectsOnly)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    exchange->reply =
        body.isNull() && method == "GET" ? _network->get(request) : _network->sendCustomRequest(request, method, body);
    if (rules.sameOriginRedirectsOnly)
        _followSameOriginOnly(*exchange);
    if (rules.maxAnswerBytes > 0)
        _limitAnswer(*exchange, rules.maxAnswerBytes);
    _armTimers(*exchange, timeouts);
    return exchange;
}

void HttpClient::_followSameOriginOnly(HttpStream::Exchange& exchange)
{
    // Qt would send the request's credentials (and, on 307 and 308, its body) to whatever host
    // a redirect names: only a redirect within the same origin is followed.
    HttpStream::Exchange* self = &exchange;
    QObject::connect(exchange.reply, &QNetworkReply::redirected, exchange.reply, [self](const QUrl& target) {
        if (self->reply && sameOrigin(self->url, target))
            Q_EMIT self->reply->redirectAllowed();
        else
            self->refuse(QStringLiteral("The server redirected the request to another host (") + displayUrl(target)
                         + QStringLiteral("); it was not followed"));
    });
}

void HttpClient::_limitAnswer(HttpStream::Exchange& exchange, qint64 limit)
{
    // An answer larger than the caller reads is refused as soon as it announces or reaches its
    // size. Qt holds at most twice the limit (it reads in pieces of growing size), so an endless
    // answer takes no more memory than that.
    HttpStream::Exchange* self = &exchange;
    QNetworkReply* reply = exchange.reply;
    reply->setReadBufferSize(2 * limit);
    const QString tooLarge = QStringLiteral("The answer is larger than %1 MB; it was not read")
                                 .arg(QString::number(double(limit) / (1024 * 1024), 'g', 3));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self, limit, tooLarge] {
        const QVariant length = self->reply ? self->reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid() && length.toLongLong() > limit)
            self->refuse(tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [self, limit, tooLarge](qint64 received, qint64) {
        if (received > limit)
            self->refuse(tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, limit, tooLarge] {
        if (self->reply && self->reply->bytesAvailable() > limit)
            self->refuse(tooLarge);
    });
    exchange.tooLarge = tooLarge;
    exchange.maxAnswerBytes = limit;
}

void HttpClient::_armTimers(HttpStream::Exchange& exchange, const HttpTimeouts& timeouts)
{
    HttpStream::Exchange* self = &exchange;
    QNetworkReply* reply = exchange.reply;
    const auto setUp = [self](QTimer& timer, std::chrono::milliseconds limit, const QString& what) {
        timer.setSingleShot(true);
        timer.setInterval(limit);
        QObject::connect(&timer, &QTimer::timeout, &timer, [self, what] { self->expire(what); });
    };
    if (timeouts.connect.count() > 0) {
        setUp(self->connectTimer, timeouts.connect,
              QStringLiteral("no connection within ") + seconds(timeouts.connect));
        self->connectTimer.start();
    }
    if (timeouts.total.count() > 0) {
        setUp(self->totalTimer, timeouts.total, QStringLiteral("no complete answer within ") + seconds(timeouts.total));
        self->totalTimer.start();
    }
    if (timeouts.stall.count() > 0)
        setUp(self->stallTimer, timeouts.stall, QStringLiteral("nothing received for ") + seconds(timeouts.stall));

    // The connection stands once the request went out, the TLS handshake finished (HTTP/2
    // streams need not report the former) or anything came back.
    const auto connected = [self] {
        self->connectTimer.stop();
        self->sawBytes();
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, connected);
    QObject::connect(reply, &QNetworkReply::finished, reply, [self] {
        self->connectTimer.stop();
        self->totalTimer.stop();
        self->stallTimer.stop();
    });
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QNetworkRequest request, QByteArray body,
                                           HttpTimeouts timeouts, qint64 maxAnswerBytes)
{
    std::unique_ptr<HttpStream::Exchange> exchange =
        _start(method, std::move(request), body, timeouts, AnswerRules{true, maxAnswerBytes});
    while (exchange->reply && !exchange->reply->isFinished())
        co_await ReplyActivity(exchange->reply, false);
    exchange->throwIfTransportFailed();
    if (exchange->maxAnswerBytes > 0 && exchange->reply->bytesAvailable() > exchange->maxAnswerBytes)
        throw HttpException(exchange->tooLarge + QStringLiteral(" (") + exchange->where() + QLatin1Char(')'),
                            exchange->url);
    HttpResponse response;
    response.status = statusOf(exchange->reply);
    response.body = exchange->reply->readAll();
    response.headers = exchange->reply->rawHeaderPairs();
    // A connection that closed early can end the reply without an error: a body shorter than
    // announced is a failure, not an answer. (A compressed body's announced length is that of
    // the compressed bytes, so it is not compared.)
    const QVariant length = exchange->reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = exchange->reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity")
        && response.body.size() < length.toLongLong())
        throw HttpException(QStringLiteral("The answer was cut short (%1 of %2 bytes)")
                                .arg(response.body.size())
                                .arg(length.toLongLong()),
                            exchange->url);
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::openStream(QNetworkRequest request, HttpTimeouts timeouts)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<HttpStream::Exchange> exchange =
        _start("GET", std::move(request), QByteArray(), timeouts, AnswerRules{false, 0});
    exchange->reply->setReadBufferSize(kStreamBufferBytes);
    for (;;) {
        QNetworkReply* reply = exchange->reply;
        if (!reply || reply->isFinished() || reply->bytesAvailable() > 0)
            break;
        const int status = statusOf(reply);
        if (status > 0 && !isRedirect(status))
            break;
        co_await ReplyActivity(reply);
    }
    // With a status in hand the stream is returned even when the exchange already broke: the
    // bytes that did arrive come first, then the failure.
    if (!exchange->reply || statusOf(exchange->reply) <= 0 || !exchange->timedOut.isEmpty()) {
        exchange->throwIfTransportFailed();
        throw HttpException(QStringLiteral("No answer (") + exchange->where() + QLatin1Char(')'), exchange->url);
    }
    co_return std::unique_ptr<HttpStream>(new HttpStream(std::move(exchange)));
}
