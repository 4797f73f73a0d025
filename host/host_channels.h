#pragma once

#include "core/channels/method_channel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class MainWindow;

// The host's three method channels on the application library's messenger: accessibility
// (whether keystrokes can be posted), the updater (none on Linux yet) and the window overlay.
// Argument errors and unknown methods are answered at once; other calls are carried out on the
// event loop and answered from there. While the window is gone, the updater and overlay
// channels answer false to every call.
class HostChannels {
public:
    // What the handlers ask of the desktop.
    struct Desktop {
        std::function<bool()> isTrusted;
        std::function<std::optional<QString>()> activeAppToken;
        std::function<bool(const QString& token)> activateApp;

        // X11: trusted with XTest, the active window's WM_CLASS as the token.
        static Desktop system();
    };

    HostChannels(BinaryMessenger* messenger, MainWindow* window, Desktop desktop = Desktop::system());
    ~HostChannels();

private:
    void _accessibility(const MethodChannel::MethodCall& call, const MethodResult& result);
    void _updater(const MethodChannel::MethodCall& call, const MethodResult& result);
    void _windowOverlay(const MethodChannel::MethodCall& call, const MethodResult& result);
    // Runs the work on the event loop and answers with what it gives.
    void _later(const MethodResult& result, std::function<QVariant()> work);

    MethodChannel _accessibilityChannel;
    MethodChannel _updaterChannel;
    MethodChannel _windowOverlayChannel;
    QPointer<MainWindow> _window;
    Desktop _desktop;
    QObject _context; // queued work dies with the channels
};
