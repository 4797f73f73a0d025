#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// A display as the desktop reports it, in desktop coordinates.
struct DisplayInfo {
    QString id;
    QSize size;
    // The part not covered by panels; when the desktop does not say, the whole display.
    std::optional<QPoint> workAreaPosition;
    std::optional<QSize> workAreaSize;

    QRect workArea() const { return QRect(workAreaPosition.value_or(QPoint(0, 0)), workAreaSize.value_or(size)); }
};

// Where the pointer is and which displays there are. Any call may throw when the desktop
// cannot answer.
class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    virtual QPoint pointerPosition() const = 0;
    virtual QList<DisplayInfo> displays() const = 0;
    virtual DisplayInfo primaryDisplay() const = 0;
};
