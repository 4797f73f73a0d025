// How soon spoken words appear in the floating pill: reads the app's log of the pill's live text
// (category "ondrelis.pill.words": how many words each text held and the monotonic time it was
// first painted; the log never holds the words themselves) and the recording that was played
// into the microphone, and prints for each word the time from when it was spoken to the first
// text that held as many words.
//
//   pill_word_lag --model MODEL --log APP.log --played-at MS RECORDING.wav
//
// MS is the monotonic time in milliseconds at which the recording started to play. The pill
// shows only the end of a long text: each text is matched against the words spoken so far from
// its end backwards, so a word is placed at its latest occurrence. Also prints the pill's own
// part of the lag: from a text reaching the pill to that text painted.

#include "features/transcription/engine/wav_audio.h"
#include "word_error_rate.h"
#include "word_timeline.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const size_t low = size_t(rank);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

// A word's end time in the recording is known to within about this much.
constexpr double kTimelineSlack = 0.3;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString modelPath, logPath, recordingPath;
    qint64 playedAt = -1;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--model") && i + 1 < args.size())
            modelPath = args[++i];
        else if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            logPath = args[++i];
        else if (args[i] == QLatin1String("--played-at") && i + 1 < args.size())
            playedAt = args[++i].toLongLong();
        else
            recordingPath = args[i];
    }
    QFile log(logPath);
    if (modelPath.isEmpty() || recordingPath.isEmpty() || playedAt < 0 || !log.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: pill_word_lag --model MODEL --log APP.log --played-at MS RECORDING.wav\n");
        return 2;
    }

    const std::vector<TimedWord> timeline = wordTimeline(modelPath, readWav16kMono(recordingPath));
    std::vector<double> appeared(timeline.size(), -1);
    static const QRegularExpression line(QStringLiteral("Pill words at (\\d+) ms: (\\d+) words$"));
    static const QRegularExpression received(QStringLiteral("Pill words received at (\\d+) ms"));
    // The pill's own part: from a text reaching it to that text on screen.
    std::vector<double> ownDelays;
    qint64 receivedAt = -1;
    QTextStream in(&log);
    while (!in.atEnd()) {
        const QString logLine = in.readLine();
        if (const QRegularExpressionMatch r = received.match(logLine); r.hasMatch()) {
            if (receivedAt < 0)
                receivedAt = r.captured(1).toLongLong();
            continue;
        }
        const QRegularExpressionMatch match = line.match(logLine);
        if (!match.hasMatch())
            continue;
        if (receivedAt >= 0 && match.captured(1).toLongLong() >= playedAt)
            ownDelays.push_back(double(match.captured(1).toLongLong() - receivedAt));
        receivedAt = -1;
        const double now = double(match.captured(1).toLongLong() - playedAt) / 1000.0;
        if (now < 0)
            continue;
        // The n-th spoken word is on screen once a text of n words is, and not before it was said.
        const size_t shownWords = size_t(match.captured(2).toLongLong());
        for (size_t i = 0; i < timeline.size() && i < shownWords; ++i) {
            if (appeared[i] < 0 && timeline[i].end <= now + kTimelineSlack)
                appeared[i] = now;
        }
    }

    std::vector<double> lags;
    for (size_t i = 0; i < timeline.size(); ++i) {
        if (appeared[i] >= 0)
            lags.push_back(appeared[i] - timeline[i].end);
    }
    std::printf(
        "words seen live: %zu of %zu; lag s: median %.2f, 90th percentile %.2f; pill's own part ms: median %.0f, "
        "max %.0f\n",
        lags.size(), timeline.size(), percentile(lags, 0.5), percentile(lags, 0.9), percentile(ownDelays, 0.5),
        percentile(ownDelays, 1.0));
    return lags.empty() ? 1 : 0;
}
