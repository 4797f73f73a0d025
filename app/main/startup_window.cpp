#include "startup_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
constexpr QSize kStartSize(1120, 760);
constexpr QSize kMinimumSize(960, 640);
} // namespace

void applyStartupWindowOptions(QWidget* window)
{
    window->setWindowState(window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    window->resize(kStartSize);

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        QPoint topLeft =
            area.topLeft() + QPoint((area.width() - kStartSize.width()) / 2, (area.height() - kStartSize.height()) / 2);
        // On a display smaller than the window, keep the title bar reachable.
        topLeft.setX(std::max(topLeft.x(), area.left()));
        topLeft.setY(std::max(topLeft.y(), area.top()));
        window->move(topLeft);
    }

    window->setMinimumSize(kMinimumSize);
    window->setWindowTitle(QStringLiteral("Ondrelis"));

    window->show();
    window->raise();
    window->activateWindow();
}
