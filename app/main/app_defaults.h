#pragma once

#include "features/transcription/speech_model.h"

#include <QString>

// Defaults that depend on the machine the app runs on, computed once at start-up.
struct AppDefaults {
    // The speech model used when the user has chosen none: English-only turbo for an English
    // locale, multilingual turbo otherwise.
    SpeechModel defaultWhisperModel;

    static AppDefaults fromLocaleLanguage(const QString& languageCode);

    // Maps deprecated ISO 639 codes to their current form ("iw" → "he", "in" → "id",
    // "ji" → "yi", "jw" → "jv", "mo" → "ro"); other codes pass unchanged (lower case).
    static QString canonicalLanguageCode(const QString& code);
    static SpeechModel defaultWhisperModelForLocale(const QString& languageCode);

    // The language part of the platform's locale ("en" for en_US.UTF-8), canonicalised.
    static QString platformLanguageCode();
};
