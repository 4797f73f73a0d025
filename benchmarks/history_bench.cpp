// History store benchmark: a history of 10,000 dictations of about 40 words each, in the
// preferences file as the app keeps it. Reports the median time to open the store and load the
// history, and the median time of one addition (the whole list is written each time).
//
//   history_bench [--entries N] [--runs N]
#include "core/services/json_file_preferences.h"
#include "features/history/transcription_history_repository.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes its own copy, so sorting leaves the caller's measurements in run order. The list must hold
// at least one value. With an even count the upper of the two middle values is returned: of 4
// values, the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The text depends on the arguments alone, so repeated runs store the same words. The step of 13
// shares no factor with the 22 words of the vocabulary, so a text uses all of them before one
// repeats: variant 0 takes indexes 0, 13, 4 and starts "the about Thursday".
QString words(int variant, int count)
{
    static const char* vocabulary[] = {"the",      "meeting",  "moved",    "to",     "Thursday", "please",
                                       "send",     "notes",    "before",   "lunch",  "and",      "remind",
                                       "everyone", "about",    "budget",   "review", "draft",    "email",
                                       "customer", "deadline", "tomorrow", "morning"};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::fromLatin1(vocabulary[(variant * 7 + i * 13) % std::size(vocabulary)]);
    return out.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int entries = 10000;
    int runs = 15;
    const QStringList args = app.arguments();
    // Stops one short of the end so that args[i + 1] exists; an option given last, without a
    // value, is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--entries"))
            entries = args[i + 1].toInt();
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        QList<TranscriptionHistoryEntry> list;
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < entries; ++i) {
            TranscriptionHistoryEntry entry;
            entry.id = QString::number(1766000000000000LL + i);
            // Entry 0 is the newest and each later one is a minute older, so 10,000 entries reach
            // back about a week.
            entry.completedAt = start.addSecs(-i * 60);
            entry.speech = words(i, 40);
            entry.refined = words(i + 1, 38) + QLatin1Char('.');
            entry.tokenSum = 78;
            list.append(entry);
        }
        // The write is awaited here because the file is measured and copied right after this
        // block.
        auto store = JsonFilePreferences::open(path);
        awaitResult(store->setString(TranscriptionHistoryRepository::storageKey,
                                     QString::fromUtf8(transcription_history::encode(list))));
    }
    std::printf("history: %d entries, preferences file %.1f MB\n", entries, QFileInfo(path).size() / 1e6);

    std::vector<double> loads;
    std::vector<double> firstAdditions;
    for (int run = 0; run < runs; ++run) {
        // Each run gets a fresh copy, since the addition below writes to the store; every load
        // then reads the same history.
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("preferences.json"));
        QFile::copy(path, copy);
        QElapsedTimer timer;
        // Started after the copy, so that only opening and loading are timed.
        timer.start();
        auto store = JsonFilePreferences::open(copy);
        TranscriptionHistoryRepository repository(store);
        awaitResult(repository.load());
        loads.push_back(timer.nsecsElapsed() / 1e6);
        // A load that came back short would give a flattering time, so the benchmark ends without
        // a table.
        if (repository.entries().size() < entries)
            return 1;
        // The first addition after a start also prepares the stored form of every entry.
        timer.restart();
        awaitResult(repository.addCompletedTranscription(words(run, 36), words(run, 40)));
        firstAdditions.push_back(timer.nsecsElapsed() / 1e6);
    }

    auto store = JsonFilePreferences::open(path);
    TranscriptionHistoryRepository repository(store);
    awaitResult(repository.load());
    // Untimed: it takes the one-time cost of the first addition, which would otherwise fall into
    // the first sample below.
    awaitResult(repository.addCompletedTranscription(QStringLiteral("warm"), QStringLiteral("up")));
    std::vector<double> additions;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // These runs share one repository, so each addition follows the previous one without a
        // reload.
        awaitResult(repository.addCompletedTranscription(words(run, 36), words(run, 40)));
        additions.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("| measure | median ms | runs |\n|---|---|---|\n");
    std::printf("| open store + load | %.1f | %d |\n", median(loads), runs);
    std::printf("| first addCompletedTranscription after a load | %.1f | %d |\n", median(firstAdditions), runs);
    std::printf("| addCompletedTranscription (whole list written) | %.1f | %d |\n", median(additions), runs);
    return 0;
}
