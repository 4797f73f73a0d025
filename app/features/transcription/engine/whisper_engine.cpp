/*
 * Runs speech recognition over whisper.cpp, both for live sessions fed piece by piece and for
 * whole WAV files. A live call looks its session up by id under `_mutex` and works on it after the
 * lock is released, so a long pass in one session does not hold up calls for another. An id works
 * from openLiveSession until close; stop yields the text but leaves the session in the map. Models
 * come from one cache, and the thread budget in `_liveTemplate` is shared by sessions and file
 * passes alike.
 */
#include "whisper_engine.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/platform/thread_times.h"
#include "core/platform/usable_cores.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_params.h"

#include <QDir>
#include <QFileInfo>

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Upper bound on the threads of a pass: 4 usable cores give 4 threads, 16 give 6.
constexpr int kRequestedThreads = 6;

void routeEngineLog(ggml_log_level level, const char* text, void*)
{
    // The engine is chatty while loading; only its warnings and errors reach the developer log.
    if (level != GGML_LOG_LEVEL_WARN && level != GGML_LOG_LEVEL_ERROR)
        return;
    // Engine messages can end in a line break, so the text is trimmed and one that was nothing but
    // blanks is dropped.
    const QString line = QString::fromUtf8(text).trimmed();
    if (!line.isEmpty())
        devlog::write(QStringLiteral("[whisper] ") + line);
}

} // namespace

WhisperEngine::WhisperEngine(int maxThreads)
{
    // The log callback belongs to the whole process, not to this object. It takes no user data, so
    // it stays valid after the engine is destroyed.
    whisper_log_set(routeEngineLog, nullptr);
    _liveTemplate.threads =
        std::make_shared<PassThreads>(maxThreads > 0 ? std::min(maxThreads, threadCount()) : threadCount());
}

WhisperEngine::~WhisperEngine() = default;

int WhisperEngine::threadCount()
{
    // The cores this process may use, not the machine's: a confined process that asks for more
    // threads than it has cores slows whisper down.
    return std::clamp(usableCores(), 1, kRequestedThreads);
}

// Loading the model and checking the voice-activity file can take long, so both happen before
// `_mutex` is taken and running sessions keep receiving audio meanwhile.
int WhisperEngine::openLiveSession(const QString& modelPath, const QString& language, bool translate)
{
    auto model = _models.acquire(modelPath);
    // The copy shares the PassThreads object through its pointer, so what one session learns about
    // threads serves the others. The pass budget is copied as it is now: a later setPassBudget
    // leaves this session's options alone.
    LiveRecognitionOptions options = _liveTemplate;
    options.language = language;
    options.translate = translate;
    options.voiceActivityModelPath = _voiceActivityModel.isEmpty()
                                         ? QFileInfo(modelPath).dir().filePath(QLatin1String(voiceActivityFileName))
                                         : _voiceActivityModel;
    if (_fileCheck && QFileInfo::exists(options.voiceActivityModelPath)) {
        if (const auto problem = _fileCheck(options.voiceActivityModelPath)) {
            // exchange returns the old value, so one line is logged per engine even when two
            // sessions open at the same moment.
            if (!_voiceActivityRefusalLogged.exchange(true))
                devlog::write(QStringLiteral("The voice-activity model is left out: ") + *problem);
            options.voiceActivityModelPath.clear();
        }
    }
    auto session = std::make_shared<LiveRecognitionSession>(std::move(model), options);
    std::lock_guard lock(_mutex);
    const int id = _nextId++;
    _sessions.emplace(id, std::move(session));
    return id;
}

// Hands out a shared pointer, not a reference into the map: a close on another thread may erase
// the entry while the caller is still using the session.
std::shared_ptr<LiveRecognitionSession> WhisperEngine::_session(int sessionId) const
{
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(sessionId);
    if (it == _sessions.end())
        throw TranscriptionException(QStringLiteral("No live session %1").arg(sessionId));
    return it->second;
}

void WhisperEngine::push(int sessionId, const QByteArray& pcm)
{
    _session(sessionId)->push(pcm.constData(), size_t(pcm.size()));
}

LivePollResult WhisperEngine::poll(int sessionId) const
{
    return _session(sessionId)->poll();
}

qint64 WhisperEngine::pendingSamples(int sessionId) const
{
    return _session(sessionId)->windowSamples();
}

QString WhisperEngine::stop(int sessionId)
{
    return _session(sessionId)->stop();
}

// An unknown id is ignored here, unlike in the other session calls, so closing twice does nothing
// the second time.
void WhisperEngine::close(int sessionId)
{
    std::shared_ptr<LiveRecognitionSession> session;
    {
        std::lock_guard lock(_mutex);
        const auto it = _sessions.find(sessionId);
        if (it == _sessions.end())
            return;
        session = std::move(it->second);
        _sessions.erase(it);
    }
    // Released outside the lock: ending the worker may wait for a pass to notice. A stop still
    // running holds the session too: its final pass ends now.
    session->abandon();
    session.reset();
}

// The model is acquired outside the try block: a bad model reaches the caller as an exception,
// while unreadable audio is logged and gives no result.
std::optional<QString> WhisperEngine::transcribeFile(const QString& wavPath, const QString& modelPath,
                                                     const QString& language, bool translate)
{
    auto model = _models.acquire(modelPath);

    std::vector<float> samples;
    try {
        samples = readWav16kMono(wavPath);
    } catch (const TranscriptionException& error) {
        devlog::write(error.toString());
        return std::nullopt;
    }

    // The context may be in use by live sessions at the same time, so this pass works in a state
    // of its own. It has to be freed on every way out from here on.
    whisper_state* state = whisper_init_state(model->context());
    if (!state)
        return std::nullopt;
    // The parameters keep just a pointer to the language text, so the bytes need a named variable
    // that lives until the pass is over.
    const QByteArray languageBytes = language.toUtf8();
    PassThreads& budget = *_liveTemplate.threads;
    const int threads = budget.current();
    whisper_full_params params = quietWhisperParams(threads, languageBytes.constData(), translate);
    params.no_timestamps = true;

    // The limit grows out of the audio's length in seconds and the model's size: 480000 samples /
    // 16000 are 30 s.
    PassDeadline deadline(&_abandoned,
                          _liveTemplate.passBudget.limitFor(double(samples.size()) / 16000, model->fileBytes()));
    deadline.attach(params);

    std::optional<QString> text;
    const auto wallStart = std::chrono::steady_clock::now();
    const ThreadTimes timesStart = currentThreadTimes();
    // Zero means success. A pass that failed or was cut short leaves `text` empty and is not
    // recorded in the thread budget, where its time would mislead later choices.
    if (whisper_full_with_state(model->context(), state, params, samples.data(), int(samples.size())) == 0) {
        budget.record(threads, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
                      currentThreadTimes().waiting - timesStart.waiting);
        QString joined;
        const int count = whisper_full_n_segments_from_state(state);
        for (int i = 0; i < count; ++i)
            joined += QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i));
        text = joined.trimmed();
    }
    // Freed before the deadline test, because the throw below would otherwise leak the state.
    whisper_free_state(state);
    if (deadline.expired())
        throw TranscriptionException(QStringLiteral("Transcription ran longer than %1 s and was stopped")
                                         .arg(deadline.limit().count() / 1000.0));
    return text;
}

void WhisperEngine::setFileCheck(const WhisperModelCache::FileCheck& check)
{
    // Kept twice: this copy serves the voice-activity model, the cache's copy the speech model.
    _fileCheck = check;
    _models.setFileCheck(check);
}

void WhisperEngine::abandonWork()
{
    // File passes watch this flag through their PassDeadline; live sessions are told one by one.
    // Nothing sets the flag back, so the engine is not meant for further work afterwards.
    _abandoned = true;
    std::lock_guard lock(_mutex);
    for (const auto& [id, session] : _sessions)
        session->abandon();
}
