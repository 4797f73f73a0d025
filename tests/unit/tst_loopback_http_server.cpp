/*
 * Checks the small HTTP server that other tests use as their peer, by sending it real requests
 * through QNetworkAccessManager. Each test gives the server a handler that turns a request into a
 * response, then calls fetch(), which waits for the reply and hands back status, body and error
 * together. One test covers what the server records and echoes, the other generated bodies with
 * and without a length and a connection closed early.
 */
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <qcoro/qcoronetworkreply.h>

// The test peer itself: what the client-side tests rely on it to do.
class TestLoopbackHttpServer : public QObject {
    Q_OBJECT

    struct Fetched {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // The lambda is a coroutine without captures: request and body are passed by value, so they
    // live in its frame while it is suspended. Only the manager is a reference, and the caller's
    // stays alive because awaitResult() blocks until the result is there.
    static Fetched fetch(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& post = {})
    {
        return awaitResult([](QNetworkAccessManager& n, QNetworkRequest r, QByteArray p) -> QCoro::Task<Fetched> {
            // A null array, the default, selects GET; an empty array that is not null would be
            // sent as a POST.
            QNetworkReply* reply = p.isNull() ? n.get(r) : n.post(r, p);
            co_await qCoro(reply).waitForFinished();
            Fetched result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                           reply->error()};
            reply->deleteLater();
            co_return result;
        }(network, std::move(request), post));
    }

private Q_SLOTS:
    void recordsRequestsAndAnswersAsTold()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.status = request.target == "/missing" ? 404 : 200;
            response.body = "echo:" + request.body;
            response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
            return response;
        });
        QNetworkAccessManager network;
        QNetworkRequest post(server.baseUrl().resolved(QUrl(QStringLiteral("/v1/thing?key=1"))));
        post.setRawHeader("x-api-key", "k");
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const Fetched answered = fetch(network, post, "{\"a\":1}");
        QCOMPARE(answered.status, 200);
        QCOMPARE(answered.body, QByteArray("echo:{\"a\":1}"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].method, QByteArray("POST"));
        QCOMPARE(server.requests()[0].target, QByteArray("/v1/thing?key=1"));
        // Sent as x-api-key and looked up in capitals, so header() has to ignore case.
        QCOMPARE(server.requests()[0].header("X-API-KEY"), QByteArray("k"));

        QCOMPARE(fetch(network, QNetworkRequest(server.baseUrl().resolved(QUrl(QStringLiteral("/missing"))))).status,
                 404);
    }

    void largeBodiesWithoutLengthAndDroppedConnections()
    {
        const qint64 size = 3 * 1024 * 1024 + 17;
        LoopbackHttpServer server([size](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.generate = [](qint64 offset, qint64 count) {
                QByteArray piece(count, Qt::Uninitialized);
                // 251 shares no factor with the usual block sizes: a block taken 65536 bytes too
                // far on would differ by 25, modulo 251, at each position. The last byte, at index
                // 3145744, is 212.
                for (qint64 i = 0; i < count; ++i)
                    piece[i] = char((offset + i) % 251);
                return piece;
            };
            response.bodyLength = size;
            response.sendContentLength = request.target != "/unsized";
            if (request.target == "/drop")
                response.dropAfterBodyBytes = 1000;
            return response;
        });
        QNetworkAccessManager network;
        for (const char* path : {"/sized", "/unsized"}) {
            const Fetched whole =
                fetch(network, QNetworkRequest(server.baseUrl().resolved(QUrl(QString::fromLatin1(path)))));
            QCOMPARE(whole.error, QNetworkReply::NoError);
            QCOMPARE(whole.body.size(), size);
            QCOMPARE(whole.body.at(size - 1), char((size - 1) % 251));
        }
        // The client never gets the whole body. (Qt usually reports the early close as an
        // error; when the close arrives together with the last bytes it may only end the reply.)
        const Fetched dropped =
            fetch(network, QNetworkRequest(server.baseUrl().resolved(QUrl(QStringLiteral("/drop")))));
        QVERIFY(dropped.error != QNetworkReply::NoError || dropped.body.size() == 1000);
        QVERIFY(dropped.body.size() <= 1000);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackHttpServer)
#include "tst_loopback_http_server.moc"
