#pragma once

#include <QChar>
#include <QFont>
#include <QString>

// The icons the screens use, drawn from the Material Design Icons font of the distribution's
// fonts-materialdesignicons-webfont package.
enum class QuilIcon : char16_t {
    microphone = 0xF36C,
    microphoneOff = 0xF36D,
    microphoneOutline = 0xF36E,
    keyboard = 0xF30C,
    download = 0xF1DA,
    check = 0xF12C,
    checkCircle = 0xF5E0,
    checkCircleOutline = 0xF5E1,
    close = 0xF156,
    chevronDown = 0xF140,
    menuDown = 0xF35D,
    settings = 0xF493,
    history = 0xF2DA,
    home = 0xF2DC,
    dashboard = 0xF56E,
    account = 0xF004,
    accountOutline = 0xF013,
    accountCircle = 0xF009,
    key = 0xF306,
    information = 0xF2FC,
    informationOutline = 0xF2FD,
    alert = 0xF026,
    alertOutline = 0xF02A,
    alertCircleOutline = 0xF5D6,
    refresh = 0xF450,
    deleteIcon = 0xF1C0,
    cloud = 0xF15F,
    cloudOutline = 0xF163,
    stop = 0xF4DB,
    play = 0xF40A,
    record = 0xF44B,
    lockOutline = 0xF341,
    radioboxBlank = 0xF43D,
    tune = 0xF62E,
    autoFix = 0xF068,
    timerSand = 0xF51F,
    bars = 0xF41F,
    magnify = 0xF349,
    clockOutline = 0xF150,
    chevronLeft = 0xF141,
    chevronRight = 0xF142,
    google = 0xF2AD,
};

// The icon font at a pixel size; quilHasIconFont() says whether the system has it (without it
// icons draw as a plain ring).
QFont quilIconFont(int pixelSize);
bool quilHasIconFont();
inline QString quilIconText(QuilIcon icon)
{
    return QString(QChar(char16_t(icon)));
}
