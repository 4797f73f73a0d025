/*
 * Holds the fixed list of output languages and looks entries up by exact, case-sensitive code:
 * "en" finds English, "EN" finds nothing. A lookup returns a copy.
 */
#include "supported_languages.h"

const QList<SupportedLanguage>& outputLanguages()
{
    static const QList<SupportedLanguage> languages = {
        {QStringLiteral("auto"), QStringLiteral("Same as spoken")},
        {QStringLiteral("en"), QStringLiteral("English")},
    };
    return languages;
}

std::optional<SupportedLanguage> outputLanguageByCode(const QString& code)
{
    for (const SupportedLanguage& language : outputLanguages())
        if (language.code == code)
            return language;
    return std::nullopt;
}
