#pragma once

#include "core/backend/supabase_client.h"
#include "core/services/keychain_secret_store.h"
#include "core/services/platform_paths.h"
#include "di/service_locator.h"
#include "features/dictation/dictation_controller.h"
#include "features/transcription/whisper_speech_engine.h"
#include "main/desktop_services.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <functional>

// The app's wiring for desktop tests and benchmarks that run the window over the desktop's own
// services, and what they use to look at it.
namespace desktop_wiring {

// The services as the app wires them on this desktop (real speech engine, keyring, clipboard,
// keys, microphone, profile folders), with the small test model as the default. A test replaces
// what it needs (a backend address, a provider endpoint, a profile of its own) before handing
// them to the service locator.
inline ServiceLocatorDependencies dependencies()
{
    ServiceLocatorDependencies d;
    d.backend = makeShared<SupabaseClient>();
    d.speechEngine = std::make_shared<WhisperSpeechEngine>();
    d.paths = std::make_shared<XdgPlatformPaths>();
    d.secrets = std::make_shared<KeychainSecretStore>();
    d.defaultWhisperModel = SpeechModel::named(QStringLiteral("tiny.en"));
    addDesktopServices(d, HostContext{});
    return d;
}

// The first shown widget of that name below root (screens keep hidden ones of the same name).
template <typename T = QWidget>
T* shownChild(const QWidget* root, const char* name)
{
    for (T* candidate : root->findChildren<T*>(QLatin1String(name))) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// A picture of the window once animations have settled, beside the test program.
inline void savePicture(QWidget* root, const QString& fileName)
{
    QTest::qWait(300);
    root->grab().save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
}

// One dictation of a recording played into a virtual microphone, as a user speaks: press, the
// recording played whole, a moment for its tail, press again, and the dictation through within
// `limitMs` (a limit scaled to the engine's pace, support/engine_pace.h). What went wrong, or empty.
inline QString dictateRecording(DictationController& controller, const QString& sink, const QString& wav, int limitMs)
{
    awaitResult(controller.toggleDictation());
    if (controller.state() != DictationState::recording)
        return QStringLiteral("the dictation did not start recording");
    QTest::qWait(300);
    // The event loop runs all along: the app records through it.
    const auto waitUntil = [](const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return done();
    };
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav});
    if (!waitUntil([&player] { return player.state() == QProcess::NotRunning; }, 30000) || player.exitCode() != 0)
        return QStringLiteral("paplay failed: ") + QString::fromLocal8Bit(player.readAllStandardError());
    QTest::qWait(700);
    awaitResult(controller.toggleDictation(), limitMs);
    waitUntil([&controller] { return controller.state() == DictationState::idle; }, limitMs);
    return controller.state() == DictationState::idle ? QString() : QStringLiteral("the dictation did not end");
}

// A text field in a process of its own that has the keyboard, as the application a user
// dictates into would: a dictation's paste lands there, not in the window under test.
class PasteTarget {
public:
    explicit PasteTarget(QString program) : _program(std::move(program)) {}
    ~PasteTarget()
    {
        _process.kill();
        _process.waitForFinished();
    }

    // Starts it and gives it the keyboard; false when either failed.
    bool start()
    {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(_program);
        if (!_process.waitForStarted(10000) || !_waitForLine(10000) || _process.readLine().trimmed() != "ready")
            return false;
        QProcess focus;
        focus.start(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^Paste target$"), QStringLiteral("windowfocus"),
                     QStringLiteral("--sync")});
        return focus.waitForFinished(10000) && focus.exitCode() == 0;
    }

    // What was pasted into the field, or empty when nothing came within the time.
    QString waitForPaste(int timeoutMs = 10000)
    {
        if (!_waitForLine(timeoutMs))
            return {};
        const QByteArray line = _process.readLine().trimmed();
        return QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    }

private:
    bool _waitForLine(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!_process.canReadLine() && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return _process.canReadLine();
    }

    QString _program;
    QProcess _process;
};

} // namespace desktop_wiring
