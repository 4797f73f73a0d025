/*
 * Tests method calls between channels on a shared BinaryMessenger, and the codec that turns their
 * values into bytes. A call's arguments are encoded and reach the handler registered under the
 * channel's name, and the handler's MethodResult settles the task that invokeMethod() returned.
 * The codec tests fix which values can travel: null, booleans, text and maps with text keys. The
 * channel tests cover how a call can end (success, error or not implemented), and calls answered
 * later from the event loop.
 */
#include "core/channels/method_channel.h"
#include "core/channels/standard_method_codec.h"
#include "support/wait_for.h"

#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

class TestMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("unicode text") << QVariant(QStringLiteral("Grüße, 世界 \U0001F600"));
        // 300 and 70000 ASCII letters take as many bytes in UTF-8, which puts them beyond the two
        // limits in the row names, where the length is written in a wider form.
        QTest::newRow("text longer than 253 bytes") << QVariant(QString(300, QLatin1Char('a')));
        QTest::newRow("text longer than 65535 bytes") << QVariant(QString(70000, QLatin1Char('b')));
        QVariantMap nested{{"inner", true}, {"none", QVariant()}};
        QTest::newRow("map") << QVariant(QVariantMap{{"enabled", true}, {"token", "com.example"}, {"nested", nested}});
    }

    void valuesRoundTrip()
    {
        QFETCH(QVariant, value);
        const auto bytes = standard_codec::encodeValue(value);
        QVERIFY(bytes);
        const auto decoded = standard_codec::decodeValue(*bytes);
        // Asks whether there is a value at all. For the null row that matters: a decoded null is a
        // success that holds an invalid QVariant, not a refusal.
        QVERIFY(decoded);
        QCOMPARE(*decoded, value);
    }

    void unsupportedValuesAndDamagedBytesAreRefused()
    {
        QVERIFY(!standard_codec::encodeValue(QVariant(42)));
        QVERIFY(!standard_codec::encodeValue(QVariant(QVariantList{true})));
        // One unsupported value inside makes the whole map fail; it is not dropped or turned into
        // null.
        QVERIFY(!standard_codec::encodeValue(QVariant(QVariantMap{{"n", 1.5}})));
        // The size byte announces 5 bytes and 2 follow. The literal is split because a hex escape
        // takes all the hex digits after it, so the letters a and b would otherwise become part of
        // the number.
        QVERIFY(!standard_codec::decodeValue(QByteArray("\x07\x05"
                                                        "ab",
                                                        4))); // text cut short
        QVERIFY(!standard_codec::decodeValue(QByteArray("\x09", 1))); // unknown type
        QVERIFY(!standard_codec::decodeValue(QByteArray("\x01\x01", 2))); // trailing bytes
        QVERIFY(!standard_codec::decodeValue(QByteArray("\x0d\x01\x01\x01", 4))); // non-text key
        QVERIFY(!standard_codec::decodeValue(QByteArray("\x07\xff\xff\xff\xff\x7f", 6))); // absurd size
    }

    void replies()
    {
        BinaryMessenger messenger;
        MethodChannel host(QStringLiteral("quillora/test"), &messenger);
        // A second channel with the same name on the same messenger: its calls reach the handler
        // set on host, so the name, not the object, links the two.
        MethodChannel caller(QStringLiteral("quillora/test"), &messenger);
        QVariant seenArguments;
        host.setMethodCallHandler([&](const MethodChannel::MethodCall& call, const MethodResult& result) {
            seenArguments = call.arguments;
            if (call.method == QLatin1String("echo"))
                result.success(call.arguments);
            else if (call.method == QLatin1String("fail"))
                result.error(QStringLiteral("bad_args"), QStringLiteral("Missing enabled"));
            else if (call.method == QLatin1String("failWithDetails"))
                result.error(QStringLiteral("e"), QStringLiteral("m"), QVariantMap{{"why", "because"}});
            else if (call.method == QLatin1String("twice")) {
                // The first answer wins: the caller sees true and the second one has no effect.
                result.success(true);
                result.success(false);
            } else if (call.method == QLatin1String("dropped")) {
                // never answers
            } else
                result.notImplemented();
        });

        const QVariantMap args{{"enabled", true}, {"clickThrough", false}};
        MethodReply reply = awaitResult(caller.invokeMethod(QStringLiteral("echo"), args));
        QVERIFY(reply.isSuccess());
        QCOMPARE(reply.result, QVariant(args));
        QCOMPARE(seenArguments, QVariant(args));

        reply = awaitResult(caller.invokeMethod(QStringLiteral("fail")));
        QVERIFY(reply.isError());
        QCOMPARE(reply.code, QStringLiteral("bad_args"));
        QCOMPARE(reply.message, QStringLiteral("Missing enabled"));
        QCOMPARE(reply.details, QVariant());

        reply = awaitResult(caller.invokeMethod(QStringLiteral("failWithDetails")));
        QCOMPARE(reply.details, QVariant(QVariantMap{{"why", "because"}}));

        reply = awaitResult(caller.invokeMethod(QStringLiteral("twice")));
        QCOMPARE(reply.result, QVariant(true));

        QVERIFY(awaitResult(caller.invokeMethod(QStringLiteral("unknownMethod"))).isNotImplemented());
        // A handler that lets go of its result without answering still ends the call, so the
        // caller is not left waiting.
        QVERIFY(awaitResult(caller.invokeMethod(QStringLiteral("dropped"))).isNotImplemented());

        // Arguments that cannot travel never reach the handler.
        seenArguments = QStringLiteral("untouched");
        reply = awaitResult(caller.invokeMethod(QStringLiteral("echo"), QVariant(3.5)));
        QVERIFY(reply.isError());
        QCOMPARE(seenArguments, QVariant(QStringLiteral("untouched")));
    }

    void aChannelWithoutHandlerIsNotImplemented()
    {
        BinaryMessenger messenger;
        MethodChannel channel(QStringLiteral("quillora/accessibility"), &messenger);
        const MethodReply reply = awaitResult(channel.invokeMethod(QStringLiteral("isTrusted")));
        QVERIFY(reply.isNotImplemented());
        QVERIFY(!reply.toBoolOrFalse());

        channel.setMethodCallHandler([](const auto&, const MethodResult& result) { result.success(true); });
        QVERIFY(awaitResult(channel.invokeMethod(QStringLiteral("isTrusted"))).toBoolOrFalse());
        // An empty handler takes the registration away, and the channel behaves as before the
        // first one was set.
        channel.setMethodCallHandler({});
        QVERIFY(awaitResult(channel.invokeMethod(QStringLiteral("isTrusted"))).isNotImplemented());
    }

    void handlerRepliesLaterFromTheEventLoop()
    {
        BinaryMessenger messenger;
        MethodChannel channel(QStringLiteral("quillora/window_overlay"), &messenger);
        QStringList order;
        channel.setMethodCallHandler([&](const MethodChannel::MethodCall& call, const MethodResult& result) {
            order << QStringLiteral("received ") + call.method;
            // result and the method name are copied, since call is only borrowed for the handler's
            // run. The held copy of result keeps the call open after the handler returns; order
            // can be a reference because both calls are awaited below.
            QTimer::singleShot(0, [&order, result, method = call.method] {
                order << QStringLiteral("done ") + method;
                result.success(true);
            });
        });

        // The task starts running at the call, so the handler has already been entered when
        // invokeMethod() returns.
        auto first = channel.invokeMethod(QStringLiteral("setOverlayMode"), QVariantMap{{"enabled", true}});
        auto second = channel.invokeMethod(QStringLiteral("setOverlayMode"), QVariantMap{{"enabled", false}});
        // Both calls are received at once; their work runs later, in order.
        QCOMPARE(order, (QStringList{"received setOverlayMode", "received setOverlayMode"}));
        QVERIFY(!first.isReady());

        // Waiting runs the event loop, which fires the timers. The tasks are moved in because a
        // QCoro task cannot be copied.
        QVERIFY(awaitResult(std::move(first)).toBoolOrFalse());
        QVERIFY(awaitResult(std::move(second)).toBoolOrFalse());
        QCOMPARE(order.size(), 4);
        QCOMPARE(order.at(2), QStringLiteral("done setOverlayMode"));
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
