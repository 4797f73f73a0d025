#include "whisper_speech_engine.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

WhisperSpeechEngine::WhisperSpeechEngine()
{
    // Enough workers that pushes and polls never queue behind a stop or a file transcription.
    _pool.setMaxThreadCount(4);
}

WhisperSpeechEngine::~WhisperSpeechEngine()
{
    // The app is closing: a pass under way ends at its next step instead of holding the exit.
    _engine.abandonWork();
    waitForWork();
}

void WhisperSpeechEngine::waitForWork()
{
    _pool.waitForDone();
}

namespace {

// What a worker produced: its value, or the exception it ended with (QFuture would carry only
// QException kinds, so the exception travels here instead).
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
};

} // namespace

// The work runs on the pool; the future carries its value or its exception. This is a plain
// function on purpose: GCC 12 destroys a temporary that holds resources (a closure capturing
// strings, say) twice when it is part of a co_await expression, so callers create the future
// first and then await it by name.
namespace {

template <typename Work>
auto startOnPool(QThreadPool& pool, Work work) -> QFuture<Outcome<decltype(work())>>
{
    using T = decltype(work());
    return QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
        Outcome<T> result;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

template <typename T>
T take(Outcome<T> outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace

QCoro::Task<int> WhisperSpeechEngine::openLiveSession(QString modelPath, QString language, bool translate)
{
    auto future = startOnPool(_pool, [this, modelPath, language, translate] {
        return _engine.openLiveSession(modelPath, language, translate);
    });
    co_return take(co_await future);
}

// Pushing only appends under a short lock and polling only reads the latest transcript, so
// both run at once on the caller's thread. Pushes keep the order the audio arrived in, which a
// worker pool would not guarantee.
QCoro::Task<void> WhisperSpeechEngine::push(int sessionId, QByteArray pcm)
{
    _engine.push(sessionId, pcm);
    co_return;
}

QCoro::Task<LivePollResult> WhisperSpeechEngine::poll(int sessionId)
{
    co_return _engine.poll(sessionId);
}

QCoro::Task<QString> WhisperSpeechEngine::stop(int sessionId)
{
    auto future = startOnPool(_pool, [this, sessionId] { return _engine.stop(sessionId); });
    co_return take(co_await future);
}

QCoro::Task<void> WhisperSpeechEngine::close(int sessionId)
{
    auto future = startOnPool(_pool, [this, sessionId] { _engine.close(sessionId); });
    take(co_await future);
}

QCoro::Task<std::optional<QString>> WhisperSpeechEngine::transcribeFile(QString wavPath, QString modelPath,
                                                                        QString language, bool translate)
{
    auto future = startOnPool(_pool, [this, wavPath, modelPath, language, translate] {
        return _engine.transcribeFile(wavPath, modelPath, language, translate);
    });
    co_return take(co_await future);
}
