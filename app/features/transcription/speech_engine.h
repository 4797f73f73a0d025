#pragma once

#include "features/transcription/engine/live_recognition_session.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the transcription service asks of the speech engine. Each operation is one request that
// runs on a background worker; the caller awaits it on the event loop. Failures are
// TranscriptionExceptions whose text says "Model file not found" or "Failed to load model"
// where that is the cause.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    virtual QCoro::Task<int> openLiveSession(QString modelPath, QString language, bool translate) = 0;
    virtual QCoro::Task<void> push(int sessionId, QByteArray pcm) = 0;
    virtual QCoro::Task<LivePollResult> poll(int sessionId) = 0;
    virtual QCoro::Task<QString> stop(int sessionId) = 0;
    virtual QCoro::Task<void> close(int sessionId) = 0;
    virtual QCoro::Task<std::optional<QString>> transcribeFile(QString wavPath, QString modelPath, QString language,
                                                               bool translate) = 0;
};
