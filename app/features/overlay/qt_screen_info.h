#pragma once

#include "features/overlay/screen_info.h"

// The displays and the pointer as Qt knows them: each screen's name, size and available
// geometry (the work area), and the cursor's position.
class QtScreenInfo final : public ScreenInfo {
public:
    QPoint pointerPosition() const override;
    QList<DisplayInfo> displays() const override;
    DisplayInfo primaryDisplay() const override;
};
