#pragma once

#include "features/transcription/engine/whisper_engine.h"
#include "features/transcription/speech_engine.h"

#include <QThreadPool>

// The speech engine on whisper.cpp: each request runs on the engine's own worker pool.
class WhisperSpeechEngine : public SpeechEngine {
public:
    WhisperSpeechEngine();
    ~WhisperSpeechEngine() override;

    QCoro::Task<int> openLiveSession(QString modelPath, QString language, bool translate) override;
    QCoro::Task<void> push(int sessionId, QByteArray pcm) override;
    QCoro::Task<LivePollResult> poll(int sessionId) override;
    QCoro::Task<QString> stop(int sessionId) override;
    QCoro::Task<void> close(int sessionId) override;
    QCoro::Task<std::optional<QString>> transcribeFile(QString wavPath, QString modelPath, QString language,
                                                       bool translate) override;

    WhisperEngine& engine() { return _engine; }
    // Returns once every request under way has ended (a warm-up, a file, a live pass). The app
    // waits here when it quits: work left running would meet whisper.cpp's libraries already
    // torn down as the process ends.
    void waitForWork();

private:
    WhisperEngine _engine;
    QThreadPool _pool;
};
