#pragma once

#include "core/foundation/app_exceptions.h"
#include "core/foundation/observable.h"
#include "core/state/dictation_state.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AudioStreamSegmenter;
class CleanupService;
class ClipboardService;
class LiveTranscriptionCoordinator;
class OverlayWindowService;
class PlatformService;
class PromptRefinementService;
class TranscriptionHistoryWriter;

// The state machine of one dictation: the first toggle starts the microphone and a live engine
// session; the next stops them, takes the final transcript, cleans it up, optionally refines it
// into a prompt, records it, copies it and pastes it. Listeners of changed() re-read state and
// partialText; amplitudeChanged carries the microphone level; errorEvent carries messages a
// user can read.
class DictationController : public Observable {
    Q_OBJECT
public:
    // Answers whether the selected speech model file is missing (the warm-up knows); empty
    // when no warm-up is registered.
    using ModelMissingLookup = std::function<bool()>;

    DictationController(bool autoPaste, std::shared_ptr<CleanupService> cleanup,
                        std::shared_ptr<ClipboardService> clipboard,
                        std::shared_ptr<OverlayWindowService> overlayWindow, std::shared_ptr<PlatformService> platform,
                        std::shared_ptr<PromptRefinementService> refinement, bool refineToAiPrompt,
                        std::shared_ptr<AudioStreamSegmenter> segmenter,
                        std::shared_ptr<TranscriptionHistoryWriter> history,
                        std::shared_ptr<LiveTranscriptionCoordinator> coordinator,
                        ModelMissingLookup modelMissing = {});
    ~DictationController() override;

    // The only command: start from idle or error, stop from recording, ignored otherwise.
    // The state is recording from the moment the microphone is open, which may be well before
    // the engine is ready (a warm-up after launch or a model change). A toggle then is the stop:
    // the microphone closes at once and what it captured is transcribed once the engine's
    // session is open. A toggle before the microphone opened ends the start without a
    // recording. Never throws.
    QCoro::Task<void> toggleDictation();

    // A replacement (after a settings change) keeps showing the error its predecessor ended
    // with, as the predecessor would have until the next press. Call before anyone listens.
    void takeOverShownError(const DictationController& replaced);

    DictationState state() const { return _state; }
    // A dictation is under way: starting, recording, or processing its text.
    bool isBusy() const;
    double amplitude() const { return _amplitude; }
    std::optional<QString> partialText() const { return _partialText; }

Q_SIGNALS:
    void errorEvent(const QString& message);
    void amplitudeChanged(double level);
    // The microphone of a dictation stopped while its start was under way has closed.
    void microphoneClosed();

private:
    // A group of signal connections that together make one stream subscription.
    class Subscription {
    public:
        void add(QMetaObject::Connection connection) { _connections.append(connection); }
        void cancel();

    private:
        QList<QMetaObject::Connection> _connections;
    };

    QCoro::Task<void> _start();
    // The start's steps: the microphone's audio is held until the session opens, then handed
    // to it in order; a start that fails closes what it opened.
    void _listenToMicrophone();
    QCoro::Task<void> _openLiveSession();
    struct StreamErrorReport;
    static StreamErrorReport _startFailure(std::exception_ptr error);
    void _abandonStart(const StreamErrorReport& failure, bool microphoneOpen);
    QCoro::Task<void> _stop();
    QCoro::Task<void> _closeMicrophoneWhileStarting();
    QCoro::Task<void> _transcribeRecording();
    void _failDictation(const QString& logPrefix, const ErrorReport& report);
    QCoro::Task<void> _postProcessPipeline(QString raw);
    // The cleaned (and optionally refined) text; none when nothing was said. A clean-up or a
    // refinement that fails leaves the text as it was.
    QCoro::Task<std::optional<QString>> _polish(QString raw);
    // Copies the text and pastes it; the dictation ends idle, or in error without the clipboard.
    QCoro::Task<void> _deliver(QString text);
    void _setState(DictationState state);
    void _emitError(const QString& message);
    void _resetStreamingState();
    void _setAmplitude(double level);
    void _onLiveText(const QString& text);
    void _onStreamError(const QString& logPrefix, const QString& errorText);
    bool _modelMissing() const;

    const bool _autoPaste;
    const std::shared_ptr<CleanupService> _cleanup;
    const std::shared_ptr<ClipboardService> _clipboard;
    const std::shared_ptr<OverlayWindowService> _overlayWindow;
    const std::shared_ptr<PlatformService> _platform;
    const std::shared_ptr<PromptRefinementService> _refinement;
    const bool _refineToAiPrompt;
    const std::shared_ptr<AudioStreamSegmenter> _segmenter;
    const std::shared_ptr<TranscriptionHistoryWriter> _history;
    const std::shared_ptr<LiveTranscriptionCoordinator> _coordinator;
    const ModelMissingLookup _modelMissingLookup;

    DictationState _state = DictationState::idle;
    double _amplitude = 0.0;
    std::optional<QString> _partialText;
    Subscription _amplitudeSubscription;
    Subscription _pcmSubscription;
    Subscription _liveTextSubscription;
    // A stream error while a start is under way, reported once the start has its session.
    struct StreamErrorReport : ErrorReport {
        QString logPrefix;
    };
    struct StartStreamFailure {
        StreamErrorReport report;
    };

    bool _starting = false;
    bool _stopWhenStarted = false;
    std::optional<StreamErrorReport> _startStreamError;
    bool _microphoneClosing = false;
    std::optional<ErrorReport> _microphoneCloseError;
    // Audio from the microphone before the engine's session is open.
    QList<QByteArray> _pendingAudio;
    bool _sessionOpen = false;
    // Counts starts, so that a reset scheduled for an earlier dictation leaves a later one alone.
    quint64 _generation = 0;
};
