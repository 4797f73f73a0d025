#pragma once

#include "core/foundation/observable.h"
#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_warmup_helper.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class TranscriptionService;
class WhisperModelChecker;

// Loads the selected speech model ahead of the first dictation and tells whether the engine is
// warming, ready, or lacks its model file. Listeners of changed() re-read the three flags.
class WhisperWarmupController : public Observable {
    Q_OBJECT
public:
    using ModelProvider = std::function<SpeechModel()>;
    // The transcription service of the moment (settings changes replace it); none: there is
    // nothing to warm up.
    using TranscriptionProvider = std::function<std::shared_ptr<TranscriptionService>()>;
    static constexpr std::chrono::milliseconds kReadyTimeout{120000};

    // The transcription service is asked for at each warm-up; the model is the current
    // speech-model setting. The routine loads the model (by default WhisperWarmupHelper's short
    // transcription of silence).
    WhisperWarmupController(TranscriptionProvider transcription, std::shared_ptr<WhisperModelChecker> checker,
                            ModelProvider model, std::chrono::milliseconds readyTimeout = kReadyTimeout,
                            WhisperWarmupRoutine routine = {});

    // Runs after each warm-up that leaves the engine ready (fetching what the model works
    // with, say).
    std::function<void()> onReady;

    bool isWarming() const { return _isWarming; }
    bool isReady() const { return _isReady; }
    bool modelMissing() const { return _modelMissing; }

    // Runs one warm-up unless one is running. Never fails.
    QCoro::Task<void> warmup();
    // Runs one warm-up unless the engine is ready, or getting ready, with the model selected
    // now: a settings change that leaves the speech model alone keeps the loaded engine.
    // Never fails.
    QCoro::Task<void> warmupIfModelChanged();
    // Completes when the engine is ready, when no warm-up is under way (none was started, or it
    // ended without the engine ready), or after the time limit, whichever comes first.
    QCoro::Task<void> waitUntilReady();

private:
    QCoro::Task<bool> _modelFileExists(const SpeechModel& model);

    const TranscriptionProvider _transcription;
    const std::shared_ptr<WhisperModelChecker> _checker;
    const ModelProvider _model;
    const std::chrono::milliseconds _readyTimeout;
    const WhisperWarmupRoutine _routine;
    bool _isWarming = false;
    bool _isReady = false;
    bool _modelMissing = false;
    bool _checking = false; // looking for the model file, before the warm-up proper
    SpeechModel _warmedModel; // the model of the last warm-up started
};
