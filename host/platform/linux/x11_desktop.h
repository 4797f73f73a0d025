#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// What the host asks of the X11 desktop: which application is active, bringing one forward, and
// keeping a window on every desktop. Without an X11 display each answers "nothing".
namespace x11_desktop {

// The class of the active window's application (its WM_CLASS class), or none.
std::optional<QString> activeAppToken();

// Brings forward the first top-level window whose WM_CLASS class (or instance) is the token and
// gives it the keyboard. False when no such window exists or the display refused.
bool activateApp(const QString& token);

// Shows the window on every virtual desktop (the window manager's sticky state), or back on one.
void setOnAllDesktops(WId window, bool onAll);
// Lets pointer input pass through the window to whatever lies beneath (an empty input shape),
// or gives the window its input back.
void setClickThrough(WId window, bool clickThrough);

// The desktop a window asks to be on (0xFFFFFFFF: every desktop), or none when it does not say.
std::optional<unsigned long> desktopOf(WId window);

} // namespace x11_desktop
