#include "live_recognition_session.h"

#include "core/foundation/app_exceptions.h"
#include "core/platform/thread_times.h"
#include "features/transcription/engine/speech_pauses.h"
#include "features/transcription/engine/voice_activity.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_model_cache.h"
#include "features/transcription/engine/whisper_params.h"

#include <whisper.h>

#include <QLoggingCategory>

#include <chrono>

// "ondrelis.live.passes" (off unless enabled, for example with
// QT_LOGGING_RULES=ondrelis.live.passes.debug=true) logs each pass's kind, audio, threads, time
// and the shares of it that its thread ran and waited for a core; never any text.
Q_LOGGING_CATEGORY(lcLivePasses, "ondrelis.live.passes", QtWarningMsg)

namespace {

constexpr int kSampleRate = 16000;
constexpr int kMinPassSamples = kSampleRate * 3 / 4; // less gives whisper too little to work on
constexpr int kFullContextSamples = kSampleRate * 28; // beyond this, decode with the full context
constexpr int kContextMargin = 64; // encoder frames beyond the audio's length
constexpr int kTrailingSilenceSamples = kSampleRate * 3 / 4;
constexpr int kMaxTokensBase = 8;
constexpr int kMaxTokensPerSecond = 6;
// Decodes whose text stays get room for fast speech; the bound only stops a decode that has run
// into a repetition loop (on a clip cut off mid-word, say), which could otherwise hold a stop for
// tens of seconds while every fallback temperature loops to the end of its context.
constexpr int kKeptMaxTokensBase = 24;
constexpr int kKeptMaxTokensPerSecond = 12;

int audioContextFor(size_t samples, int minFrames)
{
    // The encoder's context follows the window's length (50 frames a second) instead of always
    // covering 30 seconds: passes over short windows cost a fraction of a full one.
    if (samples >= size_t(kFullContextSamples))
        return 0;
    const int frames = std::max(int((samples + 319) / 320) + kContextMargin, minFrames);
    return frames >= 1500 ? 0 : frames;
}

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
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(_options.minPassIntervalMs);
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

        if (settleDue()) {
            const auto [count, samples] = _transcript.provisionalSpan(settleBudget());
            const std::vector<float> audio(_provisional.begin(), _provisional.begin() + qsizetype(samples));
            const QString prompt = _transcript.settledPrompt();
            const auto passStart = Clock::now();
            lock.unlock();
            const auto settled = _voice->hasSpeech(audio.data(), audio.size())
                                     ? _recognise(audio.data(), audio.size(), Pass::settle, prompt)
                                     : std::optional(QList<LiveTranscript::Segment>());
            lock.lock();
            if (_abort)
                return;
            const auto now = Clock::now();
            if (settled && !settled->isEmpty()) {
                const double cost =
                    std::chrono::duration<double>(now - passStart).count() / (double(samples) / kSampleRate);
                settleCost = settleCost > 0 ? (settleCost + cost) / 2 : cost;
            }
            if (settled) {
                _transcript.settle(count, LiveTranscript::speechOnly(*settled));
                _provisional.erase(_provisional.begin(), _provisional.begin() + qsizetype(samples));
                _fullText = _transcript.fullText();
            } else {
                // Kept as it is: the provisional text stays.
                _transcript.settle(count, _transcript.provisionalText(count));
                _provisional.erase(_provisional.begin(), _provisional.begin() + qsizetype(samples));
            }
            nextPass = std::max(passStart + interval, now + (now - passStart) / 2);
            continue;
        }

        std::vector<float> window = _window;
        const QString prompt = _transcript.prompt();
        _newSamples = 0;
        const auto passStart = Clock::now();
        lock.unlock();

        // Past its soft length the window's older part, up to a pause, is committed: from one
        // pass over the whole window, split at a segment end that a pause confirms, so the
        // committed words were decoded with what followed them; otherwise the part up to a
        // pause is decoded on its own.
        const std::vector<float> levels = frameLevels(window);
        const std::vector<SpeechPause> pauses = findSpeechPauses(levels);
        std::optional<QString> committed;
        std::optional<QString> tentative;
        size_t dropped = 0;
        auto interimStart = Clock::now();
        if (!_voice->hasSpeech(window.data(), window.size())) {
            // Nothing to decode; a long window of it leaves, all but the guard.
            tentative = QString();
            const qint64 keep = _options.limits.guardSamples;
            if (qint64(window.size()) > _options.limits.softWindowSamples) {
                committed = QString();
                dropped = size_t(qint64(window.size()) - keep);
            }
        } else if (const std::optional<qint64> cut = _transcript.chooseCut(qint64(window.size()), pauses, levels)) {
            const auto commitStart = Clock::now();
            const bool fullContext = _fullContextCommits;
            const auto whole = _recognise(window.data(), window.size(), Pass::commit, prompt);
            auto split = whole ? _transcript.splitAtPause(*whole, qint64(window.size()), pauses) : std::nullopt;
            if (whole && !split)
                split = _transcript.splitAtSegmentEnd(*whole, qint64(window.size()), levels);
            if (split) {
                committed = LiveTranscript::speechOnly(whole->mid(0, split->first));
                tentative = LiveTranscript::speechOnly(whole->mid(split->first));
                dropped = size_t(split->second);
            } else if (!_abort) {
                const auto piece = _recognise(window.data(), size_t(*cut), Pass::commit, prompt);
                if (piece) {
                    committed = LiveTranscript::speechOnly(*piece);
                    dropped = size_t(*cut);
                }
            }
            _paceCommits(fullContext, std::chrono::duration<double>(Clock::now() - commitStart).count());
        }
        if (!tentative && !_abort) {
            interimStart = Clock::now();
            const auto rest = _recognise(window.data() + dropped, window.size() - dropped, Pass::interim);
            if (rest)
                tentative = LiveTranscript::speechOnly(*rest);
        }

        lock.lock();
        if (_abort)
            return;
        if (committed) {
            _transcript.commit(*committed, qint64(dropped));
            _provisional.insert(_provisional.end(), _window.begin(), _window.begin() + qsizetype(dropped));
            _window.erase(_window.begin(), _window.begin() + qsizetype(dropped));
        }
        if (tentative) {
            _transcript.setTentative(*tentative);
            _error.clear();
        } else {
            _error = QStringLiteral("Live recognition failed");
        }
        _fullText = _transcript.fullText();
        // Idle at least as long as the interim pass took.
        const auto now = Clock::now();
        nextPass = std::max(passStart + interval, now + (now - interimStart));
    }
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
    whisper_full_params params = quietWhisperParams(threads, language.constData(), _options.translate);
    params.detect_language = false;
    params.no_context = true;
    params.initial_prompt = promptBytes.isEmpty() ? nullptr : promptBytes.constData();
    params.no_timestamps = false; // timestamp tokens keep the decoder from running into loops
    params.single_segment = false;
    params.suppress_blank = true;
    // Settled text is decoded with the encoder's full context, as a whole-file transcription
    // is, and so are commits while the machine keeps up (a shorter context makes short windows
    // mishear and repeat words); other passes keep up with the speech, with a context that
    // follows the audio's length (a full one costs as much for 4 s of audio as for 30 s).
    params.audio_ctx = detecting || pass == Pass::settle || (pass == Pass::commit && _fullContextCommits)
                           ? 0
                           : audioContextFor(count, _minContextFrames);
    // Passes whose text stays may retry at higher temperatures when a decode goes wrong (a
    // repetition loop, say), as a whole-file transcription does. Interim passes keep to one
    // decode, and a loop there is cut short: speech has no more than a few tokens a second.
    const bool final = pass == Pass::final;
    if (pass == Pass::interim) {
        params.temperature_inc = 0.0f;
        params.max_tokens = kMaxTokensBase + int(count * kMaxTokensPerSecond / kSampleRate);
    } else {
        params.max_tokens = kKeptMaxTokensBase + int(count * kKeptMaxTokensPerSecond / kSampleRate);
    }
    // The worker's passes end when the stop asks; the stop's own pass only when the session is
    // closed. Every pass ends past its deadline.
    PassDeadline deadline(final ? &_closing : &_abort,
                          _options.passBudget.limitFor(double(audioCount) / kSampleRate, _model->fileBytes()));
    deadline.attach(params);

    const auto wallStart = std::chrono::steady_clock::now();
    const ThreadTimes timesStart = currentThreadTimes();
    const int status = whisper_full_with_state(_model->context(), _state, params, samples, int(count));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const ThreadTimes timesEnd = currentThreadTimes();
    const double waiting = timesEnd.waiting - timesStart.waiting;
    if (status == 0)
        _options.threads->record(threads, wall, waiting);
    static constexpr const char* kPassNames[] = {"interim", "commit", "settle", "final"};
    qCDebug(lcLivePasses, "%s %.2f s audio, %d threads: %.0f ms, running %.2f, waiting %.2f%s", kPassNames[int(pass)],
            double(audioCount) / kSampleRate, threads, wall * 1000,
            wall > 0 ? (timesEnd.running - timesStart.running) / wall : 0.0, wall > 0 ? waiting / wall : 0.0,
            status == 0 ? "" : " (stopped)");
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
    QList<LiveTranscript::Segment> segments;
    const int n = whisper_full_n_segments_from_state(_state);
    for (int i = 0; i < n; ++i) {
        const qint64 end = whisper_full_get_segment_t1_from_state(_state, i) * (kSampleRate / 100);
        segments.append({QString::fromUtf8(whisper_full_get_segment_text_from_state(_state, i)),
                         std::min<qint64>(end, qint64(audioCount))});
    }
    return segments;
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
