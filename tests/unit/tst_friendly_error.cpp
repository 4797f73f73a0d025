/*
 * Turns exceptions into text and that text into sentences for the user, checking the two steps
 * apart. describeError makes a "kind: message" text and a stack trace from an exception pointer;
 * friendlyErrorMessage searches such a text for known phrases and otherwise returns it with a
 * leading kind name removed. The error texts in messages_data are written by hand, so a change to
 * the forms that textForms pins down has to be carried over there too.
 */
#include "core/foundation/app_exceptions.h"
#include "features/dictation/friendly_error.h"

#include <QtTest>

#include <stdexcept>

class TestFriendlyError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textForms()
    {
        // The generic parameter keeps each exception's own type. Taking a base class here would
        // slice the object, and the kind name could no longer be told.
        auto text = [](auto exception) { return describeError(std::make_exception_ptr(exception)).text; };
        QCOMPARE(text(TranscriptionException(QStringLiteral("m"))), QStringLiteral("TranscriptionException: m"));
        QCOMPARE(text(CleanupException(QStringLiteral("m"))), QStringLiteral("CleanupException: m"));
        QCOMPARE(text(PromptRefinementException(QStringLiteral("m"))), QStringLiteral("PromptRefinementException: m"));
        QCOMPARE(text(PlatformServiceException(QStringLiteral("m"))), QStringLiteral("PlatformServiceException: m"));
        // StateError has a prefix of its own, "Bad state", instead of its class name.
        QCOMPARE(text(StateError(QStringLiteral("AudioStreamSegmenter is already active"))),
                 QStringLiteral("Bad state: AudioStreamSegmenter is already active"));
        QCOMPARE(text(std::runtime_error("disk full")), QStringLiteral("std::runtime_error: disk full"));
        // An int can be thrown but is no std::exception, so it has neither a kind nor a message to
        // report.
        QCOMPARE(describeError(std::make_exception_ptr(42)).text, QStringLiteral("Unknown error"));

        const ErrorReport report = describeError(std::make_exception_ptr(CleanupException(QStringLiteral("x"))));
        QVERIFY(!report.stackTrace.isEmpty());
    }

    void messages_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");

        QTest::newRow("model missing") << "TranscriptionException: Model file not found: /m/ggml-base.bin"
                                       << "Whisper model not found. Download it in Settings.";
        QTest::newRow("library") << "TranscriptionException: Failed to load dynamic library libwhisper"
                                 << "Whisper native library failed to load.";
        // This text also contains "Failed to load model", the phrase of the next row, so the more
        // specific phrase has to be tested first.
        QTest::newRow("model not the published file")
            << "TranscriptionException: Failed to load model: The file ggml-base.bin is not the published one (damaged "
               "or "
               "replaced): download it again"
            << "The Whisper model file is damaged or was replaced. Delete it and download it again in Settings.";
        QTest::newRow("model load") << "TranscriptionException: Failed to load model: bad magic"
                                    << "Whisper native library failed to load.";
        QTest::newRow("invalid key") << "CleanupException: Invalid API key"
                                     << "Invalid API key. Check your credentials in Settings.";
        QTest::newRow("incorrect key") << "CleanupException: Incorrect API key provided"
                                       << "Invalid API key. Check your credentials in Settings.";
        QTest::newRow("rate limit") << "CleanupException: Rate limit reached"
                                    << "Rate limit exceeded. Try again in a moment.";
        QTest::newRow("timed out") << "CleanupException: request timed out after 60 s"
                                   << "Request timed out. Check your connection.";
        // Both phrases occur here and the missing model wins over the timeout. There is no kind
        // name in front, so matching does not depend on one.
        QTest::newRow("first match wins") << "Model file not found; also timed out"
                                          << "Whisper model not found. Download it in Settings.";
        // Lower-case "rate limit" misses the known phrase, so only the kind name is cut off.
        QTest::newRow("case-sensitive") << "CleanupException: rate limit reached"
                                        << "rate limit reached";
        // All three spaces after the colon go with the kind name.
        QTest::newRow("kind name stripped") << "CleanupException:   provider said no"
                                            << "provider said no";
        QTest::newRow("only a leading kind") << "Error: CleanupException: x"
                                             << "Error: CleanupException: x";
        QTest::newRow("state error kept") << "Bad state: AudioStreamSegmenter is already active"
                                          << "Bad state: AudioStreamSegmenter is already active";
        QTest::newRow("other errors kept") << "std::runtime_error: boom"
                                           << "std::runtime_error: boom";
        // One name is removed and the second stays. FooException is none of the kinds used in
        // textForms, so the form of the name counts, not a list of known kinds.
        QTest::newRow("kind name only once") << "FooException: BarException: x"
                                             << "BarException: x";
    }

    void messages()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        QCOMPARE(friendlyErrorMessage(error), message);
    }
};

QTEST_GUILESS_MAIN(TestFriendlyError)
#include "tst_friendly_error.moc"
