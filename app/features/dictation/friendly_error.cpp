/*
 * Maps an error text to a user's message by looking for known fragments, and falls back to the
 * text without its leading exception kind.
 */
#include "friendly_error.h"

#include <QRegularExpression>

#include <array>
#include <utility>

QString friendlyErrorMessage(const QString& errorText)
{
    // Searched from top to bottom, and the first fragment found wins, so a text holding two of
    // them gets the message of the upper row.
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 8> table = {{
        {QLatin1StringView("Model file not found"),
         QLatin1StringView("Whisper model not found. Download it in Settings.")},
        {QLatin1StringView("is not the published one"),
         QLatin1StringView(
             "The Whisper model file is damaged or was replaced. Delete it and download it again in Settings.")},
        {QLatin1StringView("Failed to load dynamic library"),
         QLatin1StringView("Whisper native library failed to load.")},
        {QLatin1StringView("Failed to load model"), QLatin1StringView("Whisper native library failed to load.")},
        {QLatin1StringView("Invalid API key"),
         QLatin1StringView("Invalid API key. Check your credentials in Settings.")},
        {QLatin1StringView("Incorrect API key"),
         QLatin1StringView("Invalid API key. Check your credentials in Settings.")},
        {QLatin1StringView("Rate limit"), QLatin1StringView("Rate limit exceeded. Try again in a moment.")},
        {QLatin1StringView("timed out"), QLatin1StringView("Request timed out. Check your connection.")},
    }};
    for (const auto& [substring, message] : table) {
        // The fragment may stand anywhere: "NetException: call timed out" gives the "Request timed
        // out" sentence, prefix and all replaced.
        if (errorText.contains(substring, Qt::CaseSensitive))
            return QString(message);
    }
    // Anchored at the start, so one kind name goes: "CleanupException: no reply" becomes "no
    // reply". A colon later in the text is left alone.
    static const QRegularExpression leadingKind(QStringLiteral(R"(^[A-Za-z]+Exception:\s*)"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return QString(errorText).replace(leadingKind, QString());
}
