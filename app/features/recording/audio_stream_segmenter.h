#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The microphone as streams: PCM16 chunks (16 kHz mono, little-endian, no header) and levels
// from 0.0 to 1.0. A value sent while nobody listens is lost.
class AudioStreamSegmenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the microphone. Fails with a StateError when already active.
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;

Q_SIGNALS:
    void pcmChunk(const QByteArray& chunk);
    // The PCM stream ended with an error; the text is the error's text form.
    void pcmStreamError(const QString& error);
    void amplitude(double level);
};
