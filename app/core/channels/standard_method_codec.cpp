/*
 * Encodes and decodes typed values by recursion, with writeValue and Reader as the two mirrored
 * halves. The public functions combine them into calls and envelopes, and each decoder reads the
 * parts in the order its encoder wrote them. Decoders accept a message only when it is used up
 * exactly, and failures on either side come back as nullopt.
 */
#include "standard_method_codec.h"

#include <QtEndian>

namespace standard_codec {
namespace {

// These numbers go over the wire, so changing one breaks the exchange with a peer that uses the
// old one.
enum Type : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kString = 7,
    kMap = 13,
};

// Bounds the recursion in both directions. The outermost value has depth 0, so a value inside 64
// maps passes and one inside 65 is refused.
constexpr int kMaxDepth = 64;

// 253 is written as the single byte 253, 254 as 254 254 0, and 300 as 254 44 1, the low byte
// first.
void writeSize(QByteArray& out, quint32 size)
{
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        quint16 le = qToLittleEndian(quint16(size));
        out.append(reinterpret_cast<const char*>(&le), 2);
    } else {
        out.append(char(255));
        quint32 le = qToLittleEndian(size);
        out.append(reinterpret_cast<const char*>(&le), 4);
    }
}

// On failure, out may already hold part of the value, so callers must discard the buffer.
bool writeValue(QByteArray& out, const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const int type = value.typeId();
    if (!value.isValid() || type == QMetaType::Nullptr) {
        out.append(char(kNull));
        return true;
    }
    switch (type) {
    case QMetaType::Bool: out.append(char(value.toBool() ? kTrue : kFalse)); return true;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        out.append(char(kString));
        // The size counts UTF-8 bytes, not characters: "é" has size 2.
        writeSize(out, quint32(utf8.size()));
        out.append(utf8);
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append(char(kMap));
        writeSize(out, quint32(map.size()));
        // QVariantMap iterates in key order, so equal maps give equal bytes.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!writeValue(out, QVariant(it.key()), depth + 1) || !writeValue(out, it.value(), depth + 1))
                return false;
        }
        return true;
    }
    // Numbers, lists and other types end up here, and one such value nested in a map fails the
    // whole encoding.
    default: return false;
    }
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : _bytes(bytes) {}

    bool atEnd() const { return _pos == _bytes.size(); }

    std::optional<quint8> byte()
    {
        if (_pos >= _bytes.size())
            return std::nullopt;
        return quint8(_bytes.at(_pos++));
    }

    std::optional<quint32> size()
    {
        auto first = byte();
        if (!first)
            return std::nullopt;
        if (*first < 254)
            return *first;
        const int width = *first == 254 ? 2 : 4;
        if (_pos + width > _bytes.size())
            return std::nullopt;
        quint32 value = 0;
        if (width == 2)
            value = qFromLittleEndian<quint16>(_bytes.constData() + _pos);
        else
            value = qFromLittleEndian<quint32>(_bytes.constData() + _pos);
        _pos += width;
        return value;
    }

    std::optional<QVariant> value(int depth = 0)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        auto type = byte();
        if (!type)
            return std::nullopt;
        switch (*type) {
        case kNull: return QVariant();
        case kTrue: return QVariant(true);
        case kFalse: return QVariant(false);
        case kString: {
            auto length = size();
            // The length comes from the message, so it is compared with the bytes left before any
            // are read.
            if (!length || qsizetype(*length) > _bytes.size() - _pos)
                return std::nullopt;
            QString text = QString::fromUtf8(_bytes.constData() + _pos, qsizetype(*length));
            _pos += qsizetype(*length);
            return QVariant(text);
        }
        case kMap: {
            auto count = size();
            if (!count)
                return std::nullopt;
            QVariantMap map;
            // Nothing is reserved for the count: one that is too large fails at the first missing
            // key. A repeated key keeps its last value.
            for (quint32 i = 0; i < *count; ++i) {
                auto key = value(depth + 1);
                if (!key || key->typeId() != QMetaType::QString)
                    return std::nullopt;
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                map.insert(key->toString(), *item);
            }
            return QVariant(map);
        }
        default: return std::nullopt;
        }
    }

private:
    // A reference, so the byte array must outlive the reader.
    const QByteArray& _bytes;
    qsizetype _pos = 0;
};

} // namespace

std::optional<QByteArray> encodeValue(const QVariant& value)
{
    QByteArray out;
    if (!writeValue(out, value, 0))
        return std::nullopt;
    return out;
}

std::optional<QVariant> decodeValue(const QByteArray& bytes)
{
    Reader reader(bytes);
    auto value = reader.value();
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

std::optional<QByteArray> encodeMethodCall(const MethodCall& call)
{
    QByteArray out;
    if (!writeValue(out, QVariant(call.method), 0) || !writeValue(out, call.arguments, 0))
        return std::nullopt;
    return out;
}

std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes)
{
    Reader reader(bytes);
    auto method = reader.value();
    if (!method || method->typeId() != QMetaType::QString)
        return std::nullopt;
    auto arguments = reader.value();
    if (!arguments || !reader.atEnd())
        return std::nullopt;
    return MethodCall{method->toString(), *arguments};
}

std::optional<QByteArray> encodeSuccessEnvelope(const QVariant& result)
{
    QByteArray out;
    // The leading byte means that even a null result takes two bytes, 0 0, and cannot be taken for
    // the empty not-implemented reply.
    out.append(char(0));
    if (!writeValue(out, result, 0))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details)
{
    QByteArray out;
    out.append(char(1));
    // A null message travels as the null type, while an empty but non-null one travels as a text
    // of size 0.
    if (!writeValue(out, QVariant(code), 0) || !writeValue(out, message.isNull() ? QVariant() : QVariant(message), 0)
        || !writeValue(out, details, 0))
        return std::nullopt;
    return out;
}

std::optional<Envelope> decodeEnvelope(const QByteArray& bytes)
{
    Reader reader(bytes);
    auto tag = reader.byte();
    if (!tag)
        return std::nullopt;
    Envelope envelope;
    if (*tag == 0) {
        auto result = reader.value();
        if (!result || !reader.atEnd())
            return std::nullopt;
        envelope.result = *result;
        return envelope;
    }
    if (*tag != 1)
        return std::nullopt;
    auto code = reader.value();
    // Each part is read only if the one before succeeded, so testing details below covers all
    // three, and code and message can then be dereferenced.
    auto message = code ? reader.value() : std::nullopt;
    auto details = message ? reader.value() : std::nullopt;
    if (!details || !reader.atEnd() || code->typeId() != QMetaType::QString)
        return std::nullopt;
    // An invalid QVariant is the null message, which toString() below turns into an empty text.
    if (message->isValid() && message->typeId() != QMetaType::QString)
        return std::nullopt;
    envelope.isError = true;
    envelope.code = code->toString();
    envelope.message = message->toString();
    envelope.details = *details;
    return envelope;
}

} // namespace standard_codec
