#pragma once

#include "core/foundation/timers.h"
#include "core/state/dictation_state.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <memory>
#include <optional>

class CurrentDictationController;
class DictationController;
class FollowedDictationController;
class OverlayStatusPill;
class WhisperWarmupController;

// What a dictation is doing, as a pill: recording with the level and the words heard so far,
// transcribing, polishing, or failed; nothing (and no space) while idle or pasting. An error
// message from the controller is held for 4 seconds: while the controller is idle the pill shows
// "Error" then, otherwise a badge on the leading indicator. While recording without a speech
// model it asks for one instead.
//
// Compact, it is the whole floating overlay window: the pill centred at its natural size.
// Otherwise (the dashboard) the pill is left-aligned in the available width.
class RecordingOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int errorHoldMs = 4000;

    struct Inputs {
        std::shared_ptr<CurrentDictationController> controller;
        // None when the app has no warm-up (the model-required card and "Model loading…" need it).
        std::shared_ptr<WhisperWarmupController> warmup;
        bool compact = false;
        // The error hold's and the pill's timers; none: real time.
        std::shared_ptr<Timers> timers;
    };

    explicit RecordingOverlay(Inputs inputs, QWidget* parent = nullptr);
    ~RecordingOverlay() override;

    // The state the pill shows: the controller's, except "error" while an error message is held
    // and the controller is idle.
    DictationState shownState() const;
    std::optional<QString> errorMessage() const { return _errorMessage; }
    bool showsModelRequired() const;
    OverlayStatusPill* pill() const { return _pill; }

private:
    void _onError(const QString& message);
    void _sync();

    Inputs _inputs;
    std::optional<QString> _errorMessage;
    std::unique_ptr<OneShotTimer> _clearError;
    std::unique_ptr<FollowedDictationController> _controller;
    OverlayStatusPill* _pill;
    QWidget* _modelRequired;
};
