#include "live_recognition_session.h"

#include "core/foundation/app_exceptions.h"
#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_model_cache.h"

#include <whisper.h>

#include <chrono>

namespace {

constexpr int kSampleRate = 16000;
constexpr int kMinPassSamples = kSampleRate * 3 / 10;  // whisper needs a little audio to work on
constexpr int kFullContextSamples = kSampleRate * 28;   // beyond this, decode with the full context
constexpr int kContextMargin = 64;                      // encoder frames beyond the audio's length

int audioContextFor(size_t samples)
{
    // The encoder's context follows the window's length (50 frames a second) instead of always
    // covering 30 seconds: passes over short windows cost a fraction of a full one.
    if (samples >= size_t(kFullContextSamples))
        return 0;
    const int frames = int((samples + 319) / 320) + kContextMargin;
    return frames >= 1500 ? 0 : frames;
}

bool abortRequested(void* userData)
{
    return static_cast<std::atomic<bool>*>(userData)->load(std::memory_order_relaxed);
}

} // namespace

LiveRecognitionSession::LiveRecognitionSession(std::shared_ptr<LoadedWhisperModel> model,
                                               LiveRecognitionOptions options)
    : _model(std::move(model)), _options(std::move(options)), _transcript(_options.limits)
{
    _state = whisper_init_state(_model->context());
    if (!_state)
        throw TranscriptionException(QStringLiteral("Failed to load model: the engine could not prepare a session for ")
                                     + _model->path());
    _worker = std::thread([this] { _run(); });
}

LiveRecognitionSession::~LiveRecognitionSession()
{
    _stopWorker();
    whisper_free_state(_state);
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

int LiveRecognitionSession::passCount() const
{
    std::lock_guard lock(_mutex);
    return _passes;
}

qint64 LiveRecognitionSession::windowSamples() const
{
    std::lock_guard lock(_mutex);
    return qint64(_window.size());
}

void LiveRecognitionSession::_run()
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(_options.minPassIntervalMs);
    const qint64 minNew = qint64(_options.minNewAudioMs) * kSampleRate / 1000;
    Clock::time_point nextPass = Clock::now();

    std::unique_lock lock(_mutex);
    while (true) {
        _wake.wait(lock, [&] {
            return _stopRequested || (_newSamples >= minNew && _window.size() >= size_t(kMinPassSamples));
        });
        if (_stopRequested)
            return;
        if (_wake.wait_until(lock, nextPass, [&] { return _stopRequested; }))
            return;

        const std::vector<float> window = _window;
        _newSamples = 0;
        nextPass = Clock::now() + interval;
        lock.unlock();

        QVector<LiveTranscript::Segment> segments;
        const bool ok = _recognise(window, false, _transcript.prompt(), segments);

        lock.lock();
        if (_abort)
            return;
        ++_passes;
        if (!ok) {
            _error = QStringLiteral("Live recognition failed");
            continue;
        }
        _error.clear();
        const qint64 cut = _transcript.applyPass(segments, qint64(window.size()));
        _window.erase(_window.begin(), _window.begin() + std::min<qint64>(cut, qint64(_window.size())));
        _fullText = _transcript.fullText();
    }
}

bool LiveRecognitionSession::_recognise(const std::vector<float>& window, bool final, const QString& prompt,
                                        QVector<LiveTranscript::Segment>& segments)
{
    const QByteArray language = _options.language.toUtf8();
    const QByteArray promptBytes = prompt.toUtf8();

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = _options.threads;
    params.language = language.constData();
    params.detect_language = false;
    params.translate = _options.translate;
    params.no_context = true;
    params.initial_prompt = promptBytes.isEmpty() ? nullptr : promptBytes.constData();
    params.no_timestamps = false;  // segment ends tell where committed audio may be cut
    params.token_timestamps = false;
    params.single_segment = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_special = false;
    params.print_timestamps = false;
    params.suppress_blank = true;
    params.audio_ctx = audioContextFor(window.size());
    // The last pass may retry at higher temperatures, as a whole-file transcription does;
    // interim passes keep to one fast decode.
    if (!final)
        params.temperature_inc = 0.0f;
    params.abort_callback = final ? nullptr : abortRequested;
    params.abort_callback_user_data = final ? nullptr : &_abort;

    if (window.empty())
        return true;
    if (whisper_full_with_state(_model->context(), _state, params, window.data(), int(window.size())) != 0)
        return false;

    const int count = whisper_full_n_segments_from_state(_state);
    for (int i = 0; i < count; ++i) {
        const qint64 end = whisper_full_get_segment_t1_from_state(_state, i) * (kSampleRate / 100);
        segments.append({QString::fromUtf8(whisper_full_get_segment_text_from_state(_state, i)),
                         std::min<qint64>(end, qint64(window.size()))});
    }
    return true;
}

QString LiveRecognitionSession::stop()
{
    _stopWorker();

    std::vector<float> window;
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
        window = _window;
    }
    QVector<LiveTranscript::Segment> segments;
    if (window.size() >= size_t(kSampleRate / 10) && !_recognise(window, true, _transcript.prompt(), segments)) {
        std::lock_guard lock(_mutex);
        _error = QStringLiteral("Final recognition failed");
        throw TranscriptionException(_error);
    }
    _transcript.commitAll(segments);

    std::lock_guard lock(_mutex);
    _window.clear();
    _fullText = _transcript.fullText();
    return _fullText;
}
