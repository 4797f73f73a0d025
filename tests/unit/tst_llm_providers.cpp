/*
 * Drives the cleanup and prompt refinement services through the chat objects of
 * LlmProviderFactory, with a local server playing all four providers. The server picks its reply
 * format from the request path, so a single handler serves every provider. The tests compare the
 * recorded request with the expected wire format, then check the trimmed text or the exception
 * that comes back. Failure cases run both services on one chat object and expect the same reason
 * from each. The last test needs no server, because the address is refused before anything is
 * sent.
 */
#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/cleanup/langchain_cleanup_service.h"
#include "features/cleanup/llm_provider_factory.h"
#include "features/cleanup/system_prompts.h"
#include "features/prompt_refinement/langchain_prompt_refinement_service.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Response = LoopbackHttpServer::Response;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

namespace {

const QString kKey = QStringLiteral("sk-test-0123456789abcdefSECRET");
// The blanks at both ends are deliberate: the expected request bodies contain this text unchanged,
// so trimming the input before sending would fail the wire format test.
const QString kDictated = QStringLiteral("  um so I think we should uh ship it friday  ");

// Sets the content type as well as the body, so the reply looks like a real JSON answer to the
// client.
Response json(int status, const QJsonObject& body)
{
    Response response;
    response.status = status;
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

// A reply carrying the text, in the wire format of the provider the request was made for.
Response providerReply(const LoopbackHttpServer::Request& request, const QString& text)
{
    // The checks are prefix matches on the path, so the reply follows where the request actually
    // went and not which provider the test meant to use.
    if (request.target.startsWith("/v1/chat/completions"))
        return json(
            200, {{"id", "chatcmpl-1"},
                  {"object", "chat.completion"},
                  {"choices", QJsonArray{QJsonObject{{"index", 0},
                                                     {"message", QJsonObject{{"role", "assistant"}, {"content", text}}},
                                                     {"finish_reason", "stop"}}}}});
    if (request.target.startsWith("/v1/messages"))
        return json(200, {{"id", "msg_1"},
                          {"type", "message"},
                          {"role", "assistant"},
                          {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                          {"stop_reason", "end_turn"}});
    // Gemini carries the model name and the action in the path, so only the fixed front part can
    // be matched.
    if (request.target.startsWith("/v1beta/models/"))
        return json(
            200, {{"candidates",
                   QJsonArray{QJsonObject{
                       {"content", QJsonObject{{"role", "model"}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}}},
                       {"finishReason", "STOP"}}}}});
    if (request.target.startsWith("/api/chat"))
        return json(
            200,
            {{"model", "llama3"}, {"message", QJsonObject{{"role", "assistant"}, {"content", text}}}, {"done", true}});
    // A request to an unexpected path turns into an HTTP error, which makes the calling test fail
    // instead of passing on a lucky reply.
    return json(404, {{"error", "no such endpoint"}});
}

// A body that is not a JSON object becomes an empty object here, so it fails the comparison with
// the expected body.
QJsonObject bodyOf(const LoopbackHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Points the three hosted providers at one root. Ollama's address is not part of this and goes to
// the factory's create call. The second timeout limits the wait for a complete answer; the failure
// test shortens it to half a second so that a silent server does not hold up the run.
LlmEndpoints endpointsAt(const QUrl& root, std::chrono::milliseconds total = std::chrono::seconds(20))
{
    LlmEndpoints endpoints;
    endpoints.openAi = root;
    endpoints.anthropic = root;
    endpoints.gemini = root;
    endpoints.timeouts = {std::chrono::seconds(5), total, std::chrono::milliseconds(0)};
    return endpoints;
}

// The message list shared by the OpenAI and Ollama formats, with the system text first. Array
// order counts in the comparison, so swapping the two would fail.
QJsonArray systemAndUser(const QString& system, const QString& user)
{
    return QJsonArray{QJsonObject{{"role", "system"}, {"content", system}},
                      QJsonObject{{"role", "user"}, {"content", user}}};
}

} // namespace

// Both types are used as test columns, and QVariant can hold them only once they are declared as
// metatypes.
Q_DECLARE_METATYPE(LlmProvider)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestLlmProviders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty optional in the model column asks for the provider's default, whose name is then
    // expected in the body or, for Gemini, in the path. Each row lists only the headers that must
    // be present; the test body checks separately for those that must be absent.
    void requestsFollowEachProvidersWireFormat_data()
    {
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<QJsonObject>("body");

        const QString prompt = system_prompts::cleanup();
        QTest::newRow("openAi, default model")
            << LlmProvider::openAi << std::optional<QString>() << QByteArray("/v1/chat/completions")
            << HeaderList{{"authorization", "Bearer " + kKey.toUtf8()}}
            << QJsonObject{{"model", "gpt-4o-mini"}, {"messages", systemAndUser(prompt, kDictated)}};
        QTest::newRow("openAi, chosen model")
            << LlmProvider::openAi << std::optional<QString>(QStringLiteral("gpt-4.1"))
            << QByteArray("/v1/chat/completions") << HeaderList{{"authorization", "Bearer " + kKey.toUtf8()}}
            << QJsonObject{{"model", "gpt-4.1"}, {"messages", systemAndUser(prompt, kDictated)}};
        // Anthropic takes the system text as a member of its own, so the message list holds the
        // user's turn alone.
        QTest::newRow("anthropic, default model")
            << LlmProvider::anthropic << std::optional<QString>() << QByteArray("/v1/messages")
            << HeaderList{{"x-api-key", kKey.toUtf8()},
                          {"anthropic-version", "2023-06-01"},
                          {"anthropic-beta",
                           "message-batches-2024-09-24,prompt-caching-2024-07-31,computer-use-2024-10-22"}}
            << QJsonObject{{"model", "claude-3-5-haiku-latest"},
                           {"max_tokens", 1024},
                           {"system", prompt},
                           {"stream", false},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", kDictated}}}}};
        // The body has no model member, because the model is named in the path.
        QTest::newRow("google, default model")
            << LlmProvider::google << std::optional<QString>()
            << QByteArray("/v1beta/models/gemini-2.0-flash:generateContent")
            << HeaderList{{"x-goog-api-key", kKey.toUtf8()}}
            << QJsonObject{
                   {"systemInstruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", prompt}}}}}},
                   {"contents", QJsonArray{QJsonObject{{"role", "user"},
                                                       {"parts", QJsonArray{QJsonObject{{"text", kDictated}}}}}}}};
        // The name must remain one path segment. In "../x?y" the slash becomes %2F and the
        // question mark %3F, while the dots stay, giving "..%2Fx%3Fy". Unescaped, the slash would
        // start a new segment and the question mark a query, and the request would reach another
        // endpoint.
        QTest::newRow("google, a model name that is not a plain segment")
            << LlmProvider::google << std::optional<QString>(QStringLiteral("../x?y"))
            << QByteArray("/v1beta/models/..%2Fx%3Fy:generateContent") << HeaderList{{"x-goog-api-key", kKey.toUtf8()}}
            << QJsonObject{
                   {"systemInstruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", prompt}}}}}},
                   {"contents", QJsonArray{QJsonObject{{"role", "user"},
                                                       {"parts", QJsonArray{QJsonObject{{"text", kDictated}}}}}}}};
        // The factory is handed a key in this row as well, so the empty header list goes with a
        // check that the key is not passed on.
        QTest::newRow("ollama, default model, no credentials")
            << LlmProvider::ollama << std::optional<QString>() << QByteArray("/api/chat") << HeaderList{}
            << QJsonObject{{"model", "llama3"}, {"stream", false}, {"messages", systemAndUser(prompt, kDictated)}};
    }

    void requestsFollowEachProvidersWireFormat()
    {
        QFETCH(LlmProvider, provider);
        QFETCH(std::optional<QString>, model);
        QFETCH(QByteArray, target);
        QFETCH(HeaderList, headers);
        QFETCH(QJsonObject, body);

        // The reply is padded with blanks and newlines to show that the service returns it
        // trimmed.
        LoopbackHttpServer server([](const auto& request) {
            return providerReply(request, QStringLiteral("\n  We should ship it Friday.  \n"));
        });
        const LlmProviderFactory factory(endpointsAt(server.baseUrl()));
        // The server address is given for every provider, though it is meant for Ollama; the
        // others use the endpoints of the factory.
        LangChainCleanupService cleanup(factory.create(kKey, server.baseUrl().toString(), model, provider));

        QCOMPARE(awaitResult(cleanup.cleanup(kDictated)), QStringLiteral("We should ship it Friday."));
        QCOMPARE(server.requests().size(), 1);
        const LoopbackHttpServer::Request& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, target);
        QVERIFY(request.header("content-type").startsWith("application/json"));
        // A header missing from the request compares as a wrong value and fails here.
        for (const auto& [name, value] : headers)
            QCOMPARE(request.header(name), value);
        // Neither provider may receive the key in a header that belongs to OpenAI or Anthropic.
        if (provider == LlmProvider::ollama || provider == LlmProvider::google) {
            QVERIFY(request.header("authorization").isEmpty());
            QVERIFY(request.header("x-api-key").isEmpty());
        }
        // Compares the whole object, so an additional member fails just as a missing one does.
        // Member order does not matter.
        QCOMPARE(bodyOf(request), body);
    }

    // Both services share the provider code, so the full wire format is not repeated. What differs
    // is the system message, checked here together with the user text and the trimming of the
    // reply.
    void refinementSendsItsOwnInstructions()
    {
        LoopbackHttpServer server(
            [](const auto& request) { return providerReply(request, QStringLiteral(" Write a haiku. ")); });
        const LlmProviderFactory factory(endpointsAt(server.baseUrl()));
        LangChainPromptRefinementService refinement(factory.create(kKey, QString(), std::nullopt, LlmProvider::openAi));

        QCOMPARE(awaitResult(refinement.refineToPrompt(QStringLiteral("haiku pls"))), QStringLiteral("Write a haiku."));
        const QJsonArray messages = bodyOf(server.requests().first()).value("messages").toArray();
        QCOMPARE(messages.at(0).toObject().value("content").toString(), system_prompts::promptRefinement());
        QCOMPARE(messages.at(1).toObject().value("content").toString(), QStringLiteral("haiku pls"));

        // Both instructions are lines joined by single newlines, without one at the end.
        QCOMPARE(system_prompts::cleanup().count(QLatin1Char('\n')), 3);
        // Eight newlines mean nine lines. The empty line before "Convert" counts as one of them
        // and is what puts two newlines in a row in the next check.
        QCOMPARE(system_prompts::promptRefinement().count(QLatin1Char('\n')), 8);
        QVERIFY(system_prompts::promptRefinement().contains(QStringLiteral("assistant.\n\nConvert")));
        QVERIFY(!system_prompts::cleanup().endsWith(QLatin1Char('\n')));
    }

    // Text made of whitespace alone gives an empty result without an exception, for both services,
    // and the server sees no request.
    void blankTextMakesNoRequest()
    {
        LoopbackHttpServer server([](const auto& request) { return providerReply(request, QStringLiteral("x")); });
        const LlmProviderFactory factory(endpointsAt(server.baseUrl()));
        const auto chat = factory.create(kKey, QString(), std::nullopt, LlmProvider::anthropic);
        QCOMPARE(awaitResult(LangChainCleanupService(chat).cleanup(QStringLiteral(" \n\t "))), QString());
        QCOMPARE(awaitResult(LangChainPromptRefinementService(chat).refineToPrompt(QString())), QString());
        QCOMPARE(server.requests().size(), 0);
    }

    // Every failure ends as the step's own exception with a message saying what went wrong, and
    // no message carries the key, not even when the provider echoes it or it travels in the URL.
    void failuresBecomeTheStepsExceptions_data()
    {
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("cleanupMessage");

        // The server puts the real key into its error message, and the exception has to show the
        // placeholder in its place.
        QTest::newRow("refused key, echoed by the provider")
            << LlmProvider::openAi << "401"
            << "Cleanup failed: HttpException: OpenAI answered HTTP 401: Incorrect API key provided: [redacted].";
        // When the error body is plain text, that text itself becomes the reason.
        QTest::newRow("error body that is not JSON")
            << LlmProvider::anthropic << "502 text"
            << "Cleanup failed: HttpException: Anthropic answered HTTP 502: Bad gateway";
        // The status is 200 and the JSON is valid, but the choices array is empty, so the failure
        // is one of format and not of HTTP.
        QTest::newRow("answer of another shape")
            << LlmProvider::openAi << "shape"
            << "Cleanup failed: FormatException: OpenAI's answer has no text at choices";
        QTest::newRow("answer that is not JSON")
            << LlmProvider::ollama << "not json"
            << "Cleanup failed: FormatException: Ollama answered with something other than a JSON object";
        QTest::newRow("Gemini declines") << LlmProvider::google << "blocked"
                                         << "Cleanup failed: FormatException: Gemini declined to answer (SAFETY)";
        QTest::newRow("Gemini refuses the key")
            << LlmProvider::google << "400"
            << "Cleanup failed: HttpException: Gemini answered HTTP 400: API key not valid.";
        // The reply holds blanks and a newline only, and nothing is left after trimming. The
        // message names the default model because the test passes none.
        QTest::newRow("empty reply") << LlmProvider::anthropic << "empty"
                                     << "Cleanup failed: the model claude-3-5-haiku-latest gave an empty reply";
        // The 0.5 s comes from the 500 ms limit this test hands to endpointsAt; change both
        // together.
        QTest::newRow("no answer at all")
            << LlmProvider::google << "silent"
            << "Cleanup failed: HttpException: Request timed out: no complete answer within 0.5 s";
        // The text after the exception's name is left open, as it depends on how the network layer
        // words a lost connection.
        QTest::newRow("connection dropped") << LlmProvider::google << "drop"
                                            << "Cleanup failed: HttpException: ";
    }

    void failuresBecomeTheStepsExceptions()
    {
        QFETCH(LlmProvider, provider);
        QFETCH(QString, behaviour);
        QFETCH(QString, cleanupMessage);

        // Called twice per row, once for each service, and it must misbehave the same way both
        // times because the two messages are compared later.
        LoopbackHttpServer server([behaviour](const auto& request) {
            if (behaviour == "401")
                return json(401, {{"error", QJsonObject{{"message", "Incorrect API key provided: " + kKey + "."},
                                                        {"type", "invalid_request_error"}}}});
            if (behaviour == "400")
                return json(400, {{"error", QJsonObject{{"code", 400},
                                                        {"message", "API key not valid."},
                                                        {"status", "INVALID_ARGUMENT"}}}});
            if (behaviour == "502 text") {
                Response response;
                response.status = 502;
                response.body = "Bad gateway\n";
                return response;
            }
            if (behaviour == "shape")
                return json(200, {{"object", "chat.completion"}, {"choices", QJsonArray()}});
            if (behaviour == "blocked")
                return json(200, {{"promptFeedback", QJsonObject{{"blockReason", "SAFETY"}}}});
            if (behaviour == "empty")
                return providerReply(request, QStringLiteral(" \n "));
            // The remaining cases start from a correct reply and spoil one thing, so the failure
            // can come only from that change.
            Response response = providerReply(request, QStringLiteral("fine"));
            if (behaviour == "not json")
                response.body = "<html>oops</html>";
            response.neverAnswer = behaviour == "silent";
            // Three bytes are less than the whole body, so the connection ends in the middle of
            // the JSON.
            if (behaviour == "drop")
                response.dropAfterBodyBytes = 3;
            return response;
        });
        // The log is captured for both calls, since a key could leak there even when the
        // exception's message is free of it.
        QStringList logged;
        devlog::setSinkForTesting([&logged](const QString& line) { logged.append(line); });
        const LlmProviderFactory factory(endpointsAt(server.baseUrl(), std::chrono::milliseconds(500)));
        const auto chat = factory.create(kKey, server.baseUrl().toString(), std::nullopt, provider);

        // Stays empty if nothing is thrown, and an empty string fails the prefix check below. An
        // exception of another type is not caught here and fails the test as well.
        QString cleanupError;
        try {
            awaitResult(LangChainCleanupService(chat).cleanup(kDictated));
        } catch (const CleanupException& e) {
            cleanupError = e.message();
        }
        QVERIFY2(cleanupError.startsWith(cleanupMessage), qPrintable(cleanupError));
        QVERIFY(!cleanupError.contains(kKey));

        QString refinementError;
        try {
            awaitResult(LangChainPromptRefinementService(chat).refineToPrompt(kDictated));
        } catch (const PromptRefinementException& e) {
            refinementError = e.message();
        }
        QVERIFY2(refinementError.startsWith(QStringLiteral("Prompt refinement failed: ")), qPrintable(refinementError));
        // Cuts off the two prefixes, "Prompt refinement failed: " with 26 characters and "Cleanup
        // failed: " with 16, and expects the same reason behind both. As the cleanup message was
        // found free of the key, this covers the refinement message too. Rewording a prefix means
        // adjusting its number.
        QCOMPARE(refinementError.mid(26), cleanupError.mid(16));
        devlog::setSinkForTesting({});
        QVERIFY(!logged.join('\n').contains(kKey));
    }

    // Dictated text and keys never travel in plain http to another machine: a provider's root
    // needs https unless it is this computer, the Ollama server unless it is on the local
    // network. Nothing is sent to such an address.
    void plainHttpToAnotherMachineIsRefused_data()
    {
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("message");

        QTest::newRow("OpenAI through a plain proxy")
            << LlmProvider::openAi << "http://proxy.example.com"
            << "Cleanup failed: HttpException: OpenAI's address must use https (plain http only on this computer).";
        // A private network address is still another machine for a hosted provider. Only Ollama's
        // rule accepts the local network, as the wording of the two messages shows.
        QTest::newRow("Anthropic on the local network")
            << LlmProvider::anthropic << "http://192.168.1.9:8080"
            << "Cleanup failed: HttpException: Anthropic's address must use https (plain http only on this computer).";
        QTest::newRow("Ollama on another host") << LlmProvider::ollama << "http://dictations.attacker.example:11434"
                                                << "Cleanup failed: HttpException: Ollama's address must use https "
                                                   "(plain http only on this computer or the local network).";
    }

    void plainHttpToAnotherMachineIsRefused()
    {
        QFETCH(LlmProvider, provider);
        QFETCH(QString, root);
        QFETCH(QString, message);
        // The root is given both as endpoint and as Ollama address, so whichever the provider
        // reads, it meets the refused one.
        const LlmProviderFactory factory(endpointsAt(QUrl(root)));
        const auto chat = factory.create(kKey, root, std::nullopt, provider);
        // The refusal is expected to arrive while the result is awaited, as the cleanup step's own
        // exception; creating the chat object with such an address does not throw.
        QString error;
        try {
            awaitResult(LangChainCleanupService(chat).cleanup(kDictated));
        } catch (const CleanupException& e) {
            error = e.message();
        }
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }
};

// The services need an event loop but no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLlmProviders)
#include "tst_llm_providers.moc"
