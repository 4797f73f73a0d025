#include "main_window.h"

#include "platform/linux/x11_desktop.h"

namespace {

constexpr Qt::WindowFlags kOverlayFlags =
    Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput;

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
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
        setAttribute(Qt::WA_TranslucentBackground, true);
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
    if (isVisible())
        x11_desktop::setOnAllDesktops(winId(), enabled);
    return QStringLiteral("isOpaque=") + yesNo(isOpaque()) + QStringLiteral(" ignoresMouseEvents=")
           + yesNo(ignoresMouseEvents()) + QStringLiteral(" hasShadow=") + yesNo(hasShadow())
           + QStringLiteral(" backgroundColor=") + palette().color(QPalette::Window).name(QColor::HexArgb);
}
