#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// Speech to text on the local engine: one live session at a time, and whole files.
class TranscriptionService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens a live session if none is open.
    virtual QCoro::Task<void> startLiveSession() = 0;
    // Feeds one PCM16 chunk (16 kHz mono) to the open session.
    virtual QCoro::Task<void> pushPcmChunk(QByteArray chunk) = 0;
    // Ends the session and yields the final transcript.
    virtual QCoro::Task<QString> stopLiveSession() = 0;
    // Drops the session without a result.
    virtual QCoro::Task<void> cancelLiveSession() = 0;
    // Transcribes a whole WAV file.
    virtual QCoro::Task<QString> transcribe(QString audioPath) = 0;

Q_SIGNALS:
    // Interim and final transcripts of the live session.
    void liveText(const QString& text);
    // A poll failed; the text is the error's text form. The session goes on.
    void liveTextError(const QString& error);
};
