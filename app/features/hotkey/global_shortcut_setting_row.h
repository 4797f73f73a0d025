#pragma once

#include "hotkey_combination.h"

#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class GlobalShortcutDisplay;
class QuilCircularWaveLoader;
class QuilSettingsRow;
class QTimer;

// The settings row that shows the dictation shortcut and records a new one. A click (or Enter
// or Space on the focused row) starts recording: the row takes the keyboard focus (never the
// whole desktop's keyboard), and the main key pressed with the modifiers held at that moment
// becomes the candidate, committed when that same key comes up. Modifiers alone never end
// recording, and every key (Escape and Tab too) is recorded rather than acted on. A key that
// types (a letter, a digit, Space, Enter...) needs Ctrl, Alt or Super with it. Recording ends
// without a change when the row loses the focus, is hidden, or hears no key for a while (a
// window destroyed while it records takes the shortcut with it instead). The
// candidate goes to the change request; a message back keeps the row recording and is raised
// for a toast.
class GlobalShortcutSettingRow : public QWidget {
    Q_OBJECT
public:
    using ChangeRequest = std::function<QCoro::Task<QString>(HotkeyCombination candidate)>;

    // How long recording waits for a key before it ends, unless set otherwise.
    static constexpr int kIdleTimeoutMs = 15000;
    static inline const QString kNeedsModifierMessage =
        QStringLiteral("Add Ctrl, Alt or Super to this key: on its own it is needed for typing.");

    GlobalShortcutSettingRow(const QString& title, const HotkeyCombination& current, ChangeRequest request,
                             QWidget* parent = nullptr);

    void setCurrentShortcut(const HotkeyCombination& shortcut);
    const HotkeyCombination& currentShortcut() const { return _current; }

    bool isRecording() const { return _recording; }
    bool isSaving() const { return _saving; }
    // What the recorder shows (the current shortcut when none).
    const std::optional<HotkeyCombination>& shownShortcut() const { return _shown; }

    void startRecording();
    void setIdleTimeout(int milliseconds);
    // Ends recording without a change (at once, or once a save under way is over).
    void stopRecording();

    // The recorder's handling of one key event, as the row receives them.
    void handleKey(QKeyEvent* event);

Q_SIGNALS:
    void messageRaised(const QString& message);
    void recordingChanged(bool recording);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _setRecording(bool recording);
    void _stopUnlessAttended();
    void _sync();
    QCoro::Task<void> _capture(HotkeyCombination candidate);

    HotkeyCombination _current;
    ChangeRequest _request;
    QuilSettingsRow* _row;
    GlobalShortcutDisplay* _display;
    QWidget* _recorder;
    GlobalShortcutDisplay* _recorderDisplay;
    QuilCircularWaveLoader* _busy;
    bool _recording = false;
    bool _saving = false;
    bool _stopAfterSaving = false;
    QTimer* _idleTimer;
    std::optional<HotkeyCombination> _shown;
    QSet<ModifierKey> _held;
    std::optional<quint32> _pendingMainKey;
    std::optional<HotkeyCombination> _candidate;
};
