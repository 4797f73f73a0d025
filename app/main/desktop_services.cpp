#include "desktop_services.h"

#include "core/channels/channel_names.h"
#include "core/channels/method_channel.h"
#include "core/foundation/app_exceptions.h"
#include "core/platform/linux/x11_compositor.h"
#include "core/platform/linux/xdg_autostart_entry.h"
#include "core/platform/linux/xtest_key_event_poster.h"
#include "core/services/system_clipboard_service.h"
#include "core/services/system_platform_service.h"
#include "features/hotkey/platform/linux/x11_global_hotkeys.h"
#include "features/hotkey/system_hotkey_service.h"
#include "features/overlay/overlay_mode_controller.h"
#include "features/overlay/qt_overlay_window.h"
#include "features/overlay/qt_screen_info.h"
#include "features/overlay/system_overlay_window_service.h"
#include "features/recording/audio_recording_service.h"
#include "features/recording/qt_audio_recorder.h"
#include "features/tray/system_tray_service.h"
#include "features/updates/system_app_update_service.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

void addDesktopServices(ServiceLocatorDependencies& dependencies, const HostContext& host)
{
    dependencies.clipboard = std::make_shared<SystemClipboardService>();

    std::shared_ptr<MethodChannel> accessibility;
    if (host.messenger)
        accessibility = std::make_shared<MethodChannel>(channel_names::accessibility, host.messenger);
    QPointer<QMainWindow> window(host.mainWindow);
    auto platform = std::make_shared<SystemPlatformService>(accessibility, std::make_shared<XTestKeyEventPoster>(),
                                                            [window]() -> QCoro::Task<void> {
                                                                if (window)
                                                                    window->hide();
                                                                co_return;
                                                            });
    platform->setPrimarySelectionFiller([] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection())
            clipboard->setText(clipboard->text(QClipboard::Clipboard), QClipboard::Selection);
    });
    platform->setClipboardReader([] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); });
    dependencies.platform = platform;

    dependencies.hotkeys = std::make_shared<SystemHotkeyService>(makeShared<X11GlobalHotkeys>());
    dependencies.recording = std::make_shared<AudioRecordingService>(makeShared<QtAudioRecorder>());
    dependencies.makeRecorder = [] { return makeShared<QtAudioRecorder>(); };
    dependencies.openBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // The window turns into the floating pill while a dictation runs.
    auto overlayMode = makeShared<OverlayModeController>();
    SystemOverlayWindowService::Dependencies overlay;
    overlay.overlayMode = overlayMode;
    overlay.window = std::make_shared<QtOverlayWindow>(host.mainWindow);
    overlay.screens = std::make_shared<QtScreenInfo>();
    if (host.messenger) {
        auto channel = std::make_shared<MethodChannel>(channel_names::windowOverlay, host.messenger);
        overlay.setNativeOverlayMode = [channel](bool enabled, bool clickThrough) -> QCoro::Task<void> {
            const QVariantMap arguments{{QStringLiteral("enabled"), enabled},
                                        {QStringLiteral("clickThrough"), clickThrough}};
            auto call = channel->invokeMethod(QStringLiteral("setOverlayMode"), arguments);
            const MethodReply reply = co_await std::move(call);
            if (!reply.isSuccess())
                throw PlatformServiceException(QStringLiteral("The window's overlay mode was refused: ")
                                               + reply.message);
        };
    }
    dependencies.overlayMode = overlayMode;
    dependencies.compositor = std::make_shared<X11Compositor>();
    dependencies.tray = makeShared<SystemTrayService>();
    if (host.messenger)
        dependencies.updates = std::make_shared<SystemAppUpdateService>(
            std::make_shared<MethodChannel>(channel_names::updater, host.messenger));
    dependencies.loginItem = std::make_shared<XdgAutostartEntry>(XdgAutostartEntry::defaultDirectory(),
                                                                 QCoreApplication::applicationFilePath());
    // ONDRELIS_OVERLAY=off keeps the window as it is during a dictation (no pill): for measuring
    // what the pill costs.
    if (qEnvironmentVariable("ONDRELIS_OVERLAY") != QLatin1String("off"))
        dependencies.overlayWindow = makeShared<SystemOverlayWindowService>(std::move(overlay));
}
