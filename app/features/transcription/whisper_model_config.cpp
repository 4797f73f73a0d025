/*
 * Turns modes and sizes into names, and a language mode with a size into a model name and an
 * engine language. Turbo counts as multilingual in toModelName, engineLanguage and sizesFor alike,
 * so a change to that rule must reach all three.
 */
#include "whisper_model_config.h"

QString whisperModeName(WhisperMode mode)
{
    switch (mode) {
    case WhisperMode::local: return QStringLiteral("local");
    case WhisperMode::cloud: return QStringLiteral("cloud");
    case WhisperMode::autoFallback: return QStringLiteral("autoFallback");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("autoFallback");
}

std::optional<WhisperMode> whisperModeFromName(const QString& name)
{
    // Compares against whisperModeName, so both directions share one spelling, case included. A
    // mode left out of this list would have a name that reads back as nullopt.
    for (WhisperMode mode : {WhisperMode::local, WhisperMode::cloud, WhisperMode::autoFallback}) {
        if (whisperModeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

QString whisperSizeName(WhisperSize size)
{
    switch (size) {
    case WhisperSize::tiny: return QStringLiteral("tiny");
    case WhisperSize::base: return QStringLiteral("base");
    case WhisperSize::small: return QStringLiteral("small");
    case WhisperSize::medium: return QStringLiteral("medium");
    case WhisperSize::large: return QStringLiteral("large");
    case WhisperSize::turbo: return QStringLiteral("turbo");
    }
    return QStringLiteral("turbo");
}

QString LocalWhisperConfig::toModelName() const
{
    // Turbo returns before the suffix is considered; small with englishOnly goes on to give
    // "small.en".
    if (_size == WhisperSize::turbo)
        return QStringLiteral("large-v3-turbo");
    const QString base = whisperSizeName(_size);
    return _languageMode == WhisperLanguageMode::englishOnly ? base + QStringLiteral(".en") : base;
}

QString LocalWhisperConfig::engineLanguage() const
{
    return _languageMode == WhisperLanguageMode::englishOnly && _size != WhisperSize::turbo ? QStringLiteral("en")
                                                                                            : QStringLiteral("auto");
}

QList<WhisperSize> LocalWhisperConfig::sizesFor(WhisperLanguageMode languageMode)
{
    QList<WhisperSize> sizes{WhisperSize::tiny, WhisperSize::base, WhisperSize::small, WhisperSize::medium,
                             WhisperSize::large};
    if (languageMode == WhisperLanguageMode::multilingual)
        sizes.append(WhisperSize::turbo);
    return sizes;
}
