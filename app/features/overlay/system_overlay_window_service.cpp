/*
 * Works through a queue of window switches with one coroutine, so that no two switches interleave
 * at their suspension points. Each dictation state becomes a Switch; the call that finds no drain
 * running does the draining, and other calls only add to the queue. Enabling saves the window's
 * visibility, bounds and size limits before changing its form, and disabling puts them back.
 * _active tells which form the window is in. The service may be destroyed during a co_await, so
 * the switching coroutines test a QPointer to it before they touch members again.
 */
#include "system_overlay_window_service.h"

#include "core/foundation/dev_log.h"
#include "features/overlay/overlay_mode_controller.h"
#include "features/overlay/overlay_window.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

// Each axis contributes zero while the pointer is within the area's span. For a 1920 x 1080 area
// at the origin, the point (2000, 1100) is 80 and 20 away, giving 6400 + 400 = 6800. The 64-bit
// type keeps the squares from overflowing.
qint64 squaredDistance(const QPoint& p, const QRect& area)
{
    const qint64 left = area.left();
    const qint64 top = area.top();
    const qint64 right = qint64(area.left()) + area.width();
    const qint64 bottom = qint64(area.top()) + area.height();
    const qint64 dx = p.x() < left ? left - p.x() : p.x() > right ? p.x() - right : 0;
    const qint64 dy = p.y() < top ? top - p.y() : p.y() > bottom ? p.y() - bottom : 0;
    return dx * dx + dy * dy;
}

// A shared border belongs to one display only: with two 1920-wide displays side by side, x = 1920
// falls on the right one.
bool contains(const QRect& area, const QPoint& p)
{
    // Left and top edges inclusive, right and bottom exclusive.
    return p.x() >= area.left() && p.y() >= area.top() && p.x() < area.left() + area.width()
           && p.y() < area.top() + area.height();
}

} // namespace

SystemOverlayWindowService::SystemOverlayWindowService(Dependencies dependencies, QObject* parent)
    : QObject(parent), _d(std::move(dependencies))
{
}

QCoro::Task<void> SystemOverlayWindowService::onDictationStateChanged(DictationState state)
{
    switch (state) {
    case DictationState::recording:
    case DictationState::transcribing:
    case DictationState::cleaning:
    case DictationState::error: return _enqueue(Switch{true, false, false});
    case DictationState::idle:
    case DictationState::pasting: return _enqueue(Switch{false, false, false});
    }
    return _enqueue(Switch{false, false, false});
}

QCoro::Task<void> SystemOverlayWindowService::disableOverlay()
{
    // The request waits its turn behind switches already queued.
    return _enqueue(Switch{false, true, true});
}

QCoro::Task<void> SystemOverlayWindowService::_enqueue(Switch request)
{
    _queue.enqueue(request);
    // A running drain picks the request up in its loop. This task then completes before the switch
    // has run; settled() is the way to wait for it.
    if (!_draining)
        co_await _drain();
}

QCoro::Task<void> SystemOverlayWindowService::settled()
{
    // A loop, because another drain may have begun by the time the waiter resumes.
    while (_draining)
        co_await qCoro(this, &SystemOverlayWindowService::settledChanged);
}

QCoro::Task<void> SystemOverlayWindowService::_drain()
{
    QPointer<SystemOverlayWindowService> self(this);
    // Set before the first suspension, so requests that arrive meanwhile join the queue and do not
    // start a second drain.
    _draining = true;
    while (!_queue.isEmpty()) {
        const Switch next = _queue.dequeue();
        try {
            if (next.on)
                co_await _enableOverlay();
            else
                co_await _disableOverlayInternal(next.force, next.keepVisible);
        } catch (...) {
            // A window operation that fails ends its switch; the next one still runs.
            devlog::writeError(QStringLiteral("[overlay] switching failed: "), std::current_exception());
        }
        // After deletion even the loop condition would read a dead member.
        if (!self)
            co_return;
    }
    // Cleared before the signal, because settled() tests the flag again when it wakes.
    _draining = false;
    Q_EMIT settledChanged();
}

QCoro::Task<void> SystemOverlayWindowService::_setNativeOverlayMode(bool enabled, bool clickThrough)
{
    if (!_d.setNativeOverlayMode)
        co_return;
    // Swallowing the failure lets the rest of the switch run, so the window still changes its
    // form.
    try {
        co_await _d.setNativeOverlayMode(enabled, clickThrough);
    } catch (...) {
        devlog::writeError(QStringLiteral("[overlay] native overlay mode failed: "), std::current_exception());
    }
}

QCoro::Task<void> SystemOverlayWindowService::_enableOverlay()
{
    QPointer<SystemOverlayWindowService> self(this);
    // The snapshot is taken only on entry. Taken again when recording turns into transcribing, it
    // would save the pill's geometry as the normal one.
    if (!_active) {
        _wasVisible = _d.window->isVisible();
        _savedBounds = _d.window->bounds();
        _savedMinimum = _d.window->minimumSize();
        _savedMaximum = _d.window->maximumSize();
        // Set ahead of the steps that can fail, so that after an exception the next disabling
        // switch still restores the window.
        _active = true;
        _d.overlayMode->setOverlayMode(true);
        // Hiding first keeps the change of form out of sight.
        if (_wasVisible)
            _d.window->hide();
        co_await _setNativeOverlayMode(true, true);
        if (!self)
            co_return;
        _d.window->applyOverlayForm(overlaySize);
        // Placed while still hidden, so the pill does not appear at the old position first.
        _positionOverlay();
        _d.window->showInactive();
    }
    // Every later state that keeps the overlay places it again, on the display chosen first.
    _positionOverlay();
}

// For a window that was visible before the dictation, pasting restores the normal form and sets
// _showAfterDictation; the idle state that follows finds _active false, takes the flag and shows
// the window if it has been hidden since. Taking the flag clears it, so this happens once per
// dictation.
QCoro::Task<void> SystemOverlayWindowService::_disableOverlayInternal(bool force, bool keepVisible)
{
    QPointer<SystemOverlayWindowService> self(this);
    if (!_active) {
        // The window is in its normal form already. The paste hides it so that the user's app
        // is frontmost again; once the dictation is over, a window that was visible before it
        // comes back.
        const bool show = std::exchange(_showAfterDictation, false) || (force && keepVisible);
        if (show && !_d.window->isVisible())
            _d.window->showInactive();
        co_return;
    }
    const bool keep = keepVisible || _wasVisible;
    // A forced end settles the visibility right here and leaves nothing for a later idle state to
    // do.
    _showAfterDictation = keep && !force;
    if (!keep && _d.window->isVisible())
        _d.window->hide();
    _active = false;
    _d.overlayMode->setOverlayMode(false);
    // Forgetting the display lets the next dictation choose one by the pointer again.
    _overlayDisplayId.reset();
    co_await _setNativeOverlayMode(false, false);
    if (!self)
        co_return;
    // The limits go back before the bounds: under the pill's fixed size, a larger saved frame
    // could not be restored.
    _d.window->applyNormalForm(_savedMinimum, _savedMaximum);
    if (_savedBounds)
        _d.window->setBounds(*_savedBounds);
    if (keep && !_d.window->isVisible())
        _d.window->showInactive();
    else if (!keep)
        _d.window->hide();
}

// On a 1920 x 1040 work area at the origin, x is (1920 - 520) / 2 = 700 and y is 780 - 110 = 670.
// On one only 400 high, y would be 190 and is limited to 180, so the pill's bottom stays inside.
QPoint SystemOverlayWindowService::overlayPosition(const QRect& workArea)
{
    const int w = overlaySize.width();
    const int h = overlaySize.height();
    // A work area smaller than the pill keeps the pill's top-left corner inside it.
    const int x = std::max(workArea.left(), std::min(workArea.left() + (workArea.width() - w) / 2,
                                                     workArea.left() + workArea.width() - w));
    const int y = std::max(workArea.top(), std::min(int(workArea.top() + 0.75 * workArea.height() - h / 2.0),
                                                    workArea.top() + workArea.height() - h));
    return QPoint(x, y);
}

void SystemOverlayWindowService::_positionOverlay()
{
    _d.window->move(overlayPosition(_getOverlayDisplay().workArea()));
}

DisplayInfo SystemOverlayWindowService::_getOverlayDisplay()
{
    // Only the id is remembered, so a changed work area is picked up. If the display is gone or
    // the list cannot be read, a new one is chosen and remembered.
    if (_overlayDisplayId) {
        try {
            for (const DisplayInfo& display : _d.screens->displays()) {
                if (display.id == *_overlayDisplayId)
                    return display;
            }
        } catch (...) {
            // Resolved again below.
        }
    }
    const DisplayInfo display = _resolveActiveDisplay();
    _overlayDisplayId = display.id;
    return display;
}

// The pointer can be outside every work area, over a panel for example, which is why a nearest
// display is needed.
DisplayInfo SystemOverlayWindowService::displayForPointer(const QPoint& pointer, const QList<DisplayInfo>& displays,
                                                          const DisplayInfo& primary)
{
    if (displays.isEmpty())
        return primary;
    for (const DisplayInfo& display : displays) {
        if (contains(display.workArea(), pointer))
            return display;
    }
    // stable: equal distances keep the desktop's order.
    const auto nearest =
        std::min_element(displays.cbegin(), displays.cend(), [&](const DisplayInfo& a, const DisplayInfo& b) {
            return squaredDistance(pointer, a.workArea()) < squaredDistance(pointer, b.workArea());
        });
    return *nearest;
}

DisplayInfo SystemOverlayWindowService::_resolveActiveDisplay()
{
    try {
        return displayForPointer(_d.screens->pointerPosition(), _d.screens->displays(), _d.screens->primaryDisplay());
    } catch (...) {
        // If the primary display cannot be read either, the exception ends this switch and
        // _drain() logs it.
        return _d.screens->primaryDisplay();
    }
}
