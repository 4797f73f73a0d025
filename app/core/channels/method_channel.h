#pragma once

#include "binary_messenger.h"
#include "standard_method_codec.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

// What a method call came back with.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant result; // Success
    QString code; // Error
    QString message; // Error
    QVariant details; // Error

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }

    // The boolean a caller that only asks yes or no reads: true only for a successful true.
    bool toBoolOrFalse() const { return isSuccess() && result.typeId() == QMetaType::Bool && result.toBool(); }
};

// The handler's side of one call: answer once with success, error or not implemented.
// Copies share the answer; later answers are ignored. A result dropped unanswered sends the
// not-implemented reply.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply) : _reply(std::move(reply)) {}

    void success(const QVariant& result = QVariant()) const;
    void error(const QString& code, const QString& message, const QVariant& details = QVariant()) const;
    void notImplemented() const;

private:
    BinaryMessenger::Reply _reply;
};

// A named channel on a messenger, carrying method calls in the standard encoding.
class MethodChannel {
public:
    using MethodCall = standard_codec::MethodCall;
    using Handler = std::function<void(const MethodCall& call, const MethodResult& result)>;

    MethodChannel(QString name, BinaryMessenger* messenger);

    const QString& name() const { return _name; }

    // Installs the handler for this channel's calls; an empty handler removes it.
    void setMethodCallHandler(Handler handler) const;

    // Calls a method and waits for its reply. Arguments that cannot be encoded, and replies
    // that cannot be decoded, come back as an error reply.
    QCoro::Task<MethodReply> invokeMethod(QString method, QVariant arguments = QVariant()) const;

private:
    QString _name;
    BinaryMessenger* _messenger;
};
