#include "whisper_ggml_service.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/speech_engine.h"
#include "features/transcription/whisper_ggml_model_helper.h"

#include <QPointer>

WhisperGgmlService::WhisperGgmlService(bool translate, QString language, SpeechModel model,
                                       std::shared_ptr<SpeechEngine> engine, QObject* parent)
    : TranscriptionService(parent), _translate(translate), _language(std::move(language)), _model(std::move(model)),
      _engine(std::move(engine))
{
}

WhisperGgmlService::~WhisperGgmlService()
{
    // A session still open when the service goes (a settings change mid-dictation) is closed,
    // so that its worker and whisper state do not outlive everyone who could use them.
    if (_sessionId)
        closeDetached(_engine, *_sessionId);
}

void WhisperGgmlService::closeDetached(std::shared_ptr<SpeechEngine> engine, int sessionId)
{
    runDetached([](std::shared_ptr<SpeechEngine> owner,
                   int id) -> QCoro::Task<void> { co_await owner->close(id); }(std::move(engine), sessionId),
                QStringLiteral("Closing a live session failed: "));
}

QCoro::Task<void> WhisperGgmlService::startLiveSession()
{
    if (_sessionId)
        co_return;
    QPointer<WhisperGgmlService> self(this);
    const std::shared_ptr<SpeechEngine> engine = _engine;

    const QString modelPath = co_await WhisperGgmlModelHelper::modelPath(_model);
    const int sessionId = co_await engine->openLiveSession(modelPath, _language, _translate);
    if (!self || _sessionId) {
        // Nobody is left to use this session (the service is gone, or a start that ran beside
        // this one opened the session first): close it again.
        closeDetached(engine, sessionId);
        co_return;
    }

    _sessionModel = _model;
    _sessionId = sessionId;
    _lastText.clear();
    _pollInFlight = false;

    _pollTimer = std::make_unique<QTimer>();
    _pollTimer->setInterval(kPollIntervalMs);
    connect(_pollTimer.get(), &QTimer::timeout, this, [this] { runDetached(_pollLiveSession()); });
    _pollTimer->start();
}

QCoro::Task<void> WhisperGgmlService::_pollLiveSession()
{
    if (!isSessionOpen() || _pollInFlight)
        co_return;
    QPointer<WhisperGgmlService> self(this);
    _pollInFlight = true;

    std::optional<ErrorReport> failure;
    try {
        const LivePollResult result = co_await _engine->poll(*_sessionId);
        if (!self)
            co_return;
        if (!result.error.isEmpty())
            throw TranscriptionException(result.error);
        const QString text = result.fullText.trimmed();
        if (!text.isEmpty() && text != _lastText) {
            _lastText = text;
            Q_EMIT liveText(text);
        }
    } catch (const TranscriptionException& error) {
        failure = ErrorReport{error.toString(), error.stackTrace()};
    } catch (...) {
        const ErrorReport report = describeError(std::current_exception());
        failure = ErrorReport{TranscriptionException(QStringLiteral("Live poll failed: ") + report.text).toString(),
                              report.stackTrace};
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT liveTextError(failure->text);
    _pollInFlight = false;
}

QCoro::Task<void> WhisperGgmlService::pushPcmChunk(QByteArray chunk)
{
    if (!isSessionOpen() || chunk.isEmpty())
        co_return;
    try {
        co_await _engine->push(*_sessionId, chunk);
    } catch (...) {
        throw TranscriptionException(QStringLiteral("Failed to push live PCM chunk: ")
                                     + describeError(std::current_exception()).text);
    }
}

QCoro::Task<QString> WhisperGgmlService::stopLiveSession()
{
    _stopTimer();
    if (!isSessionOpen())
        co_return QString(_lastText); // a copy: QCoro moves from a returned lvalue
    QPointer<WhisperGgmlService> self(this);
    const int sessionId = *_sessionId;

    const std::shared_ptr<SpeechEngine> engine = _engine;
    std::optional<QString> failure;
    bool closed = false;
    try {
        const QString finalText = (co_await engine->stop(sessionId)).trimmed();
        if (!self)
            co_return finalText; // the service closed the session as it went
        if (!finalText.isEmpty() && finalText != _lastText) {
            _lastText = finalText;
            Q_EMIT liveText(finalText);
        }
        closed = true;
        co_await engine->close(sessionId);
        if (!self)
            co_return finalText;
    } catch (...) {
        failure = describeError(std::current_exception()).text;
    }
    if (!self)
        throw TranscriptionException(QStringLiteral("Failed to stop live session: ") + failure.value_or(QString()));
    _forgetSession();
    // A session whose final pass failed is closed all the same: the engine would hold it (and
    // its audio) for the life of the process.
    if (!closed)
        closeDetached(engine, sessionId);
    if (failure) {
        // The words shown while speaking are kept when the final pass cannot improve on them.
        if (!_lastText.isEmpty()) {
            devlog::write(QStringLiteral("The final pass failed, keeping the live text: ") + *failure);
            co_return QString(_lastText);
        }
        throw TranscriptionException(QStringLiteral("Failed to stop live session: ") + *failure);
    }
    co_return QString(_lastText); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<void> WhisperGgmlService::cancelLiveSession()
{
    _stopTimer();
    const bool wasOpen = isSessionOpen();
    const std::optional<int> sessionId = _sessionId;
    _forgetSession();
    if (!wasOpen)
        co_return;
    try {
        co_await _engine->close(*sessionId);
    } catch (...) {
        // A session that cannot be closed is gone from our side all the same.
    }
}

QCoro::Task<QString> WhisperGgmlService::transcribe(QString audioPath)
{
    try {
        const QString modelPath = co_await WhisperGgmlModelHelper::modelPath(_model);
        const std::optional<QString> result =
            co_await _engine->transcribeFile(audioPath, modelPath, _language, _translate);
        if (!result)
            throw TranscriptionException(QStringLiteral("Transcription returned no result"));
        const QString text = result->trimmed();
        // What was said never goes to the developer log: its length does.
        devlog::write(QStringLiteral("WhisperGgmlService transcription: %1 characters").arg(text.size()));
        co_return text;
    } catch (const TranscriptionException&) {
        throw;
    } catch (...) {
        throw TranscriptionException(QStringLiteral("Local transcription failed: ")
                                     + describeError(std::current_exception()).text);
    }
}

void WhisperGgmlService::_stopTimer()
{
    _pollTimer.reset();
}

void WhisperGgmlService::_forgetSession()
{
    _sessionModel.reset();
    _sessionId.reset();
}
