// The event loop's work for each keystroke typed into the models screen's API key field, in the
// whole app's window over the real services (settings through the keyring, the listing of the
// provider's models against a loopback provider, the rebuild of the dictation services). Runs
// inside a desktop session (scripts/bench/api-key-typing.sh).
//
//   api_key_typing_bench [--keys N] [--gap MS] [--no-warmup]      defaults: 120 keys, 120 ms apart
//
// --no-warmup: each settings change rebuilds the dictation services and warms the engine up
// again (about a second of both cores on this kind of machine); this leaves the warm-up out, to
// tell its share from the screen's own.
//
// For each keystroke: all the work the event loop did from the key press until the next one (the
// key's own handling included), and the longest unbroken slice of it. After the burst, the same
// for the model listing that follows it.

#include "bench_stats.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "di/screen_services.h"
#include "di/service_locator.h"
#include "features/settings/settings_controller.h"
#include "screens/main/main_page.h"
#include "screens/models/models_screen.h"
#include "support/desktop_wiring.h"
#include "support/loopback_http_server.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Work done on the event loop: every event it delivers (input, timers, posted events, sockets),
// timed from the outermost delivery. Slices closer together than 1 ms count as one (a burst of
// posted events is one piece of work for the frame it delays).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (_depth++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --_depth;
            return result;
        }
        const qint64 begin = _clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        --_depth;
        const qint64 end = _clock.nsecsElapsed();
        if (_recording) {
            const double ms = (end - begin) / 1e6;
            total += ms;
            if (_sliceEnd >= 0 && begin - _sliceEnd < 1000000)
                _slice += ms;
            else
                _slice = ms;
            longest = std::max(longest, _slice);
            _sliceEnd = end;
        }
        return result;
    }
    void reset()
    {
        total = longest = _slice = 0;
        _sliceEnd = -1;
        _recording = true;
    }
    double total = 0;
    double longest = 0;

private:
    int _depth = 0;
    bool _recording = false;
    double _slice = 0;
    qint64 _sliceEnd = -1;
    QElapsedTimer _clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* name, const QList<double>& values)
{
    std::printf("%-34s p50 %6.2f  p90 %6.2f  p95 %6.2f  p99 %6.2f  max %6.2f ms\n", name, percentile(values, 0.5),
                percentile(values, 0.9), percentile(values, 0.95), percentile(values, 0.99),
                *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString& name, int fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
    };
    const int keys = option(QStringLiteral("--keys"), 120);
    const int gap = option(QStringLiteral("--gap"), 120);
    if (qEnvironmentVariableIsEmpty("ONDRELIS_SESSION_DIR")) {
        std::fprintf(stderr, "run inside scripts/harness/desktop-session.sh\n");
        return 2;
    }

    // A provider with a few dozen models, as OpenAI lists them.
    int listings = 0;
    LoopbackHttpServer provider([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.target.endsWith("/models")) {
            ++listings;
            QJsonArray data;
            for (int i = 0; i < 80; ++i)
                data.append(QJsonObject{{"id", QStringLiteral("gpt-model-%1").arg(i)}, {"object", "model"}});
            response.body = QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
        }
        return response;
    });

    ServiceRegistry registry;
    ServiceLocatorDependencies dependencies = desktop_wiring::dependencies();
    dependencies.llmEndpoints.openAi = provider.baseUrl();
    const bool warmups = !args.contains(QStringLiteral("--no-warmup"));
    if (!warmups)
        dependencies.warmupRoutine.run = [](std::shared_ptr<TranscriptionService>) -> QCoro::Task<void> { co_return; };
    ServiceLocator locator(registry, std::move(dependencies));
    awaitResult(locator.setupServiceLocator(), 60000);
    // A key already stored (the checklist asks for one before the main screen); the typing goes
    // on after it.
    awaitResult(registry.get<SettingsController>()->updateApiKey(QStringLiteral("sk-")));

    QuilTheme theme = QuilTheme::build(QuilBrightness::dark);
    MainPage page;
    setQuilTheme(&page, &theme);
    page.resize(1120, 760);
    page.show();
    page.start(mainPageServices(registry));
    QElapsedTimer wait;
    wait.start();
    while (page.screen() != MainPage::Screen::main && wait.elapsed() < 60000)
        idle(50);
    if (page.screen() != MainPage::Screen::main) {
        std::fprintf(stderr, "the main screen did not come (screen %d)\n", int(page.screen()));
        return 1;
    }
    page.selectMainSection(MainSection::models);
    idle(1500);
    auto* field = page.findChild<QuilTextField*>(QStringLiteral("apiKeyField"));
    if (!field || !field->isVisible()) {
        std::fprintf(stderr, "no API key field on the models screen\n");
        return 1;
    }
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->end(false);
    idle(300);

    TimedApplication& work = app;
    QList<double> totals, longest, own;
    const QString key =
        QStringLiteral("sk-proj-benchmark0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (int i = 0; i < keys; ++i) {
        work.reset();
        QElapsedTimer ownClock;
        ownClock.start();
        QTest::keyClick(edit, key.at(i % key.size()).toLatin1());
        const double handling = ownClock.nsecsElapsed() / 1e6;
        own << handling;
        idle(gap);
        totals << work.total;
        longest << work.longest;
    }
    const int listingsBefore = listings;
    work.reset();
    idle(ModelsScreen::kListingDebounceMs + 1500);
    std::printf("%d keystrokes %d ms apart, %s; provider listings during the burst %d, after it %d\n", keys, gap,
                warmups ? "the engine warmed up after each change" : "no warm-ups", listingsBefore,
                listings - listingsBefore);
    report("key's own handling", own);
    report("work per keystroke", totals);
    report("longest slice per keystroke", longest);
    std::printf("%-34s total %6.2f ms, longest slice %6.2f ms\n", "after the burst (listing)", work.total,
                work.longest);
    return 0;
}
