// History browsing at 10,000 dictations of about 40 words: each keystroke in the search field,
// from the key press until the page is painted, and opening the History section (building it
// over a loaded history and painting it once). Offscreen: the window is painted into memory as
// on a desktop without a GPU.
//
//   QT_QPA_PLATFORM=offscreen history_search_bench [--entries N] [--rounds N] [--each] [--backdrop]
//
// --each prints every keystroke: the query after it, and the time until it was handled, until
// the layout, and until the paint.
// --backdrop puts the section on the window's backdrop, as the window shows it: the cards'
// frosted backgrounds are drawn from it.
#include "bench_stats.h"
#include "core/ui/components/quil_ambient_scaffold.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "fakes/store_fakes.h"
#include "features/history/history_section.h"
#include "features/history/transcription_history_controller.h"
#include "features/history/transcription_history_repository.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

QString words(int variant, int count)
{
    static const char* vocabulary[] = {
        "the",      "meeting", "moved",     "to",      "Thursday", "please", "send",   "notes",  "before",   "lunch",
        "and",      "remind",  "everyone",  "about",   "budget",   "review", "draft",  "email",  "customer", "deadline",
        "tomorrow", "morning", "quarterly", "invoice", "roadmap",  "launch", "design", "Zürich", "office"};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::fromUtf8(vocabulary[(variant * 7 + i * 13 + i * i * variant) % std::size(vocabulary)]);
    return out.join(QLatin1Char(' '));
}

// Counts the widgets painted.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void report(const char* name, const QList<double>& values)
{
    std::printf("%-30s n %4lld  p50 %6.2f  p90 %6.2f  p95 %6.2f  max %6.2f ms\n", name, qlonglong(values.size()),
                percentile(values, 0.5), percentile(values, 0.9), percentile(values, 0.95),
                *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString& name, int fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
    };
    const int count = option(QStringLiteral("--entries"), 10000);
    const int rounds = option(QStringLiteral("--rounds"), 5);
    const bool each = args.contains(QStringLiteral("--each"));
    const bool backdrop = args.contains(QStringLiteral("--backdrop"));

    auto preferences = std::make_shared<MemoryPreferences>();
    {
        QList<TranscriptionHistoryEntry> list;
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            TranscriptionHistoryEntry entry;
            entry.id = QString::number(1766000000000000LL + count - i);
            entry.completedAt = start.addSecs(-i * 60);
            entry.speech = words(i, 40);
            entry.refined = words(i + 1, 38) + QLatin1Char('.');
            entry.tokenSum = 78;
            list.append(entry);
        }
        awaitResult(preferences->setString(TranscriptionHistoryRepository::storageKey,
                                           QString::fromUtf8(transcription_history::encode(list))));
    }
    auto repository = std::make_shared<TranscriptionHistoryRepository>(preferences);
    awaitResult(repository->load());

    QuilTheme theme = QuilTheme::build(QuilBrightness::dark);
    QWidget root;
    setQuilTheme(&root, &theme);
    root.resize(1120, 760);
    QWidget* page = &root;
    QuilAmbientScaffold* scaffold = nullptr;
    if (backdrop) {
        scaffold = new QuilAmbientScaffold(&root);
        scaffold->resize(root.size());
        scaffold->setProgress(0.3);
        page = new QWidget;
        scaffold->setContent(page);
    }
    root.show();
    // The waves move while the window is the active one, at a few frames a second, each frame
    // repainting the page: another window holds the backdrop still, so that what is measured
    // is the keystroke's own work (the frames' cost is the idle benchmark's).
    QWidget other;
    if (backdrop) {
        other.resize(10, 10);
        other.show();
        other.activateWindow();
        QTest::qWait(50);
        std::printf("backdrop %s\n", scaffold->isAnimating() ? "moving" : "still");
    }
    QCoreApplication::processEvents();
    PaintCounter painted;
    app.installEventFilter(&painted);

    QList<double> indexing, opening, keys, filtering, handling;
    // The search alone, without the section: the same queries as typed.
    TranscriptionHistoryController searchOnly(repository);
    const auto search = [&](const QString& text) {
        QElapsedTimer timer;
        timer.start();
        searchOnly.updateSearchQuery(text);
        filtering << timer.nsecsElapsed() / 1e6;
    };
    const QStringList queries{QStringLiteral("thursday budget"), QStringLiteral("zürich office"),
                              QStringLiteral("invoice"), QStringLiteral("78"), QStringLiteral("no such words")};
    for (int round = 0; round < rounds; ++round) {
        // The controller comes with the main page; the section when the user opens it.
        QElapsedTimer clock;
        clock.start();
        auto controller = std::make_shared<TranscriptionHistoryController>(repository);
        indexing << clock.nsecsElapsed() / 1e6;
        clock.restart();
        auto* section = new HistorySection(controller, page);
        section->resize(page->size());
        section->show();
        section->repaint();
        QCoreApplication::processEvents();
        opening << clock.nsecsElapsed() / 1e6;

        QLineEdit* field = section->findChild<QuilTextField*>(QStringLiteral("historySearchField"))->lineEdit();
        field->setFocus();
        const QString query = queries.at(round % queries.size());
        const auto press = [&](auto&& key) {
            QElapsedTimer timer;
            timer.start();
            key();
            const double handled = timer.nsecsElapsed() / 1e6;
            // The layout, then the paint of what changed (posted as the window's update request).
            QCoreApplication::processEvents();
            const double laidOut = timer.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
            keys << timer.nsecsElapsed() / 1e6;
            handling << handled;
            if (each)
                std::printf("  %-18s handled %6.2f  laid out %6.2f  painted %6.2f ms\n",
                            qUtf8Printable(QLatin1Char('"') + field->text() + QLatin1Char('"')), handled, laidOut,
                            keys.last());
        };
        for (const QChar c : query)
            press([&] {
                // Typed text as the desktop delivers it (also letters outside ASCII).
                QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &down);
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &up);
            });
        for (int i = 0; i < query.size(); ++i)
            press([&] { QTest::keyClick(field, Qt::Key_Backspace); });
        for (qsizetype i = 1; i <= query.size(); ++i)
            search(query.left(i));
        for (qsizetype i = query.size() - 1; i >= 0; --i)
            search(query.left(i));
        delete section;
        QCoreApplication::processEvents();
    }
    std::printf("%d entries of about 40 words, %d rounds, %lld keystrokes, %d widgets painted%s\n", count, rounds,
                qlonglong(keys.size()), painted.paints, backdrop ? ", on the backdrop" : "");
    report("keystroke to page painted", keys);
    report("of which the key's handling", handling);
    report("the search alone", filtering);
    report("controller (lower-cased index)", indexing);
    report("opening the section", opening);
    return 0;
}
