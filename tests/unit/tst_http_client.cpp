#include "core/network/http_client.h"
#include "core/network/transport_rule.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QtTest>

#include <zlib.h>

namespace {

// The gzip form of bytes, as a server sends with "Content-Encoding: gzip".
QByteArray gzip(const QByteArray& plain)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

// What the HTTP client accepts of an answer to an API or backend request: redirects within the
// request's origin only, and answers of a bounded size.
class TestHttpClient : public QObject {
    Q_OBJECT

    static QNetworkRequest withCredentials(const QUrl& url)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer secret-token-for-tests");
        request.setRawHeader("x-api-key", "sk-secret-key-for-tests");
        return request;
    }

private Q_SLOTS:
    // A redirect to another host would carry the credentials (and, on 307 and 308, the body)
    // there: it is not followed. One within the same origin is.
    void redirectsStayWithinTheOrigin_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("302") << 302;
        QTest::newRow("307 keeps the body") << 307;
        QTest::newRow("308 keeps the body") << 308;
    }

    void redirectsStayWithinTheOrigin()
    {
        QFETCH(int, status);
        LoopbackHttpServer elsewhere([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
        LoopbackHttpServer origin([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            if (request.target == "/elsewhere") {
                response.status = status;
                response.headers.append({QByteArray("Location"), elsewhere.baseUrl().toString().toUtf8() + "/stolen"});
            } else if (request.target == "/moved") {
                response.status = status;
                response.headers.append({QByteArray("Location"), QByteArray("/here")});
            } else {
                response.body = "arrived";
            }
            return response;
        });

        HttpClient http;
        const QString failure =
            failureOf(http.send("POST", withCredentials(QUrl(origin.baseUrl().toString() + "/elsewhere")),
                                QByteArray("{\"password\":\"hunter2\"}")));
        QVERIFY2(failure.startsWith(QStringLiteral("HttpException: The server redirected the request to another host")),
                 qPrintable(failure + QStringLiteral(" / ") + QString::number(elsewhere.requests().size())));
        QVERIFY(elsewhere.requests().isEmpty());

        const HttpResponse same = awaitResult(
            http.send("POST", withCredentials(QUrl(origin.baseUrl().toString() + "/moved")), QByteArray("{}")));
        QCOMPARE(same.status, 200);
        QCOMPARE(same.body, QByteArray("arrived"));
        QCOMPARE(origin.requests().last().target, QByteArray("/here"));
    }

    // An answer larger than the limit fails as soon as it announces its size, or once that many
    // bytes arrived when it announces none.
    void oversizedAnswersFail_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced length") << true;
        QTest::newRow("no length") << false;
    }

    void oversizedAnswersFail()
    {
        QFETCH(bool, announced);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.bodyLength = 64 * 1024 * 1024;
            response.generate = [](qint64, qint64 size) { return QByteArray(size, 'x'); };
            response.sendContentLength = announced;
            return response;
        });
        HttpClient http;
        const QString failure =
            failureOf(http.send("GET", QNetworkRequest(server.baseUrl()), QByteArray(), HttpTimeouts{}, 1024 * 1024));
        QVERIFY2(failure.startsWith(QStringLiteral("HttpException: The answer is larger than 1 MB")),
                 qPrintable(failure + QStringLiteral(" / ") + QString::number(server.requests().size())));

        // Within the limit the answer is read whole.
        LoopbackHttpServer small([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.body = QByteArray(512 * 1024, 'y');
            return response;
        });
        QCOMPARE(
            awaitResult(http.send("GET", QNetworkRequest(small.baseUrl()), QByteArray(), HttpTimeouts{}, 1024 * 1024))
                .body.size(),
            512 * 1024);
    }

    // A connection that closes before the announced length never passes for a whole answer,
    // however the close reaches the client.
    void anAnswerCutShortFails()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.bodyLength = 200 * 1024;
            response.generate = [](qint64, qint64 size) { return QByteArray(size, '{'); };
            response.dropAfterBodyBytes = 1000;
            return response;
        });
        HttpClient http;
        for (int attempt = 0; attempt < 20; ++attempt)
            QVERIFY(failureOf(http.send("GET", QNetworkRequest(server.baseUrl()), QByteArray(), HttpTimeouts{}))
                        .startsWith(QStringLiteral("HttpException: ")));
    }

    // A successful status with a body the network layer could not decode (a decompression bomb,
    // a broken gzip stream) is a failure, not an answer holding undecoded bytes.
    void anUndecodableBodyFailsEvenWithASuccessStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("gzip bomb") << gzip(QByteArray(64 * 1024 * 1024, '\0'));
        QTest::newRow("not gzip at all") << QByteArray("this is not a gzip stream, whatever the header says");
    }

    void anUndecodableBodyFailsEvenWithASuccessStatus()
    {
        QFETCH(QByteArray, body);
        LoopbackHttpServer server([body](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
            response.body = body;
            return response;
        });
        HttpClient http;
        const QString failure =
            failureOf(http.send("GET", QNetworkRequest(server.baseUrl()), QByteArray(), HttpTimeouts{}));
        QVERIFY2(failure.startsWith(QStringLiteral("HttpException: ")), qPrintable(failure.left(200)));
    }

    // Plain http only where nothing leaves this machine (or, for a home server, the local
    // network); everything else needs https.
    void plainHttpStaysLocal_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loopbackOnly");
        QTest::addColumn<bool>("localNetwork");

        QTest::newRow("https anywhere") << "https://api.example.com/v1" << true << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:11434" << true << true;
        QTest::newRow("loopback name") << "http://localhost:11434" << true << true;
        QTest::newRow("loopback v6") << "http://[::1]:8080" << true << true;
        QTest::newRow("private 192.168") << "http://192.168.1.20:11434" << false << true;
        QTest::newRow("private 10") << "http://10.1.2.3:11434" << false << true;
        QTest::newRow("private 172.16/12") << "http://172.20.0.1" << false << true;
        QTest::newRow("just outside 172.16/12") << "http://172.32.0.1" << false << false;
        QTest::newRow("link-local") << "http://169.254.10.1" << false << true;
        QTest::newRow("unique local v6") << "http://[fd00::5]:11434" << false << true;
        QTest::newRow("multicast DNS name") << "http://studio.local:11434" << false << true;
        QTest::newRow("public name") << "http://ollama.example.com:11434" << false << false;
        QTest::newRow("public address") << "http://8.8.8.8" << false << false;
        QTest::newRow("name that only starts like loopback") << "http://127.0.0.1.example.com" << false << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false << false;
        QTest::newRow("no host") << "http://" << false << false;
    }

    void plainHttpStaysLocal()
    {
        QFETCH(QString, address);
        QFETCH(bool, loopbackOnly);
        QFETCH(bool, localNetwork);
        const QUrl url(address);
        QCOMPARE(!transportRefusal(url, PlainHttp::loopbackOnly, QStringLiteral("It")).has_value(), loopbackOnly);
        QCOMPARE(!transportRefusal(url, PlainHttp::localNetwork, QStringLiteral("It")).has_value(), localNetwork);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
