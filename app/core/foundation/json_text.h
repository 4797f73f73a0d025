#pragma once

#include <QByteArray>
#include <QStringView>

// Fast writers of JSON text for the stores that rewrite large documents on every change
// (Qt's QJsonDocument builds a tree first and escapes slowly).
namespace json_text {

// Appends the text as a JSON string literal, quotes included.
void appendString(QByteArray& out, QStringView text);

// Appends a finite number in its shortest exact form; anything else as null.
void appendNumber(QByteArray& out, double value);

} // namespace json_text
