#include "main_window.h"

#include "core/platform/linux/x11_compositor.h"
#include "platform/linux/x11_desktop.h"

#include <QTimer>
#include <QWindow>

namespace {

constexpr Qt::WindowFlags kOverlayFlags = Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                                          | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput;

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

MainWindow::MainWindow(QWidget* parent, CompositorCheck compositing)
    : QMainWindow(parent), _compositing(std::move(compositing))
{
    if (!_compositing)
        _compositing = [] { return X11Compositor().isRunning(); };
    setObjectName(QStringLiteral("mainWindow"));
}

WId MainWindow::_nativeId() const
{
    // QWidget::winId() can still name the native window that a flag change replaced.
    return windowHandle() ? windowHandle()->winId() : winId();
}

void MainWindow::showEvent(QShowEvent* event)
{
    // The native window exists and is not mapped yet: the window manager reads the desktop at
    // mapping. The window may have been re-created since overlay mode was set (flag changes do
    // that), so it is applied at every show.
    if (_isOverlayModeEnabled)
        x11_desktop::setOnAllDesktops(_nativeId(), true);
    // Qt's own input pass-through does not survive the native window being re-created by the
    // app's later flag changes; the input shape is set on the window being shown.
    x11_desktop::setClickThrough(_nativeId(), ignoresMouseEvents());
    QMainWindow::showEvent(event);
    // Qt writes the window's desktop when it maps the window; the request is made again once
    // it is mapped.
    if (_isOverlayModeEnabled) {
        QTimer::singleShot(0, this, [this] {
            if (_isOverlayModeEnabled && isVisible()) {
                x11_desktop::setOnAllDesktops(_nativeId(), true);
                x11_desktop::setClickThrough(_nativeId(), ignoresMouseEvents());
            }
        });
    }
}

bool MainWindow::isOpaque() const
{
    return !testAttribute(Qt::WA_TranslucentBackground);
}

bool MainWindow::ignoresMouseEvents() const
{
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

bool MainWindow::hasShadow() const
{
    return !windowFlags().testFlag(Qt::NoDropShadowWindowHint);
}

void MainWindow::_applyFlags(Qt::WindowFlags flags)
{
    if (flags == windowFlags())
        return;
    // Changing the flags of a shown window recreates it hidden; it comes back where it was.
    const bool wasVisible = isVisible();
    const QRect frame = geometry();
    setWindowFlags(flags);
    if (wasVisible) {
        setGeometry(frame);
        show();
    }
}

QString MainWindow::setOverlayMode(bool enabled, bool clickThrough)
{
    Qt::WindowFlags flags = windowFlags() & ~kOverlayFlags;
    if (enabled) {
        _isOverlayModeEnabled = true;
        // Without a compositing manager a see-through window shows black (and, above others,
        // nothing at all on some servers): it stays opaque then and the app cuts it to the
        // pill's shape.
        setAttribute(Qt::WA_TranslucentBackground, _compositing());
        QPalette transparent = palette();
        transparent.setColor(QPalette::Window, Qt::transparent);
        setPalette(transparent);
        flags |= Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
        if (clickThrough)
            flags |= Qt::WindowTransparentForInput;
        _applyFlags(flags);
    } else {
        _isOverlayModeEnabled = false;
        setAttribute(Qt::WA_TranslucentBackground, false);
        _applyFlags(flags);
    }
    // A shown window moves now; a hidden one (the usual case: the window is hidden before it
    // turns into the pill) is put on every desktop each time it is shown, below.
    if (isVisible()) {
        x11_desktop::setOnAllDesktops(_nativeId(), enabled);
        x11_desktop::setClickThrough(_nativeId(), ignoresMouseEvents());
    }
    return QStringLiteral("isOpaque=") + yesNo(isOpaque()) + QStringLiteral(" ignoresMouseEvents=")
           + yesNo(ignoresMouseEvents()) + QStringLiteral(" hasShadow=") + yesNo(hasShadow())
           + QStringLiteral(" backgroundColor=") + palette().color(QPalette::Window).name(QColor::HexArgb);
}
