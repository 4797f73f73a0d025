/*
 * Filters a text one UTF-16 unit at a time.
 */
#include "plain_text.h"

QString plainText(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString kept;
    kept.reserve(normalized.size());
    for (const QChar c : std::as_const(normalized)) {
        const char16_t u = c.unicode();
        // Only the control character itself goes: ESC followed by "[0m" leaves the printable "[0m"
        // behind.
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f);
        if (!control || u == u'\n' || u == u'\t')
            kept.append(c);
    }
    return kept;
}
