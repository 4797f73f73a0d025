#include "json_text.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace json_text {

void appendString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    const qsizetype start = out.size();
    // Room for the worst case (every byte a \u00XX escape); only the pages written are touched.
    out.resize(start + utf8.size() * 6 + 2);
    char* write = out.data() + start;
    *write++ = '"';
    const char* data = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        std::memcpy(write, data + runStart, size_t(i - runStart));
        write += i - runStart;
        runStart = i + 1;
        *write++ = '\\';
        switch (c) {
        case '"': *write++ = '"'; break;
        case '\\': *write++ = '\\'; break;
        case '\n': *write++ = 'n'; break;
        case '\r': *write++ = 'r'; break;
        case '\t': *write++ = 't'; break;
        case '\b': *write++ = 'b'; break;
        case '\f': *write++ = 'f'; break;
        default:
            *write++ = 'u';
            *write++ = '0';
            *write++ = '0';
            *write++ = hex[c >> 4];
            *write++ = hex[c & 15];
        }
    }
    std::memcpy(write, data + runStart, size_t(size - runStart));
    write += size - runStart;
    *write++ = '"';
    out.truncate(write - out.constData());
}

void appendNumber(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

} // namespace json_text
