#pragma once

#include <QString>
#include <QtGlobal>

// A Wayland session, where X11 facilities (key grabs, posted keystrokes) reach only X clients.
inline bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
           || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"));
}
