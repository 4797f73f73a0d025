#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Where a finished dictation is recorded: the final (refined) text and what the engine heard.
class TranscriptionHistoryWriter {
public:
    virtual ~TranscriptionHistoryWriter() = default;
    virtual QCoro::Task<void> addCompletedTranscription(QString refinedText, QString speechText) = 0;
};
