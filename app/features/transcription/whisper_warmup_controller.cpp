#include "whisper_warmup_controller.h"

#include "core/foundation/dev_log.h"
#include "features/transcription/transcription_service.h"
#include "features/transcription/whisper_model_checker.h"
#include "features/transcription/whisper_warmup_helper.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

#include <qcoro/qcorosignal.h>

WhisperWarmupController::WhisperWarmupController(TranscriptionProvider transcription,
                                                 std::shared_ptr<WhisperModelChecker> checker, ModelProvider model,
                                                 std::chrono::milliseconds readyTimeout, WhisperWarmupRoutine routine)
    : _transcription(std::move(transcription)), _checker(std::move(checker)), _model(std::move(model)),
      _readyTimeout(readyTimeout),
      _routine(routine.run ? std::move(routine) : WhisperWarmupRoutine{&WhisperWarmupHelper::warmup})
{
}

QCoro::Task<bool> WhisperWarmupController::_modelFileExists(const SpeechModel& model)
{
    try {
        co_return co_await _checker->modelExists(model);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> WhisperWarmupController::warmup()
{
    if (_isWarming)
        co_return;
    if (!_transcription())
        co_return;
    QPointer<WhisperWarmupController> self(this);

    const SpeechModel model = _model();
    _warmedModel = model;
    _modelMissing = false;

    _checking = true;
    const bool exists = co_await _modelFileExists(model);
    if (!self)
        co_return;
    _checking = false;
    if (!exists) {
        _modelMissing = true;
        _isReady = false;
        notifyListeners();
        co_return;
    }

    _isWarming = true;
    _isReady = false;
    notifyListeners();

    bool ready = false;
    try {
        const std::shared_ptr<TranscriptionService> service = _transcription();
        if (!service)
            throw std::runtime_error("No transcription service");
        co_await _routine.run(service);
        if (!self)
            co_return;
        ready = co_await _modelFileExists(model);
    } catch (...) {
        ready = false;
    }
    if (!self)
        co_return;
    _isReady = ready;
    _isWarming = false;
    notifyListeners();
    if (ready && self && onReady)
        onReady();
}

QCoro::Task<void> WhisperWarmupController::warmupIfModelChanged()
{
    if ((_isReady || _isWarming || _checking) && _warmedModel == _model())
        co_return;
    co_await warmup();
}

QCoro::Task<void> WhisperWarmupController::waitUntilReady()
{
    if (_isReady)
        co_return;
    QPointer<WhisperWarmupController> self(this);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(_readyTimeout);
    // Only a warm-up under way is worth waiting for: without one (none was started, or it
    // failed) the session loads the model itself, or says why it cannot.
    while (self && !_isReady && (_isWarming || _checking) && deadline.isActive()) {
        // Wakes on the next notification or when the time is up.
        co_await qCoro(this, &Observable::changed,
                       std::chrono::milliseconds(std::max<int>(deadline.remainingTime(), 1)));
    }
}
