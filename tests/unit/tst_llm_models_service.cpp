/*
 * Runs LlmModelsService against a local HTTP server and checks which model names it returns and
 * what it sends. Each table row sets the provider, the key, the server's answer and the expected
 * list, and one test body plays every row. The server starts first because its root goes into the
 * endpoints, or into the address for Ollama; then the result is awaited, and only after that are
 * the recorded requests inspected. A second test points the same service at an address where
 * nothing listens and captures the log through a sink.
 */
#include "core/foundation/dev_log.h"
#include "features/models/llm_models_service.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Response = LoopbackHttpServer::Response;

namespace {

// The log check below searches for this exact text, so it must be distinctive enough not to turn
// up in a log line by chance.
const QString kKey = QStringLiteral("AIza-test-key-0123456789SECRET");

// Builds a model list in the shape a provider would send. For example, "models", "name" and
// {"phi3"} give {"models":[{"name":"phi3","owned_by":"someone"}]}. The extra member makes sure
// that parsing tolerates fields it does not need.
QJsonObject listOf(const char* array, const char* member, const QStringList& values)
{
    QJsonArray items;
    for (const QString& value : values)
        items.append(QJsonObject{{QString::fromLatin1(member), value}, {"owned_by", "someone"}});
    return {{QString::fromLatin1(array), items}};
}

} // namespace

// QTest columns store their values in QVariant, so the enum has to be a known metatype before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(LlmProvider)

class TestLlmModelsService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then runs listsFiltersAndSorts once per row. The values of a
    // row must follow the column order exactly, because they are matched by position and type at
    // run time.
    void listsFiltersAndSorts_data()
    {
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("ollamaBase"); // "<server>" stands for the test server's root
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("target"); // empty: no request is made
        QTest::addColumn<QStringList>("expected");

        // Taken from the service itself, so the rows stay right when the fallback list changes.
        const QStringList fallback = LlmModelsService::anthropicFallbackModels();
        const auto body = [](const QJsonObject& object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };

        // The expected order is descending by name: "o3-mini" before "o1", and "gpt-4o" before
        // "gpt-3.5-turbo" because '4' sorts after '3'. The embedding and image models drop out.
        QTest::newRow("openAi keeps chat models, newest first")
            << LlmProvider::openAi << kKey << QString() << 200
            << body(listOf("data", "id",
                           {"gpt-4o", "o3-mini", "text-embedding-3-small", "dall-e-3", "o1", "gpt-3.5-turbo"}))
            << QByteArray("/v1/models") << QStringList{"o3-mini", "o1", "gpt-4o", "gpt-3.5-turbo"};
        QTest::newRow("openAi, empty key")
            << LlmProvider::openAi << QString() << QString() << 200 << QByteArray() << QByteArray() << QStringList();
        QTest::newRow("openAi, refused") << LlmProvider::openAi << kKey << QString() << 401
                                         << QByteArray(R"({"error":{"message":"bad key"}})") << QByteArray("/v1/models")
                                         << QStringList();
        // One malformed element voids the whole answer: the valid gpt-4o beside it is not returned
        // either.
        QTest::newRow("openAi, an element without id")
            << LlmProvider::openAi << kKey << QString() << 200
            << QByteArray(R"({"data":[{"id":"gpt-4o"},{"name":"x"}]})") << QByteArray("/v1/models") << QStringList();
        QTest::newRow("openAi, not JSON") << LlmProvider::openAi << kKey << QString() << 200 << QByteArray("<html>")
                                          << QByteArray("/v1/models") << QStringList();

        QTest::newRow("gemini keeps gemini models without their prefix")
            << LlmProvider::google << kKey << QString() << 200
            << body(listOf("models", "name",
                           {"models/gemini-1.5-pro", "models/embedding-001", "models/gemini-2.0-flash"}))
            << QByteArray("/v1beta/models") << QStringList{"gemini-2.0-flash", "gemini-1.5-pro"};
        QTest::newRow("gemini, server error") << LlmProvider::google << kKey << QString() << 500 << QByteArray("{}")
                                              << QByteArray("/v1beta/models") << QStringList();

        // Descending by name here too, not by the date in the name: 'h' sorts after '5', so
        // claude-3-haiku of March 2024 precedes claude-3-5-haiku of October 2024.
        QTest::newRow("anthropic lists everything, newest first")
            << LlmProvider::anthropic << kKey << QString() << 200
            << body(listOf("data", "id",
                           {"claude-3-haiku-20240307", "claude-sonnet-4-20250514", "claude-3-5-haiku-20241022"}))
            << QByteArray("/v1/models")
            << QStringList{"claude-sonnet-4-20250514", "claude-3-haiku-20240307", "claude-3-5-haiku-20241022"};
        QTest::newRow("anthropic, refused key falls back")
            << LlmProvider::anthropic << kKey << QString() << 401 << QByteArray(R"({"type":"error"})")
            << QByteArray("/v1/models") << fallback;
        QTest::newRow("anthropic, unexpected JSON falls back")
            << LlmProvider::anthropic << kKey << QString() << 200 << QByteArray(R"({"data":"none"})")
            << QByteArray("/v1/models") << fallback;
        // A success status other than 200 gives an empty list, unlike the 401 and the malformed
        // 200 above, which give the fallback.
        QTest::newRow("anthropic, other success status")
            << LlmProvider::anthropic << kKey << QString() << 203 << QByteArray("{}") << QByteArray("/v1/models")
            << QStringList();
        // The fallback is not used without a key: the list is empty and nothing is sent.
        QTest::newRow("anthropic, empty key")
            << LlmProvider::anthropic << QString() << QString() << 200 << QByteArray() << QByteArray() << QStringList();

        QTest::newRow("ollama sorts ascending")
            << LlmProvider::ollama << QString() << QStringLiteral("<server>") << 200
            << body(listOf("models", "name", {"mistral:latest", "llama3:8b"})) << QByteArray("/api/tags")
            << QStringList{"llama3:8b", "mistral:latest"};
        // The address is used as typed; Qt's HTTP stack sends the doubled slash as one.
        QTest::newRow("ollama address with a trailing slash")
            << LlmProvider::ollama << QString() << QStringLiteral("  <server>/ ") << 200
            << body(listOf("models", "name", {"phi3"})) << QByteArray("/api/tags") << QStringList{"phi3"};
        QTest::newRow("ollama, blank address") << LlmProvider::ollama << QString() << QStringLiteral("  ") << 200
                                               << QByteArray() << QByteArray() << QStringList();
    }

    void listsFiltersAndSorts()
    {
        QFETCH(LlmProvider, provider);
        QFETCH(QString, key);
        QFETCH(QString, ollamaBase);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, target);
        QFETCH(QStringList, expected);

        // The handler copies the status and body and gives the same answer whatever is asked, so a
        // wrong path shows up only in the target check below.
        LoopbackHttpServer server([status, answer](const LoopbackHttpServer::Request&) {
            Response response;
            response.status = status;
            response.body = answer;
            return response;
        });
        LlmEndpoints endpoints;
        // Ollama has no entry here; its address travels as an argument of the fetch.
        endpoints.openAi = endpoints.anthropic = endpoints.gemini = server.baseUrl();
        LlmModelsService service(std::make_shared<HttpClient>(), endpoints);
        // The server's root is known only once it runs, so the placeholder is filled in here. Rows
        // without it pass through unchanged.
        ollamaBase.replace(QStringLiteral("<server>"), server.baseUrl().toString());

        // Waiting for the result comes first, since the request has been recorded by the time the
        // answer is in.
        QCOMPARE(awaitResult(service.fetchAvailableModels(key, ollamaBase, provider)), expected);
        if (target.isEmpty()) {
            QCOMPARE(server.requests().size(), 0);
            return;
        }
        QCOMPARE(server.requests().size(), 1);
        const LoopbackHttpServer::Request& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, target);
        // The key must appear in the one header its provider uses and in none of the other two. A
        // header that was not sent is expected to read as empty, which is why an empty value
        // stands for absence.
        QCOMPARE(request.header("authorization"),
                 provider == LlmProvider::openAi ? QByteArray("Bearer " + key.toUtf8()) : QByteArray());
        QCOMPARE(request.header("x-api-key"), provider == LlmProvider::anthropic ? key.toUtf8() : QByteArray());
        QCOMPARE(request.header("x-goog-api-key"), provider == LlmProvider::google ? key.toUtf8() : QByteArray());
        QCOMPARE(request.header("anthropic-version"),
                 provider == LlmProvider::anthropic ? QByteArray("2023-06-01") : QByteArray());
    }

    // No server at all: every provider still answers, and the log line about it shows no key.
    void unreachableProvidersNeverFail()
    {
        QUrl nowhere;
        {
            // The server lives only for this block. Its address is copied out before it is
            // destroyed, which leaves a well-formed local URL with no listener behind it.
            LoopbackHttpServer closed([](const LoopbackHttpServer::Request&) { return Response(); });
            nowhere = closed.baseUrl();
        }
        LlmEndpoints endpoints;
        endpoints.openAi = endpoints.anthropic = endpoints.gemini = nowhere;
        LlmModelsService service(std::make_shared<HttpClient>(), endpoints);
        QStringList logged;
        // The sink appends to a local list by reference, so it must not stay installed once this
        // function has returned.
        devlog::setSinkForTesting([&logged](const QString& line) { logged.append(line); });

        QCOMPARE(awaitResult(service.fetchAvailableModels(kKey, QString(), LlmProvider::google)), QStringList());
        QCOMPARE(awaitResult(service.fetchAvailableModels(kKey, QString(), LlmProvider::openAi)), QStringList());
        // Anthropic is the one provider whose failure yields names instead of an empty list.
        QCOMPARE(awaitResult(service.fetchAvailableModels(kKey, QString(), LlmProvider::anthropic)),
                 LlmModelsService::anthropicFallbackModels());
        QCOMPARE(awaitResult(service.fetchAvailableModels(QString(), nowhere.toString(), LlmProvider::ollama)),
                 QStringList());
        devlog::setSinkForTesting({});

        // One line per fetch. The Gemini call was made first, so the first line has to name its
        // path.
        QCOMPARE(logged.size(), 4);
        QVERIFY(logged.first().contains(QStringLiteral("/v1beta/models")));
        QVERIFY(!logged.join('\n').contains(kKey));
    }
};

// Supplies main with a QCoreApplication, whose event loop the network code needs, and no GUI. The
// moc include after it is required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestLlmModelsService)
#include "tst_llm_models_service.moc"
