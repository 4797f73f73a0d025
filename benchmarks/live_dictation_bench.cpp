// Plays recordings into a live session in real time, polling every 160 ms as the app does, and
// compares the result with transcribing the same recording as a whole file (what a plain
// "record, then transcribe" app does).
//
//   live_dictation_bench --model MODEL [--runs N] [--quick] [--load N] [--threads N] [--vad MODEL]
//                        RECORDING.wav=REFERENCE.txt ...
//
// Per recording: duration; time from stop to the final text (median over runs); time to
// transcribe the whole file, and the ratio of the two; word error rate of the live final text
// and of the whole-file text against the reference (an empty reference is a recording without
// speech: the words each produced are counted instead); CPU cores the engine used on average
// while the speech plays; median lag between a word being played and its first appearance in a
// poll; the audio the stop still had to decode (the longest over runs).
//
// --load N runs N busy threads at normal priority during the whole benchmark, live and
// whole-file alike; their CPU is not counted as the engine's. --threads N caps the engine's
// threads (a slower machine). --vad MODEL gives the live sessions whisper.cpp's voice-activity
// model.

#include "features/transcription/engine/wav_audio.h"
#include "features/transcription/engine/whisper_engine.h"
#include "word_error_rate.h"
#include "word_timeline.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 16000;
constexpr int kChunkMs = 100;
constexpr int kPollMs = 160;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Busy threads at normal priority, standing for other work on the machine.
class Load {
public:
    explicit Load(int threads)
    {
        _cpu = std::vector<std::atomic<double>>(size_t(threads));
        for (int i = 0; i < threads; ++i) {
            _threads.emplace_back([this, i] {
                volatile std::uint64_t spin = 0;
                while (!_stop.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 1000000; ++k)
                        spin = spin + 1;
                    _cpu[size_t(i)].store(threadCpuSeconds(), std::memory_order_relaxed);
                }
            });
        }
    }
    ~Load()
    {
        _stop = true;
        for (std::thread& thread : _threads)
            thread.join();
    }
    // CPU seconds the busy threads have used so far.
    double cpuSeconds() const
    {
        double sum = 0;
        for (const auto& cpu : _cpu)
            sum += cpu.load(std::memory_order_relaxed);
        return sum;
    }

private:
    std::atomic<bool> _stop{false};
    std::vector<std::atomic<double>> _cpu;
    std::vector<std::thread> _threads;
};

// CPU seconds of this process, less what the busy threads used.
double cpuSeconds(const Load& load)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6 - load.cpuSeconds();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

QByteArray toPcm16(const std::vector<float>& samples)
{
    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f));
    return pcm;
}

struct LiveRun {
    double stopSeconds = 0;
    double pendingSeconds = 0;
    double cores = 0;
    QString finalText;
    std::vector<double> lags;
};

LiveRun playLive(WhisperEngine& engine, const QString& modelPath, const QByteArray& pcm,
                 const std::vector<TimedWord>& timeline, const Load& load)
{
    LiveRun run;
    const int session = engine.openLiveSession(modelPath, QStringLiteral("en"), false);
    const qsizetype chunkBytes = kSampleRate * 2 * kChunkMs / 1000;

    const auto start = Clock::now();
    const double cpuStart = cpuSeconds(load);
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        for (qsizetype offset = 0, k = 0; offset < pcm.size(); offset += chunkBytes, ++k) {
            // A chunk is pushed once the audio in it has been "spoken".
            std::this_thread::sleep_until(start + std::chrono::milliseconds(kChunkMs * (k + 1)));
            engine.push(session, pcm.mid(offset, chunkBytes));
        }
        fed = true;
    });

    std::vector<double> appeared(timeline.size(), -1);
    for (int tick = 1; !fed; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kPollMs * tick));
        const double now = seconds(Clock::now() - start);
        const QStringList words = scoringWords(engine.poll(session).fullText);
        for (size_t index : coveredWords(timeline, words)) {
            if (appeared[index] < 0)
                appeared[index] = now;
        }
    }
    feeder.join();
    const double playSeconds = seconds(Clock::now() - start);
    run.cores = (cpuSeconds(load) - cpuStart) / playSeconds;
    run.pendingSeconds = double(engine.pendingSamples(session)) / kSampleRate;

    const auto stopStart = Clock::now();
    run.finalText = engine.stop(session);
    run.stopSeconds = seconds(Clock::now() - stopStart);
    engine.close(session);

    for (size_t i = 0; i < timeline.size(); ++i) {
        if (appeared[i] >= 0)
            run.lags.push_back(appeared[i] - timeline[i].end);
    }
    return run;
}

struct Recording {
    QString path;
    QString reference;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString modelPath;
    int runs = 3;
    int loadThreads = 0;
    int engineThreads = 0;
    QString vadModel;
    bool quick = false;
    std::vector<Recording> recordings;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--model") && i + 1 < args.size()) {
            modelPath = args[++i];
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--load") && i + 1 < args.size()) {
            loadThreads = std::max(0, args[++i].toInt());
        } else if (args[i] == QLatin1String("--vad") && i + 1 < args.size()) {
            vadModel = args[++i];
        } else if (args[i] == QLatin1String("--threads") && i + 1 < args.size()) {
            engineThreads = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--quick")) {
            quick = true;
        } else if (args[i].contains(QLatin1Char('='))) {
            QFile reference(args[i].section(QLatin1Char('='), 1));
            if (!reference.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(reference.fileName()));
                return 2;
            }
            recordings.push_back({args[i].section(QLatin1Char('='), 0, 0), QString::fromUtf8(reference.readAll())});
        } else {
            std::fprintf(stderr, "usage: live_dictation_bench --model MODEL [--runs N] [--quick] [--load N] [--threads "
                                 "N] WAV=REFERENCE.txt ...\n");
            return 2;
        }
    }
    if (modelPath.isEmpty() || recordings.empty()) {
        std::fprintf(stderr, "usage: live_dictation_bench --model MODEL [--runs N] [--quick] [--load N] [--threads N] "
                             "WAV=REFERENCE.txt ...\n");
        return 2;
    }
    if (quick) {
        recordings.resize(1);
        runs = 1;
    }

    WhisperEngine engine(engineThreads);
    engine.setVoiceActivityModel(vadModel);
    const Load load(loadThreads);
    QTextStream out(stdout);
    out << QStringLiteral("Engine threads: %1; busy threads: %2; voice-activity model: %3\n\n")
               .arg(engine.threads())
               .arg(loadThreads)
               .arg(vadModel.isEmpty() ? QStringLiteral("none") : QFileInfo(vadModel).fileName());
    out << QStringLiteral(
               "| recording | duration s | stop→final ms (median of %1) | whole file ms | stop / whole | live WER %% | "
               "file WER %% | cores while playing | median word lag s | audio left at stop s |\n")
               .arg(runs)
               .replace(QStringLiteral("%%"), QStringLiteral("%"));
    out << "|---|---|---|---|---|---|---|---|---|---|\n";
    out.flush();

    for (const Recording& recording : recordings) {
        const std::vector<float> samples = readWav16kMono(recording.path);
        const QByteArray pcm = toPcm16(samples);
        const double duration = double(samples.size()) / kSampleRate;
        const std::vector<TimedWord> timeline = wordTimeline(modelPath, samples);

        // The baseline app has its model loaded already (its warm-up): load it untimed first.
        engine.transcribeFile(recording.path, modelPath, QStringLiteral("en"), false);
        const auto fileStart = Clock::now();
        const QString fileText =
            engine.transcribeFile(recording.path, modelPath, QStringLiteral("en"), false).value_or(QString());
        const double fileSeconds = seconds(Clock::now() - fileStart);

        std::vector<double> stops, cores, lags, wers, liveWords;
        double pending = 0;
        for (int r = 0; r < runs; ++r) {
            LiveRun run = playLive(engine, modelPath, pcm, timeline, load);
            stops.push_back(run.stopSeconds);
            pending = std::max(pending, run.pendingSeconds);
            liveWords.push_back(double(scoringWords(run.finalText).size()));
            cores.push_back(run.cores);
            wers.push_back(wordErrorRate(recording.reference, run.finalText));
            lags.insert(lags.end(), run.lags.begin(), run.lags.end());
            if (r == 0)
                std::fprintf(stderr, "%s live: %s\n", qPrintable(QFileInfo(recording.path).fileName()),
                             qPrintable(run.finalText));
        }
        std::fprintf(stderr, "%s file: %s\n", qPrintable(QFileInfo(recording.path).fileName()), qPrintable(fileText));

        // Without speech, the words produced are what counts.
        const bool speech = !scoringWords(recording.reference).isEmpty();
        const QString liveScore =
            speech ? QString::number(median(wers) * 100, 'f', 1)
                   : QStringLiteral("%1 words").arg(*std::max_element(liveWords.begin(), liveWords.end()));
        const QString fileScore = speech ? QString::number(wordErrorRate(recording.reference, fileText) * 100, 'f', 1)
                                         : QStringLiteral("%1 words").arg(scoringWords(fileText).size());
        out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 |\n")
                   .arg(QFileInfo(recording.path).completeBaseName())
                   .arg(duration, 0, 'f', 1)
                   .arg(median(stops) * 1000, 0, 'f', 0)
                   .arg(fileSeconds * 1000, 0, 'f', 0)
                   .arg(median(stops) / std::max(fileSeconds, 1e-3), 0, 'f', 2)
                   .arg(liveScore)
                   .arg(fileScore)
                   .arg(median(cores), 0, 'f', 2)
                   .arg(lags.empty() ? QStringLiteral("-") : QString::number(median(lags), 'f', 2))
                   .arg(pending, 0, 'f', 1);
        out.flush();
    }
    return 0;
}
