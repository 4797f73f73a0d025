/*
 * Asks Qt afresh on each call and caches nothing, so a display that is added or removed shows in
 * the next answer.
 */
#include "qt_screen_info.h"

#include "core/foundation/app_exceptions.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

DisplayInfo infoOf(const QScreen* screen)
{
    DisplayInfo info;
    info.id = screen->name();
    info.size = screen->geometry().size();
    // Both work area fields are filled here, so DisplayInfo::workArea() does not need its
    // fallbacks.
    const QRect available = screen->availableGeometry();
    info.workAreaPosition = available.topLeft();
    info.workAreaSize = available.size();
    return info;
}

} // namespace

QPoint QtScreenInfo::pointerPosition() const
{
    return QCursor::pos();
}

QList<DisplayInfo> QtScreenInfo::displays() const
{
    QList<DisplayInfo> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.append(infoOf(screen));
    return result;
}

DisplayInfo QtScreenInfo::primaryDisplay() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without screens displays() can return an empty list, but a single display has no empty form,
    // hence the exception.
    if (!screen)
        throw PlatformServiceException(QStringLiteral("No display is connected."));
    return infoOf(screen);
}
