/*
 * Holds the state of one dictation between start and stop or cancel. `_live` turns true once the
 * service has opened its session; chunks pushed before that are dropped. Members run as coroutines
 * that may outlive this object, so they check it still exists after waiting.
 */
#pragma once

#include "features/transcription/live_transcription_coordinator.h"

#include <QMetaObject>

#include <functional>
#include <memory>

class TranscriptionService;

// Stands between the dictation controller and the transcription service: waits for the engine
// warm-up before a session opens, drops non-speech markers and republishes interim text.
class LiveTranscriptionCoordinatorImpl : public LiveTranscriptionCoordinator {
    Q_OBJECT
public:
    using BeforeStartHook = std::function<QCoro::Task<void>()>;

    // An empty hook means the session opens without waiting.
    explicit LiveTranscriptionCoordinatorImpl(std::shared_ptr<TranscriptionService> service,
                                              BeforeStartHook beforeStart = {}, QObject* parent = nullptr);
    ~LiveTranscriptionCoordinatorImpl() override;

    QCoro::Task<void> startContinuousLive() override;
    void pushLivePcmChunk(QByteArray chunk) override;
    QCoro::Task<QString> stopContinuousLive() override;
    QCoro::Task<void> cancelContinuousLive() override;
    void clear() override;

    bool isLive() const { return _live; }
    const QString& lastText() const { return _lastText; }

private:
    QCoro::Task<void> _push(QByteArray chunk);
    void _cancelSubscription();

    const std::shared_ptr<TranscriptionService> _service;
    const BeforeStartHook _beforeStart;
    bool _live = false;
    // Reset by each start, so every session may log one push failure.
    bool _pushFailureLogged = false;
    QMetaObject::Connection _subscription;
    QMetaObject::Connection _errorSubscription;
    // Outlives the session: a stop while nothing is live returns it again.
    QString _lastText;
};
