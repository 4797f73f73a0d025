#pragma once

#include "features/transcription/speech_model.h"

#include <qcoro/qcorotask.h>

// Answers whether the file of a speech model is on disk.
class WhisperModelChecker {
public:
    virtual ~WhisperModelChecker() = default;
    virtual QCoro::Task<bool> modelExists(SpeechModel model) = 0;
};

class WhisperModelCheckerImpl : public WhisperModelChecker {
public:
    QCoro::Task<bool> modelExists(SpeechModel model) override;
};
