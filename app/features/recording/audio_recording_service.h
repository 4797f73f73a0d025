#pragma once

#include "audio_recorder.h"
#include "recording_service.h"

#include <memory>

// The microphone question, passed through to a recorder of its own.
class AudioRecordingService final : public RecordingService {
public:
    explicit AudioRecordingService(std::shared_ptr<AudioRecorder> recorder) : _recorder(std::move(recorder)) {}

    QCoro::Task<bool> hasPermission() override { co_return co_await _recorder->hasPermission(); }

private:
    std::shared_ptr<AudioRecorder> _recorder;
};
