/*
 * Answers method calls from the application library by passing them to the main window or to a set
 * of replaceable desktop functions. Each handler picks the method and checks its arguments while
 * the call is being delivered; _later then runs the actual work from the event loop and sends its
 * return value as the answer. Desktop state is therefore read when the work runs, not when the
 * call arrives.
 */
#include "host_channels.h"

#include "core/channels/channel_names.h"
#include "core/foundation/dev_log.h"
#include "core/platform/linux/xtest_key_event_poster.h"
#include "main_window.h"
#include "platform/linux/x11_desktop.h"

#include <QTimer>

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

HostChannels::Desktop HostChannels::Desktop::system()
{
    // Filled in the order the fields are declared: isTrusted, activeAppToken, activateApp.
    return {[] { return XTestKeyEventPoster::sessionSupportsPosting(); }, [] { return x11_desktop::activeAppToken(); },
            [](const QString& token) { return x11_desktop::activateApp(token); }};
}

HostChannels::HostChannels(BinaryMessenger* messenger, MainWindow* window, Desktop desktop)
    : _accessibilityChannel(channel_names::accessibility, messenger),
      _updaterChannel(channel_names::updater, messenger),
      _windowOverlayChannel(channel_names::windowOverlay, messenger), _window(window), _desktop(std::move(desktop))
{
    _accessibilityChannel.setMethodCallHandler(
        [this](const auto& call, const auto& result) { _accessibility(call, result); });
    _updaterChannel.setMethodCallHandler([this](const auto& call, const auto& result) { _updater(call, result); });
    _windowOverlayChannel.setMethodCallHandler(
        [this](const auto& call, const auto& result) { _windowOverlay(call, result); });
}

HostChannels::~HostChannels()
{
    // The handlers capture this, so they are taken off the channels before any member is
    // destroyed.
    _accessibilityChannel.setMethodCallHandler({});
    _updaterChannel.setMethodCallHandler({});
    _windowOverlayChannel.setMethodCallHandler({});
}

void HostChannels::_later(const MethodResult& result, std::function<QVariant()> work)
{
    // With _context as the receiver, Qt drops the queued call once _context is destroyed, and then
    // neither the work nor the answer happens. It is declared last and so destroyed first, while
    // the members the work uses still exist. The work can only answer success; errors must be
    // reported before queueing.
    QTimer::singleShot(0, &_context, [result, work = std::move(work)] { result.success(work()); });
}

void HostChannels::_accessibility(const MethodChannel::MethodCall& call, const MethodResult& result)
{
    // There is no prompt to show on Linux: asking again gives the same answer.
    if (call.method == QLatin1String("isTrusted") || call.method == QLatin1String("promptAndOpenSettings"))
        _later(result, [this] { return QVariant(_desktop.isTrusted && _desktop.isTrusted()); });
    else
        result.notImplemented();
}

void HostChannels::_updater(const MethodChannel::MethodCall& call, const MethodResult& result)
{
    // Tested before the method name, so even an unknown method gets false here, not
    // notImplemented.
    if (!_window) {
        result.success(false);
        return;
    }
    // No updater exists on Linux yet: checks cannot start, and asking for one does nothing.
    if (call.method == QLatin1String("canCheckForUpdates"))
        _later(result, [] { return QVariant(false); });
    else if (call.method == QLatin1String("checkForUpdates")
             || call.method == QLatin1String("checkForUpdatesInBackground"))
        _later(result, [] { return QVariant(true); });
    else
        result.notImplemented();
}

void HostChannels::_windowOverlay(const MethodChannel::MethodCall& call, const MethodResult& result)
{
    if (!_window) {
        result.success(false);
        return;
    }
    // Arguments that are not a map count as an empty one, so methods that need an argument answer
    // bad_args below.
    const QVariantMap arguments =
        call.arguments.typeId() == QMetaType::QVariantMap ? call.arguments.toMap() : QVariantMap();
    if (call.method == QLatin1String("setOverlayMode")) {
        const QVariant enabledValue = arguments.value(QStringLiteral("enabled"));
        // The type is checked because QVariant would convert other values: a number 1 or a text
        // "true" is refused, not read as true.
        if (enabledValue.typeId() != QMetaType::Bool) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("Missing enabled"));
            return;
        }
        const bool enabled = enabledValue.toBool();
        const QVariant clickValue = arguments.value(QStringLiteral("clickThrough"));
        // A missing or non-boolean clickThrough follows enabled: enabled=true alone gives true.
        const bool clickThrough = clickValue.typeId() == QMetaType::Bool ? clickValue.toBool() : enabled;
        // The window can go away between the call and this work, so the pointer is tested again
        // inside.
        _later(result, [this, enabled, clickThrough] {
            if (!_window)
                return QVariant(false);
            devlog::write(QStringLiteral("[overlay] setOverlayMode enabled=") + yesNo(enabled)
                          + QStringLiteral(" clickThrough=") + yesNo(clickThrough));
            // Click-through never outlives the overlay mode: enabled=false with clickThrough=true
            // passes false, although the log line above shows the requested true.
            const QString applied = _window->setOverlayMode(enabled, enabled && clickThrough);
            devlog::write(QStringLiteral("[overlay] applied: ") + applied);
            return QVariant(true);
        });
    } else if (call.method == QLatin1String("getActiveAppToken")) {
        _later(result, [this] {
            // No desktop function or no active app both answer null, which the caller can tell
            // apart from an empty token.
            const std::optional<QString> token = _desktop.activeAppToken ? _desktop.activeAppToken() : std::nullopt;
            return token ? QVariant(*token) : QVariant();
        });
    } else if (call.method == QLatin1String("restoreFocus")) {
        const QVariant token = arguments.value(QStringLiteral("token"));
        if (token.typeId() != QMetaType::QString) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("Missing token"));
            return;
        }
        // The token is copied into the work as a string, since the call's arguments are only a
        // reference here. Without an activateApp function the answer is false.
        _later(result, [this, token = token.toString()] {
            return QVariant(_desktop.activateApp && _desktop.activateApp(token));
        });
    } else {
        result.notImplemented();
    }
}
