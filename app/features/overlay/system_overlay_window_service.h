#pragma once

#include "features/overlay/overlay_window_service.h"
#include "features/overlay/screen_info.h"

#include <QObject>
#include <QQueue>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class OverlayModeController;
class OverlayWindow;

// Turns the app's one window into the floating status pill while a dictation runs (520 x 220,
// low and centred on the work area of the display that holds the pointer, above other windows,
// click-through, never taking the keyboard) and back into the normal window when it ends (its
// frame and its size limits as they were), shown again only if it was visible before.
//
// State changes come without waiting for each other, so their switches could overlap: they are
// queued and run one after the other, and the window ends in the form of the last change.
class SystemOverlayWindowService final : public QObject, public OverlayWindowService {
    Q_OBJECT
public:
    static constexpr QSize overlaySize{520, 220};

    struct Dependencies {
        std::shared_ptr<OverlayModeController> overlayMode;
        std::shared_ptr<OverlayWindow> window;
        std::shared_ptr<ScreenInfo> screens;
        // The host's native overlay mode; failures are ignored.
        std::function<QCoro::Task<void>(bool enabled, bool clickThrough)> setNativeOverlayMode;
    };

    explicit SystemOverlayWindowService(Dependencies dependencies, QObject* parent = nullptr);

    QCoro::Task<void> onDictationStateChanged(DictationState state) override;
    // Ends the pill at once (the tray's Show, say) and leaves the window visible; a window that
    // is not the pill is left as it is.
    QCoro::Task<void> disableOverlay() override;
    // Completes once every queued switch has run.
    QCoro::Task<void> settled();

    bool isActive() const { return _active; }
    std::optional<QRect> savedBounds() const { return _savedBounds; }
    std::optional<QString> overlayDisplayId() const { return _overlayDisplayId; }

    // The display for a pointer position: the first whose work area holds it, else the nearest
    // by squared distance (the first of equals); the primary display when there are none.
    static DisplayInfo displayForPointer(const QPoint& pointer, const QList<DisplayInfo>& displays,
                                         const DisplayInfo& primary);
    // The pill's top-left corner on a work area: centred across, its middle three quarters down.
    static QPoint overlayPosition(const QRect& workArea);

Q_SIGNALS:
    void settledChanged();

private:
    struct Switch {
        bool on = false;
        bool force = false;
        bool keepVisible = false;
    };

    QCoro::Task<void> _enqueue(Switch request);
    QCoro::Task<void> _drain();
    QCoro::Task<void> _enableOverlay();
    QCoro::Task<void> _disableOverlayInternal(bool force, bool keepVisible);
    QCoro::Task<void> _setNativeOverlayMode(bool enabled, bool clickThrough);
    void _positionOverlay();
    DisplayInfo _getOverlayDisplay();
    DisplayInfo _resolveActiveDisplay();

    Dependencies _d;
    bool _active = false;
    bool _wasVisible = false;
    bool _showAfterDictation = false;
    std::optional<QRect> _savedBounds;
    QSize _savedMinimum;
    QSize _savedMaximum;
    std::optional<QString> _overlayDisplayId;
    QQueue<Switch> _queue;
    bool _draining = false;
};
