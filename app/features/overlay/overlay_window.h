#pragma once

#include <QRect>
#include <QSize>

// The window operations the overlay service uses on the app's one window. Geometry is the
// window's content rectangle in desktop coordinates.
class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;

    virtual bool isVisible() const = 0;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual void hide() = 0;
    // Shows the window without taking the keyboard from the app the user is in.
    virtual void showInactive() = 0;
    virtual void move(const QPoint& topLeft) = 0;
    // The sizes the window may be resized between now.
    virtual QSize minimumSize() const = 0;
    virtual QSize maximumSize() const = 0;

    // The pill's form: above other windows, out of the taskbar, frameless, a fixed size. (The
    // host's native overlay mode makes it see-through and click-through.)
    virtual void applyOverlayForm(const QSize& size) = 0;
    // The normal form: a title bar with its buttons, not above others, in the taskbar,
    // resizable between the two sizes.
    virtual void applyNormalForm(const QSize& minimum, const QSize& maximum) = 0;
};
