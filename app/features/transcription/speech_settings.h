#pragma once

#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_model_config.h"

#include <QString>

// The settings that shape the transcription service, read each time it is built.
struct SpeechSettings {
    SpeechModel whisperModel;
    WhisperMode whisperMode = WhisperMode::autoFallback;
    QString outputLanguage = QStringLiteral("auto");

    // Translation into English is on whenever an output language is chosen.
    bool shouldTranslate() const { return outputLanguage != QLatin1String("auto"); }
};
