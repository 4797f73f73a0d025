/*
 * Runs live dictation and whole-file transcription on a shared SpeechEngine. Starting a session
 * stores its id and starts a timer whose ticks poll the engine and emit text that has changed;
 * stopping or cancelling drops the timer first, then the id.
 */
#pragma once

#include "features/transcription/speech_model.h"
#include "features/transcription/transcription_service.h"

#include <QTimer>

#include <memory>
#include <optional>

class SpeechEngine;

// The transcription service on the local engine: opens one live session, feeds it chunks,
// polls it every 160 ms for the growing transcript, and ends it for the final text.
class WhisperGgmlService : public TranscriptionService {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 160;

    WhisperGgmlService(bool translate, QString language, SpeechModel model, std::shared_ptr<SpeechEngine> engine,
                       QObject* parent = nullptr);
    ~WhisperGgmlService() override;

    QCoro::Task<void> startLiveSession() override;
    QCoro::Task<void> pushPcmChunk(QByteArray chunk) override;
    QCoro::Task<QString> stopLiveSession() override;
    QCoro::Task<void> cancelLiveSession() override;
    QCoro::Task<QString> transcribe(QString audioPath) override;

    const SpeechModel& model() const { return _model; }
    const QString& language() const { return _language; }
    bool translate() const { return _translate; }
    bool isSessionOpen() const { return _sessionModel.has_value() && _sessionId.has_value(); }

private:
    // Static, with the engine passed in, because it also runs when the service is being destroyed
    // or is already gone.
    static void closeDetached(std::shared_ptr<SpeechEngine> engine, int sessionId);
    QCoro::Task<void> _pollLiveSession();
    void _stopTimer();
    void _forgetSession();

    const bool _translate;
    const QString _language;
    const SpeechModel _model;
    const std::shared_ptr<SpeechEngine> _engine;

    std::unique_ptr<QTimer> _pollTimer;
    std::optional<SpeechModel> _sessionModel;
    std::optional<int> _sessionId;
    // The last live text emitted, trimmed. It suppresses repeats and is the result when the final
    // pass fails.
    QString _lastText;
    // A tick that finds this set returns at once, so slow polls do not overlap.
    bool _pollInFlight = false;
};
