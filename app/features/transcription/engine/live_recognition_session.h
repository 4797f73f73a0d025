#pragma once

#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/pass_deadline.h"
#include "features/transcription/engine/pass_threads.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class LoadedWhisperModel;
class VoiceActivity;
struct whisper_state;

struct LiveRecognitionOptions {
    QString language = QStringLiteral("auto");
    bool translate = false;
    // Shared by the engine's sessions: how many threads a pass may use right now.
    std::shared_ptr<PassThreads> threads = std::make_shared<PassThreads>(1);
    // A pass starts at most this often, only once this much new audio has arrived, and after
    // an idle time as long as the last pass took: together they bound the CPU a session uses
    // while the user speaks to about half of the threads it may use.
    int minPassIntervalMs = 500;
    int minNewAudioMs = 250;
    LiveTranscript::Limits limits;
    // Committed pieces are decoded again, with the encoder's full context and the settled text
    // before them, once this much of their audio waits; up to this much at a time.
    qint64 settleMinSamples = 16000 * 8;
    qint64 settleMaxSamples = 16000 * 28;
    // whisper.cpp's voice-activity model: audio without speech is not decoded. None: every
    // pass runs.
    QString voiceActivityModelPath;
    // How long one pass may run before it is stopped and the session ends with an error.
    PassBudget passBudget;
    // Runs on the worker before each pass (tests use it to make a pass fail).
    std::function<void()> beforePass;
};

// What a poll reads: the whole transcript so far, and the failure of the last pass if any.
struct LivePollResult {
    QString fullText;
    QString error;
};

// One live dictation on its own whisper state and its own worker thread. Audio arrives in
// chunks (from any thread); the worker re-runs recognition on the audio that is not committed
// yet, at a bounded rate, and commits older audio up to a pause once the window grows long; a
// poll reads the latest transcript at once. Stopping interrupts a pass in flight and decodes
// only what is not committed.
class LiveRecognitionSession {
public:
    // Fails with a TranscriptionException when the engine cannot make a state for the model.
    LiveRecognitionSession(std::shared_ptr<LoadedWhisperModel> model, LiveRecognitionOptions options);
    ~LiveRecognitionSession();
    LiveRecognitionSession(const LiveRecognitionSession&) = delete;
    LiveRecognitionSession& operator=(const LiveRecognitionSession&) = delete;

    // Appends 16 kHz mono signed 16-bit little-endian PCM. An odd trailing byte waits for the
    // next chunk.
    void push(const char* bytes, size_t size);
    LivePollResult poll() const;
    // Ends recognition and yields the final transcript; fails with a TranscriptionException,
    // also when the worker failed earlier (the session ended then).
    QString stop();
    // The session is being closed: a stop under way ends its final pass at once.
    void abandon() { _closing = true; }

    // Audio waiting to be committed (for tests).
    qint64 windowSamples() const;

    // Sessions alive in this process, each with its worker thread and whisper state.
    static int liveCount() { return s_liveCount.load(); }

private:
    // The worker: passes until the stop. Whatever it throws ends the session with that error.
    void _run();
    void _runPasses();
    using Clock = std::chrono::steady_clock;
    // One pass over committed pieces, or one over the window of new audio; each yields when the
    // next pass may start, or nothing when the session is being stopped. Called and returning
    // with the lock held; the lock is released while whisper runs.
    std::optional<Clock::time_point> _settlePass(std::unique_lock<std::mutex>& lock, qint64 budget, double& settleCost);
    std::optional<Clock::time_point> _windowPass(std::unique_lock<std::mutex>& lock);
    // What the passes over a window made of it: the text committed with the audio it leaves, and
    // the tentative rest (none: the pass failed).
    struct WindowDecode {
        std::optional<QString> committed;
        std::optional<QString> tentative;
        size_t dropped = 0;
        Clock::time_point interimStart;
    };
    WindowDecode _decodeWindow(const std::vector<float>& window, const QString& prompt);
    enum class Pass { interim, commit, settle, final };
    // Transcribes audio into segments; nothing when the pass failed or was interrupted. Fails
    // with a TranscriptionException when the pass ran past its deadline.
    std::optional<QList<LiveTranscript::Segment>> _recognise(const float* samples, size_t count, Pass pass,
                                                             const QString& prompt = QString());
    void _stopWorker();
    // After a commit: whether the next ones use the encoder's full context, from how long this
    // one took.
    void _paceCommits(bool fullContext, double seconds);

    std::shared_ptr<LoadedWhisperModel> _model;
    whisper_state* _state = nullptr;
    const LiveRecognitionOptions _options;
    std::unique_ptr<VoiceActivity> _voice; // used by the worker, then by the stop

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::vector<float> _window; // audio not committed yet
    std::vector<float> _provisional; // audio of the committed pieces not yet decoded again
    std::optional<char> _carry; // odd byte of the last chunk
    qint64 _newSamples = 0; // arrived since the last pass began
    bool _stopRequested = false;
    QString _fullText;
    QString _error;
    QString _workerFailure; // why the worker ended early, if it did
    bool _stopped = false;

    bool _fullContextCommits = true; // worker only
    int _shortContextCommitsLeft = 0; // worker only
    std::atomic<bool> _abort{false};
    std::atomic<bool> _closing{false};
    LiveTranscript _transcript; // under _mutex
    QByteArray _language; // the worker's, then the stop's: "auto" until detected
    const int _minContextFrames; // the encoder's context is never shorter
    std::thread _worker;

    static inline std::atomic<int> s_liveCount{0};
};
