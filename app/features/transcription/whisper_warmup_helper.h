#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class TranscriptionService;

// A warm-up routine: loads the engine's model by transcribing something short.
struct WhisperWarmupRoutine {
    std::function<QCoro::Task<void>(std::shared_ptr<TranscriptionService>)> run;
};

// The default warm-up: transcribes about a second of silence shipped with the app, so that the
// model is loaded and the first recognition is fast.
class WhisperWarmupHelper {
public:
    static constexpr const char* kAsset = ":/assets/audio/warmup_silent.wav";

    static QCoro::Task<void> warmup(std::shared_ptr<TranscriptionService> service);
};
