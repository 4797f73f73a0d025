/*
 * Switches one Qt top-level window between a floating and a normal form. Both changes go through
 * _setFlags(), which carries geometry and visibility across the flag change, and the size limits
 * follow after it. The window is not owned: once it is destroyed, commands do nothing and queries
 * return empty values. _setFlags() does not test for that itself, so its callers must.
 */
#include "qt_overlay_window.h"

namespace {
// A tool window stays out of the taskbar; frameless, it has no title bar.
constexpr Qt::WindowFlags kOverlayForm = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
} // namespace

QtOverlayWindow::QtOverlayWindow(QWidget* window) : _window(window) {}

bool QtOverlayWindow::isVisible() const
{
    return _window && _window->isVisible();
}

QRect QtOverlayWindow::bounds() const
{
    return _window ? _window->geometry() : QRect();
}

void QtOverlayWindow::setBounds(const QRect& bounds)
{
    if (_window)
        _window->setGeometry(bounds);
}

void QtOverlayWindow::hide()
{
    if (_window)
        _window->hide();
}

void QtOverlayWindow::showInactive()
{
    if (!_window)
        return;
    // show() reads this attribute, so it is set for this one call and then put back to leave later
    // shows as they were.
    const bool before = _window->testAttribute(Qt::WA_ShowWithoutActivating);
    _window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    _window->show();
    _window->setAttribute(Qt::WA_ShowWithoutActivating, before);
}

void QtOverlayWindow::move(const QPoint& topLeft)
{
    if (_window)
        _window->move(topLeft);
}

QSize QtOverlayWindow::minimumSize() const
{
    return _window ? _window->minimumSize() : QSize();
}

QSize QtOverlayWindow::maximumSize() const
{
    return _window ? _window->maximumSize() : QSize();
}

void QtOverlayWindow::_setFlags(Qt::WindowFlags flags)
{
    if (flags == _window->windowFlags())
        return;
    // Both values are read first because setWindowFlags() hides the window.
    const bool wasVisible = _window->isVisible();
    const QRect geometry = _window->geometry();
    _window->setWindowFlags(flags);
    _window->setGeometry(geometry);
    if (wasVisible)
        showInactive();
}

void QtOverlayWindow::applyOverlayForm(const QSize& size)
{
    if (!_window)
        return;
    // The window type is a field of several bits, so the old type is cleared before the tool type
    // goes in. Other hints are kept.
    _setFlags((_window->windowFlags() & ~Qt::WindowType_Mask) | kOverlayForm);
    _window->setMinimumSize(size);
    _window->setMaximumSize(size);
    _window->resize(size);
}

void QtOverlayWindow::applyNormalForm(const QSize& minimum, const QSize& maximum)
{
    if (!_window)
        return;
    _setFlags((_window->windowFlags() & ~(kOverlayForm | Qt::WindowType_Mask)) | Qt::Window);
    // The maximum goes first: while it is still the pill's size, it would hold back the growth a
    // larger minimum asks for.
    _window->setMaximumSize(maximum);
    _window->setMinimumSize(minimum);
}
