#include "system_platform_service.h"

#include "core/channels/method_channel.h"
#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/services/paste_chords.h"

#include <QElapsedTimer>

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace {

// A wait that never ends early (a coarse timer may fire up to 5 % before its time). The timer
// outlives its own timeout signal: the coroutine resumes inside that signal.
QCoro::Task<void> sleepPrecisely(std::chrono::milliseconds duration)
{
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer).waitForTimeout();
    timer->deleteLater();
}

} // namespace

SystemPlatformService::SystemPlatformService(std::shared_ptr<MethodChannel> accessibilityChannel,
                                             std::shared_ptr<KeyEventPoster> poster, HideMainWindow hideMainWindow,
                                             Timing timing)
    : _channel(std::move(accessibilityChannel)), _poster(std::move(poster)), _hideMainWindow(std::move(hideMainWindow)),
      _timing(timing)
{
}

QList<KeyEventPoster::KeyEvent> SystemPlatformService::pasteChord()
{
    return paste_chords::chord(paste_chords::Kind::controlV);
}

QCoro::Task<bool> SystemPlatformService::_ask(QString method)
{
    bool answer = false;
    if (_channel) {
        try {
            answer = (co_await _channel->invokeMethod(method)).toBoolOrFalse();
        } catch (...) {
            answer = false;
        }
    }
    // The session's own check runs in every case.
    const bool native = _poster && _poster->canPost();
    co_return answer || native;
}

QCoro::Task<bool> SystemPlatformService::hasAccessibilityPermission()
{
    co_return co_await _ask(QStringLiteral("isTrusted"));
}

QCoro::Task<bool> SystemPlatformService::requestAccessibilityPermission()
{
    co_return co_await _ask(QStringLiteral("promptAndOpenSettings"));
}

QCoro::Task<void> SystemPlatformService::simulatePaste()
{
    if (_hideMainWindow)
        co_await _hideMainWindow();
    co_await sleepPrecisely(_timing.afterHide);

    if (!co_await hasAccessibilityPermission()) {
        devlog::write(QStringLiteral("Accessibility permission not granted. Requesting..."));
        const bool granted = co_await requestAccessibilityPermission();
        devlog::write(QStringLiteral("Permission request result: ")
                      + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        throw PlatformServiceException(
            QStringLiteral("Ondrelis may not type into other apps on this desktop yet: allow it in the setup "
                           "checklist's accessibility step, then dictate again."));
    }

    // The shortcut that ended the dictation may still be held.
    QElapsedTimer waited;
    waited.start();
    while (_poster->modifiersHeld() && waited.elapsed() < _timing.modifierRelease.count())
        co_await sleepPrecisely(_timing.modifierPoll);
    if (_poster->modifiersHeld())
        _poster->releaseModifiers();

    // Terminal emulators do not paste on Control+V.
    const QStringList app = _poster->focusedAppNames();
    const paste_chords::Kind kind = paste_chords::kindForApp(app);
    if (kind != paste_chords::Kind::controlV && _readClipboard && _readClipboard().contains(QLatin1Char('\n'))) {
        devlog::write(QStringLiteral("Paste: ") + app.value(0)
                      + QStringLiteral(" is a terminal and the text has several lines; left to the user"));
        throw PasteWithheldException(kSeveralLinesIntoATerminal);
    }
    if (kind != paste_chords::Kind::controlV)
        devlog::write(QStringLiteral("Paste: ") + app.value(0)
                      + (kind == paste_chords::Kind::controlShiftV
                             ? QStringLiteral(" is a terminal; posting Control+Shift+V")
                             : QStringLiteral(" is a terminal; posting Shift+Insert")));
    if (kind == paste_chords::Kind::shiftInsertPrimary && _fillPrimarySelection)
        _fillPrimarySelection();
    _poster->post(paste_chords::chord(kind));
}
