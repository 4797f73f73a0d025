#pragma once

#include "features/transcription/engine/live_recognition_session.h"
#include "features/transcription/engine/whisper_model_cache.h"

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The speech engine: whisper.cpp with live sessions on top. Every operation blocks and is
// meant for a background worker; all are thread-safe, and pushes and polls for one session may
// arrive concurrently from different threads. Failures are TranscriptionExceptions.
class WhisperEngine {
public:
    // At most `maxThreads` threads per pass when given (a benchmark standing for a slower
    // machine); otherwise `threadCount()`.
    explicit WhisperEngine(int maxThreads = 0);
    ~WhisperEngine();
    int threads() const { return _liveTemplate.threads->maxThreads(); }
    // whisper.cpp's voice-activity model (Silero), looked for beside the speech model under this
    // name unless set; without it every pass runs.
    static constexpr const char* voiceActivityFileName = "ggml-silero-v6.2.0.bin";
    // The voice-activity model for the live sessions opened from now on.
    void setVoiceActivityModel(const QString& path) { _voiceActivityModel = path; }
    // Every model file, the speech model's and the voice-activity model's, passes this check
    // before it is loaded (set before the first use). A speech model that fails it is not
    // loaded; a voice-activity model that fails it is left out.
    void setFileCheck(const WhisperModelCache::FileCheck& check);

    // Opens a live session on the model file. Yields an id unique among open sessions.
    int openLiveSession(const QString& modelPath, const QString& language, bool translate);
    void push(int sessionId, const QByteArray& pcm);
    LivePollResult poll(int sessionId) const;
    // Audio of the session that a stop would still have to decode.
    qint64 pendingSamples(int sessionId) const;
    QString stop(int sessionId);
    void close(int sessionId);

    // Transcribes a whole 16 kHz WAV file; no result when the audio cannot be read or
    // recognition fails. A missing or damaged model fails.
    std::optional<QString> transcribeFile(const QString& wavPath, const QString& modelPath, const QString& language,
                                          bool translate);

    // The app is closing: passes under way (a stop's, a file's) end at their next step, and
    // nothing waits for them to finish their work.
    void abandonWork();
    // How long a pass may run (tests shorten it).
    void setPassBudget(PassBudget budget) { _liveTemplate.passBudget = budget; }

    // 6 threads, capped at the cores this process may run on: more threads than cores slows
    // whisper down.
    static int threadCount();

private:
    std::shared_ptr<LiveRecognitionSession> _session(int sessionId) const;

    WhisperModelCache _models;
    mutable std::mutex _mutex;
    std::map<int, std::shared_ptr<LiveRecognitionSession>> _sessions;
    int _nextId = 1;
    LiveRecognitionOptions _liveTemplate;
    QString _voiceActivityModel;
    std::atomic<bool> _abandoned{false};
    WhisperModelCache::FileCheck _fileCheck;
    std::atomic<bool> _voiceActivityRefusalLogged{false};
};
