#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// The standard method-call encoding used on the host's channels. Values are null (an invalid
// QVariant or std::nullptr_t), booleans, texts and maps with text keys (QVariantMap) whose
// values are again such values.
//
// Wire form of a value: one type byte, then its payload: 0 null; 1 true; 2 false; 7 text
// (size, then UTF-8 bytes); 13 map (size, then key and value pairs). Sizes below 254 take one
// byte; 254 is followed by a 16-bit size, 255 by a 32-bit size, both little-endian.
//
// A call is the method name (a text value) followed by the argument value. A reply envelope
// is 0 followed by the result value (success), or 1 followed by code, message and details
// (error). The not-implemented reply is an empty message.
namespace standard_codec {

// Encoding fails (nullopt) for values that cannot travel.
std::optional<QByteArray> encodeValue(const QVariant& value);
std::optional<QVariant> decodeValue(const QByteArray& bytes);

struct MethodCall {
    QString method;
    QVariant arguments;
};

std::optional<QByteArray> encodeMethodCall(const MethodCall& call);
std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes);

struct Envelope {
    bool isError = false;
    QVariant result; // success
    QString code; // error
    QString message; // error; may be null on the wire, read as empty
    QVariant details; // error
};

std::optional<QByteArray> encodeSuccessEnvelope(const QVariant& result);
std::optional<QByteArray> encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details);
std::optional<Envelope> decodeEnvelope(const QByteArray& bytes);

} // namespace standard_codec
