#pragma once

#include <QList>
#include <QString>

#include <optional>

// How speech is recognised: always locally today; the other values shape only start-up and
// the setup checklist.
enum class WhisperMode { local, cloud, autoFallback };
enum class WhisperLanguageMode { multilingual, englishOnly };
enum class WhisperSize { tiny, base, small, medium, large, turbo };

QString whisperModeName(WhisperMode mode);
std::optional<WhisperMode> whisperModeFromName(const QString& name);
QString whisperSizeName(WhisperSize size);

// The models screen's two choices, and how they map to and from a model name.
class LocalWhisperConfig {
public:
    constexpr LocalWhisperConfig(WhisperLanguageMode languageMode, WhisperSize size)
        : _languageMode(languageMode), _size(size)
    {
    }

    WhisperLanguageMode languageMode() const { return _languageMode; }
    WhisperSize size() const { return _size; }

    // "large-v3-turbo" for turbo whatever the language; otherwise the size's name, with ".en"
    // for English only.
    QString toModelName() const;
    // The language the engine is asked for: "en" for English-only sizes other than turbo,
    // "auto" otherwise.
    QString engineLanguage() const;

    // The sizes offered for a language mode, in the order the models screen lists them.
    static QList<WhisperSize> sizesFor(WhisperLanguageMode languageMode);

    bool operator==(const LocalWhisperConfig&) const = default;

private:
    WhisperLanguageMode _languageMode;
    WhisperSize _size;
};
