#pragma once

#include <QString>
#include <QVector>

#include <exception>

// Failures of this system carry one message. Their text form is the kind's name, ": " and the
// message. A stack trace is captured where the exception is made, for the developer log.
class AppException : public std::exception {
public:
    AppException(QString kind, QString message);

    const QString& kind() const { return _kind; }
    const QString& message() const { return _message; }
    QString toString() const { return _kind + QStringLiteral(": ") + _message; }
    QString stackTrace() const;
    const char* what() const noexcept override { return _what.constData(); }

private:
    QString _kind;
    QString _message;
    QByteArray _what;
    QVector<void*> _frames;
};

#define ONDRELIS_EXCEPTION_KIND(Name)                                                                                  \
    class Name : public AppException {                                                                                 \
    public:                                                                                                            \
        explicit Name(QString message) : AppException(QStringLiteral(#Name), std::move(message)) {}                    \
    };

ONDRELIS_EXCEPTION_KIND(TranscriptionException)
ONDRELIS_EXCEPTION_KIND(CleanupException)
ONDRELIS_EXCEPTION_KIND(PromptRefinementException)
ONDRELIS_EXCEPTION_KIND(PlatformServiceException)
// A paste left to the user on purpose (several lines into a terminal); the message says why.
ONDRELIS_EXCEPTION_KIND(PasteWithheldException)
// Data from outside (a file, a server's answer) that does not have the expected shape.
ONDRELIS_EXCEPTION_KIND(FormatException)
// The hosted backend refused or failed an account operation (sign-in, sign-up, refresh …).
ONDRELIS_EXCEPTION_KIND(AuthException)
// The microphone could not be opened or stopped working.
ONDRELIS_EXCEPTION_KIND(AudioRecorderException)
// The system refused a global shortcut (another application holds it, or the session has no
// global-shortcut facility).
ONDRELIS_EXCEPTION_KIND(HotkeyRegistrationException)
// A store (preferences, API key vault, secret store) could not read or write its data.
ONDRELIS_EXCEPTION_KIND(StorageException)

#undef ONDRELIS_EXCEPTION_KIND

// An operation called in a state that does not allow it (a double start, say).
// Its text form is "Bad state: " followed by the message.
class StateError : public AppException {
public:
    explicit StateError(QString message) : AppException(QStringLiteral("Bad state"), std::move(message)) {}
};

// An argument outside what an operation accepts (an unknown model name, say).
// Its text form is "Invalid argument(s): " followed by the message.
class InvalidArgument : public AppException {
public:
    explicit InvalidArgument(QString message) : AppException(QStringLiteral("Invalid argument(s)"), std::move(message))
    {
    }
};

// What a caught error says: its text form and, where one was captured, its stack trace.
struct ErrorReport {
    QString text;
    QString stackTrace;
};

// Describes any caught error: this system's kinds by their text form, standard exceptions by
// their type name and message, anything else as "Unknown error".
ErrorReport describeError(std::exception_ptr error);

// The stack trace of the current thread, one frame a line.
QString currentStackTrace(int skipFrames = 1);
