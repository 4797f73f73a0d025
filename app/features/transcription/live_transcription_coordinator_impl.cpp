#include "live_transcription_coordinator_impl.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/non_speech_detection.h"
#include "features/transcription/transcription_service.h"

#include <QPointer>

LiveTranscriptionCoordinatorImpl::LiveTranscriptionCoordinatorImpl(std::shared_ptr<TranscriptionService> service,
                                                                   BeforeStartHook beforeStart, QObject* parent)
    : LiveTranscriptionCoordinator(parent), _service(std::move(service)), _beforeStart(std::move(beforeStart))
{
}

LiveTranscriptionCoordinatorImpl::~LiveTranscriptionCoordinatorImpl()
{
    _cancelSubscription();
}

QCoro::Task<void> LiveTranscriptionCoordinatorImpl::startContinuousLive()
{
    if (_live)
        co_return;
    QPointer<LiveTranscriptionCoordinatorImpl> self(this);
    if (_beforeStart) {
        co_await _beforeStart();
        if (!self)
            co_return;
    }
    co_await _service->startLiveSession();
    if (!self)
        co_return;
    _pushFailureLogged = false;
    _lastText.clear();

    _cancelSubscription();
    _subscription = connect(_service.get(), &TranscriptionService::liveText, this, [this](const QString& text) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || non_speech::matchesMarkerRules(trimmed))
            return;
        _lastText = trimmed;
        Q_EMIT liveText(trimmed);
    });
    // Poll failures are not the dictation's to handle: they reach the developer log and the
    // session goes on.
    _errorSubscription = connect(_service.get(), &TranscriptionService::liveTextError, this, [](const QString& error) {
        devlog::write(QStringLiteral("Unhandled error: ") + error);
    });
    _live = true;
}

void LiveTranscriptionCoordinatorImpl::pushLivePcmChunk(QByteArray chunk)
{
    if (!_live)
        return;
    runDetached(_push(std::move(chunk)));
}

QCoro::Task<void> LiveTranscriptionCoordinatorImpl::_push(QByteArray chunk)
{
    QPointer<LiveTranscriptionCoordinatorImpl> self(this);
    try {
        co_await _service->pushPcmChunk(std::move(chunk));
    } catch (...) {
        // An engine that refuses one chunk refuses the next ones too: one line per session.
        const QString error = describeError(std::current_exception()).text;
        if (self && !std::exchange(_pushFailureLogged, true))
            devlog::write(QStringLiteral("The engine did not take the microphone's audio (later failures of this "
                                         "session are not logged): ")
                          + error);
    }
}

QCoro::Task<QString> LiveTranscriptionCoordinatorImpl::stopContinuousLive()
{
    if (!_live)
        co_return QString(_lastText); // a copy: QCoro moves from a returned lvalue
    QPointer<LiveTranscriptionCoordinatorImpl> self(this);
    const QString text = (co_await _service->stopLiveSession()).trimmed();
    if (!self)
        co_return text;
    if (non_speech::matchesMarkerRules(text)) {
        _lastText.clear();
    } else if (!text.isEmpty()) {
        _lastText = text;
        Q_EMIT liveText(text);
    }
    _cancelSubscription();
    _live = false;
    co_return QString(_lastText); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<void> LiveTranscriptionCoordinatorImpl::cancelContinuousLive()
{
    if (!_live)
        co_return;
    // Over at once, not when the engine has closed the session: a dictation that starts
    // meanwhile opens a session of its own, and nothing of this cancel reaches it.
    _cancelSubscription();
    _live = false;
    const std::shared_ptr<TranscriptionService> service = _service;
    co_await service->cancelLiveSession();
}

void LiveTranscriptionCoordinatorImpl::clear()
{
    _lastText.clear();
}

void LiveTranscriptionCoordinatorImpl::_cancelSubscription()
{
    disconnect(_subscription);
    disconnect(_errorSubscription);
}
