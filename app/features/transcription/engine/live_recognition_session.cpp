#include "live_recognition_session.h"

#include "core/foundation/app_exceptions.h"
#include "features/transcription/engine/live_pass.h"
#include "features/transcription/engine/speech_pauses.h"
#include "features/transcription/engine/voice_activity.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_model_cache.h"

#include <whisper.h>

#include <chrono>

namespace {

constexpr int kSampleRate = 16000;
constexpr int kMinPassSamples = kSampleRate * 3 / 4; // less gives whisper too little to work on
constexpr int kTrailingSilenceSamples = kSampleRate * 3 / 4;
// Multilingual models mishear and mistake the language with a context much shorter than the
// 30 s they were trained on (German heard as invented words, French as another language, where
// the whole file is right); half of it is enough. English-only models keep up with less.
constexpr int kMultilingualMinContextFrames = 750;

// The language is told from the first pass with this much audio.
constexpr int kLanguageDetectionSamples = kSampleRate * 3;

// A commit decoded with the encoder's full context may take this long: the window grows by as
// much meanwhile. Slower, commits follow the audio's length for a few pieces, then try again.
constexpr double kMaxFullContextCommitSeconds = 1.0;
constexpr int kShortContextCommitsBeforeRetry = 3;

} // namespace

LiveRecognitionSession::LiveRecognitionSession(std::shared_ptr<LoadedWhisperModel> model,
                                               LiveRecognitionOptions options)
    : _model(std::move(model)), _options(std::move(options)),
      _voice(std::make_unique<VoiceActivity>(_options.voiceActivityModelPath)), _transcript(_options.limits),
      _language(_options.language.toUtf8()),
      _minContextFrames(whisper_is_multilingual(_model->context()) ? kMultilingualMinContextFrames : 0)
{
    // On a machine known to be busy, commits start with the cheaper context.
    _fullContextCommits = _options.threads->current() == _options.threads->maxThreads();
    _state = whisper_init_state(_model->context());
    if (!_state)
        throw TranscriptionException(QStringLiteral("Failed to load model: the engine could not prepare a session for ")
                                     + _model->path());
    _worker = std::thread([this] { _run(); });
    s_liveCount.fetch_add(1);
}

LiveRecognitionSession::~LiveRecognitionSession()
{
    _stopWorker();
    whisper_free_state(_state);
    s_liveCount.fetch_sub(1);
}

void LiveRecognitionSession::_stopWorker()
{
    {
        std::lock_guard lock(_mutex);
        _stopRequested = true;
    }
    _abort = true;
    _wake.notify_all();
    if (_worker.joinable())
        _worker.join();
    _abort = false;
}

void LiveRecognitionSession::push(const char* bytes, size_t size)
{
    if (size == 0)
        return;
    {
        std::lock_guard lock(_mutex);
        if (_stopped)
            return;
        const size_t before = _window.size();
        size_t offset = 0;
        if (_carry) {
            const char pair[2] = {*_carry, bytes[0]};
            appendPcm16(_window, pair, 1);
            _carry.reset();
            offset = 1;
        }
        const size_t whole = (size - offset) / 2;
        appendPcm16(_window, bytes + offset, whole);
        if ((size - offset) % 2 == 1)
            _carry = bytes[size - 1];
        _newSamples += qint64(_window.size() - before);
    }
    _wake.notify_all();
}

LivePollResult LiveRecognitionSession::poll() const
{
    std::lock_guard lock(_mutex);
    return {_fullText, _error};
}

qint64 LiveRecognitionSession::windowSamples() const
{
    std::lock_guard lock(_mutex);
    return qint64(_window.size());
}

void LiveRecognitionSession::_run()
{
    try {
        _runPasses();
    } catch (...) {
        // An engine thread that throws would end the process: the session ends instead, and
        // polls and the stop report why.
        QString why;
        try {
            throw;
        } catch (const TranscriptionException& error) {
            why = error.message();
        } catch (...) {
            why = QStringLiteral("Live recognition failed: ") + describeError(std::current_exception()).text;
        }
        std::lock_guard lock(_mutex);
        _workerFailure = why;
        _error = why;
    }
}

void LiveRecognitionSession::_runPasses()
{
    const qint64 minNew = qint64(_options.minNewAudioMs) * kSampleRate / 1000;
    Clock::time_point nextPass = Clock::now();

    // Seconds a settle pass takes per second of its audio, from the last ones (none yet: as
    // fast as it can be).
    double settleCost = 0;

    std::unique_lock lock(_mutex);
    while (true) {
        // Committed pieces are decoded again once enough of them wait, between the passes over
        // new audio, when the audio that arrives meanwhile still fits in the window's soft
        // length: on a slow or busy machine fewer and shorter settle passes run, and under a
        // heavy load none (the committed text stays as first decoded), so that the audio left for
        // the stop stays bounded.
        const auto settleBudget = [&] {
            const qint64 room = _options.limits.softWindowSamples - qint64(_window.size());
            if (room <= 0)
                return qint64(0);
            return settleCost > 0 ? std::min(_options.settleMaxSamples, qint64(double(room) / settleCost))
                                  : _options.settleMaxSamples;
        };
        const auto settleDue = [&] {
            return _transcript.provisionalSamples() >= _options.settleMinSamples
                   && settleBudget() >= _options.settleMinSamples;
        };
        _wake.wait(lock, [&] {
            return _stopRequested || (_newSamples >= minNew && _window.size() >= size_t(kMinPassSamples))
                   || settleDue();
        });
        if (_stopRequested)
            return;
        if (_wake.wait_until(lock, nextPass, [&] { return _stopRequested; }))
            return;
        if (_options.beforePass) {
            lock.unlock();
            _options.beforePass();
            lock.lock();
        }
        const std::optional<Clock::time_point> next =
            settleDue() ? _settlePass(lock, settleBudget(), settleCost) : _windowPass(lock);
        if (!next)
            return;
        nextPass = *next;
    }
}

std::optional<LiveRecognitionSession::Clock::time_point>
LiveRecognitionSession::_settlePass(std::unique_lock<std::mutex>& lock, qint64 budget, double& settleCost)
{
    const auto [count, samples] = _transcript.provisionalSpan(budget);
    const std::vector<float> audio(_provisional.begin(), _provisional.begin() + qsizetype(samples));
    const QString prompt = _transcript.settledPrompt();
    const auto passStart = Clock::now();
    lock.unlock();
    const auto settled = _voice->hasSpeech(audio.data(), audio.size())
                             ? _recognise(audio.data(), audio.size(), Pass::settle, prompt)
                             : std::optional(QList<LiveTranscript::Segment>());
    lock.lock();
    if (_abort)
        return std::nullopt;
    const auto now = Clock::now();
    if (settled && !settled->isEmpty()) {
        const double cost = std::chrono::duration<double>(now - passStart).count() / (double(samples) / kSampleRate);
        settleCost = settleCost > 0 ? (settleCost + cost) / 2 : cost;
    }
    // A failed pass keeps the provisional text as it is.
    _transcript.settle(count, settled ? LiveTranscript::speechOnly(*settled) : _transcript.provisionalText(count));
    _provisional.erase(_provisional.begin(), _provisional.begin() + qsizetype(samples));
    if (settled)
        _fullText = _transcript.fullText();
    return std::max(passStart + std::chrono::milliseconds(_options.minPassIntervalMs), now + (now - passStart) / 2);
}

std::optional<LiveRecognitionSession::Clock::time_point>
LiveRecognitionSession::_windowPass(std::unique_lock<std::mutex>& lock)
{
    const std::vector<float> window = _window;
    const QString prompt = _transcript.prompt();
    _newSamples = 0;
    const auto passStart = Clock::now();
    lock.unlock();
    const WindowDecode decoded = _decodeWindow(window, prompt);
    lock.lock();
    if (_abort)
        return std::nullopt;
    if (decoded.committed) {
        _transcript.commit(*decoded.committed, qint64(decoded.dropped));
        _provisional.insert(_provisional.end(), _window.begin(), _window.begin() + qsizetype(decoded.dropped));
        _window.erase(_window.begin(), _window.begin() + qsizetype(decoded.dropped));
    }
    if (decoded.tentative) {
        _transcript.setTentative(*decoded.tentative);
        _error.clear();
    } else {
        _error = QStringLiteral("Live recognition failed");
    }
    _fullText = _transcript.fullText();
    // Idle at least as long as the interim pass took.
    const auto now = Clock::now();
    return std::max(passStart + std::chrono::milliseconds(_options.minPassIntervalMs),
                    now + (now - decoded.interimStart));
}

LiveRecognitionSession::WindowDecode LiveRecognitionSession::_decodeWindow(const std::vector<float>& window,
                                                                           const QString& prompt)
{
    // Past its soft length the window's older part, up to a pause, is committed: from one
    // pass over the whole window, split at a segment end that a pause confirms, so the
    // committed words were decoded with what followed them; otherwise the part up to a
    // pause is decoded on its own.
    const std::vector<float> levels = frameLevels(window);
    const std::vector<SpeechPause> pauses = findSpeechPauses(levels);
    WindowDecode decoded;
    decoded.interimStart = Clock::now();
    if (!_voice->hasSpeech(window.data(), window.size())) {
        // Nothing to decode; a long window of it leaves, all but the guard.
        decoded.tentative = QString();
        if (qint64(window.size()) > _options.limits.softWindowSamples) {
            decoded.committed = QString();
            decoded.dropped = size_t(qint64(window.size()) - _options.limits.guardSamples);
        }
        return decoded;
    }
    if (const std::optional<qint64> cut = _transcript.chooseCut(qint64(window.size()), pauses, levels)) {
        const auto commitStart = Clock::now();
        const bool fullContext = _fullContextCommits;
        const auto whole = _recognise(window.data(), window.size(), Pass::commit, prompt);
        auto split = whole ? _transcript.splitAtPause(*whole, qint64(window.size()), pauses) : std::nullopt;
        if (whole && !split)
            split = _transcript.splitAtSegmentEnd(*whole, qint64(window.size()), levels);
        if (split) {
            decoded.committed = LiveTranscript::speechOnly(whole->mid(0, split->first));
            decoded.tentative = LiveTranscript::speechOnly(whole->mid(split->first));
            decoded.dropped = size_t(split->second);
        } else if (!_abort) {
            const auto piece = _recognise(window.data(), size_t(*cut), Pass::commit, prompt);
            if (piece) {
                decoded.committed = LiveTranscript::speechOnly(*piece);
                decoded.dropped = size_t(*cut);
            }
        }
        _paceCommits(fullContext, std::chrono::duration<double>(Clock::now() - commitStart).count());
    }
    if (!decoded.tentative && !_abort) {
        decoded.interimStart = Clock::now();
        const auto rest = _recognise(window.data() + decoded.dropped, window.size() - decoded.dropped, Pass::interim);
        if (rest)
            decoded.tentative = LiveTranscript::speechOnly(*rest);
    }
    return decoded;
}

void LiveRecognitionSession::_paceCommits(bool fullContext, double seconds)
{
    if (fullContext) {
        if (seconds > kMaxFullContextCommitSeconds) {
            _fullContextCommits = false;
            _shortContextCommitsLeft = kShortContextCommitsBeforeRetry;
        }
    } else if (--_shortContextCommitsLeft <= 0) {
        _fullContextCommits = true;
    }
}

std::optional<QList<LiveTranscript::Segment>> LiveRecognitionSession::_recognise(const float* samples, size_t count,
                                                                                 Pass pass, const QString& prompt)
{
    if (count < size_t(kSampleRate / 10))
        return QList<LiveTranscript::Segment>();
    const size_t audioCount = count;
    // Whisper tends to drop the last words of audio that stops right after them: pieces whose
    // text stays get a moment of silence after them (a settled piece ends at a pause already).
    std::vector<float> padded;
    if (pass == Pass::commit || pass == Pass::final) {
        padded.assign(samples, samples + count);
        padded.resize(count + size_t(kTrailingSilenceSamples), 0.0f);
        samples = padded.data();
        count = padded.size();
    }

    // With "auto", the language is detected once from the first pass with enough audio, with
    // the encoder's full context as a whole-file transcription detects it, and holds for the rest
    // of the session: passes over a few seconds would each guess on their own, and a short
    // context guesses badly.
    const QByteArray language = _language;
    const bool detecting = language == "auto" && audioCount >= size_t(kLanguageDetectionSamples);
    // The committed text steers passes whose text stays; interim passes over a short window
    // tend to repeat a prompt instead of listening.
    const QByteArray promptBytes = pass == Pass::interim ? QByteArray() : prompt.toUtf8();

    const int threads = _options.threads->current();
    // Settled text is decoded with the encoder's full context, as a whole-file transcription
    // is, and so are commits while the machine keeps up (a shorter context makes short windows
    // mishear and repeat words); other passes keep up with the speech, with a context that
    // follows the audio's length (a full one costs as much for 4 s of audio as for 30 s).
    const int audioContext = detecting || pass == Pass::settle || (pass == Pass::commit && _fullContextCommits)
                                 ? 0
                                 : live_pass::audioContextFor(count, _minContextFrames);
    whisper_full_params params = live_pass::params(threads, language, _options.translate, promptBytes, audioContext,
                                                   pass == Pass::interim, count);
    const bool final = pass == Pass::final;
    // The worker's passes end when the stop asks; the stop's own pass only when the session is
    // closed. Every pass ends past its deadline.
    PassDeadline deadline(final ? &_closing : &_abort,
                          _options.passBudget.limitFor(double(audioCount) / kSampleRate, _model->fileBytes()));
    deadline.attach(params);

    live_pass::Timing timing;
    const int status = whisper_full_with_state(_model->context(), _state, params, samples, int(count));
    timing.end();
    if (status == 0)
        _options.threads->record(threads, timing.wall, timing.waiting);
    static constexpr const char* kPassNames[] = {"interim", "commit", "settle", "final"};
    timing.log(kPassNames[int(pass)], double(audioCount) / kSampleRate, threads, status != 0);
    if (deadline.expired())
        throw TranscriptionException(
            QStringLiteral("Recognition ran longer than %1 s and was stopped").arg(deadline.limit().count() / 1000.0));
    if (status != 0)
        return std::nullopt;
    if (detecting) {
        const int detected = whisper_full_lang_id_from_state(_state);
        if (detected >= 0 && whisper_lang_str(detected))
            _language = QByteArray(whisper_lang_str(detected));
    }
    return live_pass::readSegments(_state, qint64(audioCount));
}

QString LiveRecognitionSession::stop()
{
    const auto stopStart = std::chrono::steady_clock::now();
    _stopWorker();
    qCDebug(lcLivePasses, "worker stopped in %.0f ms",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopStart).count());

    std::vector<float> window;
    QString prompt;
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
        if (!_workerFailure.isEmpty())
            throw TranscriptionException(_workerFailure);
        window = _window;
        prompt = _transcript.prompt();
    }
    const auto segments = _voice->hasSpeech(window.data(), window.size())
                              ? _recognise(window.data(), window.size(), Pass::final, prompt)
                              : std::optional(QList<LiveTranscript::Segment>());
    std::lock_guard lock(_mutex);
    if (!segments) {
        _error = QStringLiteral("Final recognition failed");
        throw TranscriptionException(_error);
    }
    _transcript.commit(LiveTranscript::speechOnly(*segments));
    _transcript.setTentative(QString());
    _window.clear();
    _fullText = _transcript.fullText();
    return _fullText;
}
