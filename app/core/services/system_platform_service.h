#pragma once

#include "core/platform/key_event_poster.h"
#include "platform_service.h"

#include <chrono>
#include <functional>
#include <memory>

class MethodChannel;

// Pastes by posting the paste chord into the application the user was working in, after this
// app's window got out of the way.
class SystemPlatformService final : public PlatformService {
public:
    struct Timing {
        // After the window is hidden, before anything is posted: the other app becomes frontmost.
        std::chrono::milliseconds afterHide{600};
        // How long to wait for the user to let go of the shortcut's modifiers before they are
        // released for them (a Shift still down would turn the chord into Control+Shift+V).
        std::chrono::milliseconds modifierRelease{1000};
        std::chrono::milliseconds modifierPoll{10};
    };

    using HideMainWindow = std::function<QCoro::Task<void>()>;

    SystemPlatformService(std::shared_ptr<MethodChannel> accessibilityChannel, std::shared_ptr<KeyEventPoster> poster,
                          HideMainWindow hideMainWindow, Timing timing);
    SystemPlatformService(std::shared_ptr<MethodChannel> accessibilityChannel, std::shared_ptr<KeyEventPoster> poster,
                          HideMainWindow hideMainWindow)
        : SystemPlatformService(std::move(accessibilityChannel), std::move(poster), std::move(hideMainWindow), Timing{})
    {
    }

    // The host's answer wins when it is true; otherwise whether keystrokes can be posted.
    QCoro::Task<bool> hasAccessibilityPermission() override;
    QCoro::Task<bool> requestAccessibilityPermission() override;
    QCoro::Task<void> simulatePaste() override;

    // The chord as posted into most apps: Control down, V down, V up (all with the Control
    // flag), Control up. Terminal emulators get their own (see paste_chords).
    static QList<KeyEventPoster::KeyEvent> pasteChord();

    // Puts the clipboard's text into the primary selection, for apps that paste from there.
    void setPrimarySelectionFiller(std::function<void()> fill) { _fillPrimarySelection = std::move(fill); }
    // Reads the clipboard's text: a text of several lines is not pasted into a terminal, where
    // each line could run as a command (the user pastes it, or not).
    void setClipboardReader(std::function<QString()> read) { _readClipboard = std::move(read); }

    static inline const QString kSeveralLinesIntoATerminal =
        QStringLiteral("The text has several lines, so it was not pasted into the terminal, where each line could "
                       "run as a command. It is on the clipboard: paste it yourself if you mean to.");

private:
    QCoro::Task<bool> _ask(QString method);

    std::shared_ptr<MethodChannel> _channel;
    std::shared_ptr<KeyEventPoster> _poster;
    HideMainWindow _hideMainWindow;
    Timing _timing;
    std::function<void()> _fillPrimarySelection;
    std::function<QString()> _readClipboard;
};
