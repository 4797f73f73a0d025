#pragma once

// Fakes of the dictation controller's collaborators. Each records what it was asked to do and
// can be told to fail, or to hold its answer until the test releases it.

#include "core/foundation/app_exceptions.h"
#include "core/platform/key_event_poster.h"
#include "core/services/clipboard_service.h"
#include "core/services/platform_service.h"
#include "features/cleanup/cleanup_service.h"
#include "features/history/transcription_history_writer.h"
#include "features/hotkey/hotkey_service.h"
#include "features/overlay/overlay_window_service.h"
#include "features/prompt_refinement/prompt_refinement_service.h"
#include "features/recording/audio_recorder.h"
#include "features/recording/audio_stream_segmenter.h"
#include "features/recording/recording_service.h"
#include "features/transcription/live_transcription_coordinator.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <functional>
#include <optional>
#include <utility>

// Something a fake can be made to wait on before it answers.
class Gate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }
    QCoro::Task<void> pass()
    {
        if (closed)
            co_await qCoro(this, &Gate::opened);
    }
Q_SIGNALS:
    void opened();
};

using Thrower = std::function<void()>;

class FakeCoordinator : public LiveTranscriptionCoordinator {
    Q_OBJECT
public:
    QStringList calls;
    QList<QByteArray> chunks;
    QString finalText;
    Thrower startError;
    Thrower stopError;
    Gate startGate;
    Gate stopGate;

    QCoro::Task<void> startContinuousLive() override
    {
        calls << QStringLiteral("start");
        co_await startGate.pass();
        if (startError)
            startError();
    }
    void pushLivePcmChunk(QByteArray chunk) override { chunks << chunk; }
    QCoro::Task<QString> stopContinuousLive() override
    {
        calls << QStringLiteral("stop");
        co_await stopGate.pass();
        if (stopError)
            stopError();
        co_return QString(finalText);
    }
    QCoro::Task<void> cancelContinuousLive() override
    {
        calls << QStringLiteral("cancel");
        co_return;
    }
    void clear() override { calls << QStringLiteral("clear"); }

    void sendLiveText(const QString& text) { Q_EMIT liveText(text); }
    void failLiveText(const QString& error) { Q_EMIT liveTextError(error); }
};

class FakeSegmenter : public AudioStreamSegmenter {
    Q_OBJECT
public:
    bool active = false;
    int starts = 0;
    int stops = 0;
    Thrower startError;
    Thrower stopError;
    // Audio the microphone still holds at the stop press: delivered while stopping.
    QByteArray heldAtStop;
    // Closed: the microphone takes its time to open, or to close.
    Gate startGate;
    Gate stopGate;

    QCoro::Task<void> start() override
    {
        ++starts;
        if (startError)
            startError();
        if (active)
            throw StateError(QStringLiteral("AudioStreamSegmenter is already active"));
        active = true;
        co_await startGate.pass();
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        co_await stopGate.pass();
        if (!heldAtStop.isEmpty())
            Q_EMIT pcmChunk(std::exchange(heldAtStop, {}));
        if (stopError)
            stopError();
        active = false;
    }

    void sendChunk(const QByteArray& chunk) { Q_EMIT pcmChunk(chunk); }
    void sendLevel(double level) { Q_EMIT amplitude(level); }
    void failPcm(const QString& error) { Q_EMIT pcmStreamError(error); }
};

// A microphone that delivers what the test sends.
class FakeRecorder : public AudioRecorder {
    Q_OBJECT
public:
    int starts = 0;
    int stops = 0;
    AudioStreamConfig lastConfig;
    Thrower startError;
    Thrower stopError;
    bool permission = true;
    // Audio the device still holds when it is stopped: delivered while stopping.
    QByteArray heldAtStop;

    // A stream is running: started and neither stopped nor ended by an error since.
    bool open = false;

    QCoro::Task<void> startStream(AudioStreamConfig config) override
    {
        ++starts;
        lastConfig = config;
        if (startError)
            startError();
        open = true;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        open = false;
        if (!heldAtStop.isEmpty())
            Q_EMIT chunk(std::exchange(heldAtStop, {}));
        if (stopError)
            stopError();
        co_return;
    }
    QCoro::Task<bool> hasPermission() override { co_return permission; }
    QList<AudioInputDevice> devices;
    QCoro::Task<QList<AudioInputDevice>> listInputDevices() override { co_return QList<AudioInputDevice>(devices); }

    void send(const QByteArray& pcm) { Q_EMIT chunk(pcm); }
    // The stream ends with an error; like a real device, nothing is delivered after it.
    void fail(const QString& error)
    {
        open = false;
        Q_EMIT streamError(error);
    }
};

// Records the keystrokes it would post, and when.
class RecordingKeyPoster : public KeyEventPoster {
public:
    bool available = true;
    int heldPolls = 0; // modifiersHeld answers true this many times
    bool heldForever = false;
    int releases = 0;
    QList<KeyEvent> posted;
    QStringList focusedApp;
    qint64 postedAtMs = -1;
    std::function<qint64()> clock;

    bool canPost() override { return available; }
    bool modifiersHeld() override
    {
        if (heldForever && releases == 0)
            return true;
        return heldPolls > 0 && heldPolls-- > 0;
    }
    void releaseModifiers() override { ++releases; }
    QStringList focusedAppNames() override { return focusedApp; }
    void post(const QList<KeyEvent>& events) override
    {
        posted += events;
        if (clock)
            postedAtMs = clock();
    }
};

// Global shortcuts that the test presses.
class FakeHotkeys : public HotkeyService {
public:
    QList<HotkeyCombination> registered; // every registration ever made
    QList<HotkeyCombination> active; // what the system holds now
    std::function<void()> handler;
    int unregisterCalls = 0;
    // A combination the system refuses, as the test says.
    std::function<bool(const HotkeyCombination&)> refuses;

    QCoro::Task<void> registerHotkey(HotkeyCombination combination, std::function<void()> onPressed) override
    {
        if (refuses && refuses(combination))
            throw HotkeyRegistrationException(QStringLiteral("The combination is taken"));
        registered << combination;
        active << combination;
        handler = std::move(onPressed);
        co_return;
    }
    QCoro::Task<void> unregisterAll() override
    {
        ++unregisterCalls;
        active.clear();
        handler = {};
        co_return;
    }
    int calls() const { return int(registered.size()) + unregisterCalls; }
    void press() const
    {
        if (handler)
            handler();
    }
};

class FakeCleanup : public CleanupService {
public:
    QStringList inputs;
    std::optional<QString> result; // none: echo the input
    Thrower error;
    Gate* gate = nullptr;

    QCoro::Task<QString> cleanup(QString text) override
    {
        inputs << text;
        if (gate)
            co_await gate->pass();
        if (error)
            error();
        co_return result.value_or(text);
    }
};

class FakeRefinement : public PromptRefinementService {
public:
    QStringList inputs;
    std::optional<QString> result;
    Thrower error;

    QCoro::Task<QString> refineToPrompt(QString text) override
    {
        inputs << text;
        if (error)
            error();
        co_return result.value_or(text);
    }
};

class FakeClipboard : public ClipboardService {
public:
    QStringList copied;
    Thrower error;

    QCoro::Task<void> copyToClipboard(QString text) override
    {
        if (error)
            error();
        copied << text;
        co_return;
    }
};

// The microphone permission, as the test says.
class FakeRecordingService : public RecordingService {
public:
    bool granted = true;
    bool fails = false;

    QCoro::Task<bool> hasPermission() override
    {
        if (fails)
            throw AudioRecorderException(QStringLiteral("no device"));
        co_return granted;
    }
};

class FakePlatform : public PlatformService {
public:
    int pastes = 0;
    Thrower error;
    bool accessibility = true;
    int accessibilityRequests = 0;
    Gate* pasteGate = nullptr;

    QCoro::Task<bool> hasAccessibilityPermission() override { co_return accessibility; }
    QCoro::Task<bool> requestAccessibilityPermission() override
    {
        ++accessibilityRequests;
        co_return accessibility;
    }
    QCoro::Task<void> simulatePaste() override
    {
        if (pasteGate)
            co_await pasteGate->pass();
        if (error)
            error();
        ++pastes;
        co_return;
    }
};

class FakeOverlay : public OverlayWindowService {
public:
    QList<DictationState> states;
    QCoro::Task<void> onDictationStateChanged(DictationState state) override
    {
        states << state;
        co_return;
    }
    QCoro::Task<void> disableOverlay() override { co_return; }
};

class FakeHistory : public TranscriptionHistoryWriter {
public:
    QList<QPair<QString, QString>> entries; // refined, speech
    Thrower error;

    QCoro::Task<void> addCompletedTranscription(QString refinedText, QString speechText) override
    {
        if (error)
            error();
        entries.append({refinedText, speechText});
        co_return;
    }
};
