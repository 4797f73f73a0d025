#include "system_clipboard_service.h"

#include "core/foundation/app_exceptions.h"

#include <QClipboard>
#include <QGuiApplication>

QCoro::Task<void> SystemClipboardService::copyToClipboard(QString text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw PlatformServiceException(QStringLiteral("The clipboard is not available."));
    clipboard->setText(text, QClipboard::Clipboard);
    co_return;
}
