#pragma once

#include <QString>

#include <cstddef>

struct whisper_vad_context;

// Whether a stretch of audio holds speech, from whisper.cpp's voice-activity model (Silero). A
// pass over audio without speech is not run: whisper tends to write words for silence, noise or
// breathing. Without the model file every stretch counts as speech, so dictation works as
// before. Used by one thread at a time.
class VoiceActivity {
public:
    // The model is loaded from `modelPath` when it names a readable file.
    explicit VoiceActivity(const QString& modelPath);
    ~VoiceActivity();
    VoiceActivity(const VoiceActivity&) = delete;
    VoiceActivity& operator=(const VoiceActivity&) = delete;

    bool isAvailable() const { return _context != nullptr; }
    // 16 kHz mono samples; true when the model is missing or fails.
    bool hasSpeech(const float* samples, size_t count);

private:
    whisper_vad_context* _context = nullptr;
};
