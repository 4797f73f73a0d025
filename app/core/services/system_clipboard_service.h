#pragma once

#include "clipboard_service.h"

// The desktop's clipboard through Qt. On X11 this process serves the text to other
// applications for as long as it runs (or until something else is copied).
class SystemClipboardService final : public ClipboardService {
public:
    QCoro::Task<void> copyToClipboard(QString text) override;
};
