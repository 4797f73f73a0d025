#include "dictation_controller.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "features/dictation/friendly_error.h"
#include "features/overlay/overlay_window_service.h"
#include "features/recording/audio_stream_segmenter.h"
#include "features/transcription/live_transcription_coordinator.h"
#include "features/transcription/non_speech_detection.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

void DictationController::Subscription::cancel()
{
    for (const auto& connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _connections.clear();
}

DictationController::DictationController(
    bool autoPaste, std::shared_ptr<CleanupService> cleanup, std::shared_ptr<ClipboardService> clipboard,
    std::shared_ptr<OverlayWindowService> overlayWindow, std::shared_ptr<PlatformService> platform,
    std::shared_ptr<PromptRefinementService> refinement, bool refineToAiPrompt,
    std::shared_ptr<AudioStreamSegmenter> segmenter, std::shared_ptr<TranscriptionHistoryWriter> history,
    std::shared_ptr<LiveTranscriptionCoordinator> coordinator, ModelMissingLookup modelMissing)
    : _autoPaste(autoPaste), _cleanup(std::move(cleanup)), _clipboard(std::move(clipboard)),
      _overlayWindow(std::move(overlayWindow)), _platform(std::move(platform)), _refinement(std::move(refinement)),
      _refineToAiPrompt(refineToAiPrompt), _segmenter(std::move(segmenter)), _history(std::move(history)),
      _coordinator(std::move(coordinator)), _modelMissingLookup(std::move(modelMissing))
{
}

DictationController::~DictationController()
{
    _amplitudeSubscription.cancel();
    _pcmSubscription.cancel();
    _liveTextSubscription.cancel();
}

void DictationController::takeOverShownError(const DictationController& replaced)
{
    if (replaced.state() == DictationState::error)
        _state = DictationState::error;
}

bool DictationController::isBusy() const
{
    return _starting || (_state != DictationState::idle && _state != DictationState::error);
}

QCoro::Task<void> DictationController::toggleDictation()
{
    if (_starting) {
        // Pressed again while the engine is still getting ready: this is the stop. What the
        // microphone captured is transcribed once the session is open.
        if (std::exchange(_stopWhenStarted, true))
            co_return;
        if (_state == DictationState::recording)
            co_await _closeMicrophoneWhileStarting();
        co_return;
    }
    switch (_state) {
    case DictationState::idle:
    case DictationState::error: co_await _start(); break;
    case DictationState::recording: co_await _stop(); break;
    case DictationState::transcribing:
    case DictationState::cleaning:
    case DictationState::pasting: break;
    }
}

QCoro::Task<void> DictationController::_start()
{
    QPointer<DictationController> self(this);
    _starting = true;
    _stopWhenStarted = false;
    _startStreamError.reset();
    _microphoneCloseError.reset();
    ++_generation;
    bool microphoneOpen = false;
    try {
        _resetStreamingState();
        _listenToMicrophone();
        co_await _segmenter->start();
        if (!self)
            co_return;
        microphoneOpen = true;
        if (_stopWhenStarted) {
            // Pressed again before the microphone was even open: nothing was captured.
            _starting = false;
            _stopWhenStarted = false;
            _pendingAudio.clear();
            _resetStreamingState();
            co_await _segmenter->stop();
            if (!self)
                co_return;
            _setState(DictationState::idle);
            co_return;
        }
        // The microphone captures from here on: the user sees the recording now, not when
        // the engine is ready.
        _setState(DictationState::recording);
        co_await _openLiveSession();
        if (!self)
            co_return;
    } catch (...) {
        const StreamErrorReport failure = _startFailure(std::current_exception());
        if (!self)
            co_return;
        _abandonStart(failure, microphoneOpen);
        co_return;
    }
    _starting = false;
    if (std::exchange(_stopWhenStarted, false))
        co_await _transcribeRecording();
}

void DictationController::_listenToMicrophone()
{
    // The microphone opens first and the engine's session beside it: the first word is spoken
    // right after the press, and opening a session (or waiting for the engine to warm up) takes
    // longer than opening the microphone. Audio that arrives before the session is open waits
    // here and goes to it in order.
    _pendingAudio.clear();
    _sessionOpen = false;
    _pcmSubscription.add(
        connect(_segmenter.get(), &AudioStreamSegmenter::pcmChunk, this, [this](const QByteArray& chunk) {
            if (_sessionOpen)
                _coordinator->pushLivePcmChunk(chunk);
            else
                _pendingAudio.append(chunk);
        }));
    _pcmSubscription.add(
        connect(_segmenter.get(), &AudioStreamSegmenter::pcmStreamError, this,
                [this](const QString& error) { _onStreamError(QStringLiteral("PCM stream error: "), error); }));
    _amplitudeSubscription.add(
        connect(_segmenter.get(), &AudioStreamSegmenter::amplitude, this, &DictationController::_setAmplitude));
}

QCoro::Task<void> DictationController::_openLiveSession()
{
    QPointer<DictationController> self(this);
    co_await _coordinator->startContinuousLive();
    if (!self)
        co_return;
    // A press during the start may still be closing the microphone; the audio it hands over on
    // the way belongs to this dictation.
    while (_microphoneClosing) {
        co_await qCoro(this, &DictationController::microphoneClosed);
        if (!self)
            co_return;
    }
    if (_startStreamError)
        throw StartStreamFailure{*_startStreamError};
    if (_microphoneCloseError)
        throw StartStreamFailure{{*_microphoneCloseError, QStringLiteral("Recording stop failed: ")}};

    _liveTextSubscription.add(
        connect(_coordinator.get(), &LiveTranscriptionCoordinator::liveText, this, &DictationController::_onLiveText));
    _liveTextSubscription.add(
        connect(_coordinator.get(), &LiveTranscriptionCoordinator::liveTextError, this, [this](const QString& error) {
            _onStreamError(QStringLiteral("Live transcription stream error: "), error);
        }));
    for (const QByteArray& chunk : std::exchange(_pendingAudio, {}))
        _coordinator->pushLivePcmChunk(chunk);
    _sessionOpen = true;
}

DictationController::StreamErrorReport DictationController::_startFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartStreamFailure& failure) {
        return failure.report;
    } catch (...) {
        return StreamErrorReport{describeError(std::current_exception()), QStringLiteral("Recording start failed: ")};
    }
}

void DictationController::_abandonStart(const StreamErrorReport& failure, bool microphoneOpen)
{
    _starting = false;
    _pendingAudio.clear();
    // Nothing of a failed start stays open: the microphone and the session it may have opened
    // are closed.
    _resetStreamingState();
    if (microphoneOpen && !_stopWhenStarted)
        runDetached(_segmenter->stop(), QStringLiteral("Stopping the microphone failed: "));
    _failDictation(failure.logPrefix, failure);
}

QCoro::Task<void> DictationController::_closeMicrophoneWhileStarting()
{
    QPointer<DictationController> self(this);
    _microphoneClosing = true;
    _setState(DictationState::transcribing);
    try {
        co_await _segmenter->stop();
    } catch (...) {
        const ErrorReport report = describeError(std::current_exception());
        if (!self)
            co_return;
        _microphoneCloseError = report;
    }
    if (!self)
        co_return;
    _pcmSubscription.cancel();
    _microphoneClosing = false;
    Q_EMIT microphoneClosed();
}

QCoro::Task<void> DictationController::_stop()
{
    QPointer<DictationController> self(this);
    try {
        // The recorder hands over what it still holds while it stops, so the PCM subscription
        // stays until then: the last words reach the engine.
        co_await _segmenter->stop();
        if (!self)
            co_return;
        _pcmSubscription.cancel();
    } catch (...) {
        const ErrorReport report = describeError(std::current_exception());
        if (!self)
            co_return;
        _failDictation(QStringLiteral("Recording stop failed: "), report);
        co_return;
    }
    _setState(DictationState::transcribing);
    co_await _transcribeRecording();
}

QCoro::Task<void> DictationController::_transcribeRecording()
{
    QPointer<DictationController> self(this);
    try {
        const QString text = (co_await _coordinator->stopContinuousLive()).trimmed();
        if (!self)
            co_return;
        _liveTextSubscription.cancel();

        if (text.isEmpty() || non_speech::isNoSpeechMarker(text)) {
            if (_modelMissing()) {
                // The speech model was not there: say so rather than end without a word.
                _failDictation(QStringLiteral("Recording stop failed: "),
                               ErrorReport{TranscriptionException(QStringLiteral("Model file not found")).toString(),
                                           currentStackTrace()});
                co_return;
            }
            _setState(DictationState::idle);
            co_return;
        }

        co_await _postProcessPipeline(text);
    } catch (...) {
        const ErrorReport report = describeError(std::current_exception());
        if (!self)
            co_return;
        _failDictation(QStringLiteral("Recording stop failed: "), report);
    }
}

void DictationController::_failDictation(const QString& logPrefix, const ErrorReport& report)
{
    devlog::writeError(logPrefix, report);
    _setState(DictationState::error);
    _emitError(friendlyErrorMessage(report.text));
}

void DictationController::_setState(DictationState state)
{
    _state = state;
    notifyListeners();
    runDetached(_overlayWindow->onDictationStateChanged(state), QStringLiteral("Overlay window update failed: "));
}

void DictationController::_emitError(const QString& message)
{
    Q_EMIT errorEvent(message);
}

void DictationController::_resetStreamingState()
{
    _partialText.reset();
    _pcmSubscription.cancel();
    _liveTextSubscription.cancel();
    _amplitudeSubscription.cancel();
    _amplitude = 0.0;
    runDetached(_coordinator->cancelContinuousLive(), QStringLiteral("Cancelling the live session failed: "));
    _coordinator->clear();
}

void DictationController::_setAmplitude(double level)
{
    _amplitude = level;
    Q_EMIT amplitudeChanged(level);
}

void DictationController::_onLiveText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        _partialText.reset();
    else
        _partialText = trimmed;
    notifyListeners();
}

void DictationController::_onStreamError(const QString& logPrefix, const QString& errorText)
{
    if (_starting) {
        // The start that is under way ends with this error once the session is open.
        _startStreamError = StreamErrorReport{{errorText, currentStackTrace()}, logPrefix};
        return;
    }
    const ErrorReport report{errorText, currentStackTrace()};
    devlog::writeError(logPrefix, report);
    _pcmSubscription.cancel();
    // The microphone closes with the dictation (after a microphone error it already has).
    runDetached(_segmenter->stop(), QStringLiteral("Stopping the microphone failed: "));
    _setState(DictationState::idle);
    _emitError(friendlyErrorMessage(report.text));
    QTimer::singleShot(0, this, [this, generation = _generation] {
        if (generation == _generation)
            _resetStreamingState();
    });
}

bool DictationController::_modelMissing() const
{
    return _modelMissingLookup && _modelMissingLookup();
}
