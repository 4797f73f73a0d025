#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// An output language: equal to another when the codes are equal.
struct SupportedLanguage {
    QString code;
    QString label;

    bool operator==(const SupportedLanguage& other) const { return code == other.code; }
};

inline size_t qHash(const SupportedLanguage& language, size_t start = 0)
{
    return qHash(language.code, start);
}

// The output languages in display order: "auto" (same as spoken) and English.
const QList<SupportedLanguage>& outputLanguages();
std::optional<SupportedLanguage> outputLanguageByCode(const QString& code);
