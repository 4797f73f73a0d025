/*
 * Loads the voice-activity model once and counts the chunks it rates as speech. Whenever it cannot
 * judge, the answer is that there is speech, so a failure costs a needless pass rather than lost
 * words.
 */
#include "voice_activity.h"

#include "core/foundation/dev_log.h"
#include "features/transcription/engine/engine_backends.h"

#include <QFileInfo>

#include <whisper.h>

namespace {

// A chunk (32 ms) counts as speech from this probability on; speech is at least this many
// chunks (about a short word).
constexpr float kSpeechProbability = 0.5f;
constexpr int kMinSpeechChunks = 5;

} // namespace

VoiceActivity::VoiceActivity(const QString& modelPath)
{
    // Returning here leaves _context null, which hasSpeech() and isAvailable() take as no model.
    if (modelPath.isEmpty() || !QFileInfo(modelPath).isReadable() || ensureEngineBackends())
        return;
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = 1;
    params.use_gpu = false;
    _context = whisper_vad_init_from_file_with_params(modelPath.toLocal8Bit().constData(), params);
    if (!_context)
        devlog::write(QStringLiteral("[whisper] the voice-activity model could not be loaded; every pass runs: ")
                      + modelPath);
}

VoiceActivity::~VoiceActivity()
{
    if (_context)
        whisper_vad_free(_context);
}

bool VoiceActivity::hasSpeech(const float* samples, size_t count)
{
    if (!_context || count == 0)
        return true;
    if (!whisper_vad_detect_speech(_context, samples, int(count)))
        return true;
    const float* probs = whisper_vad_probs(_context);
    const int n = whisper_vad_n_probs(_context);
    int speech = 0;
    for (int i = 0; i < n; ++i) {
        // The count is not reset between chunks, so five speech chunks (160 ms) suffice even when
        // scattered, and the loop ends at the fifth.
        if (probs[i] >= kSpeechProbability && ++speech >= kMinSpeechChunks)
            return true;
    }
    return false;
}
