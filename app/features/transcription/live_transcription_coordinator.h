#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// One live engine session at a time: audio goes in, interim transcripts come out.
class LiveTranscriptionCoordinator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Resolves once a live session is open (it may first wait for the engine warm-up).
    virtual QCoro::Task<void> startContinuousLive() = 0;
    // Forwards one PCM chunk to the open session without waiting for it to be taken.
    virtual void pushLivePcmChunk(QByteArray chunk) = 0;
    // Ends the session and yields the final transcript ("" for a non-speech marker).
    virtual QCoro::Task<QString> stopContinuousLive() = 0;
    // Drops the session without a result.
    virtual QCoro::Task<void> cancelContinuousLive() = 0;
    // Forgets the last text.
    virtual void clear() = 0;

Q_SIGNALS:
    // Trimmed, non-empty, non-marker interim transcripts.
    void liveText(const QString& text);
    // The live text stream ended with an error; the text is the error's text form.
    void liveTextError(const QString& error);
};
