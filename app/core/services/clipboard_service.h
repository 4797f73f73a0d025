#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The system clipboard.
class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // Replaces the clipboard's content with the text as plain text; resolves when done.
    virtual QCoro::Task<void> copyToClipboard(QString text) = 0;
};
