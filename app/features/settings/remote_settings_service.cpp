/*
 * Passes both calls straight to the shared backend client; the only work done here is stamping
 * each save with the current local time, to the millisecond, before the await.
 */
#include "remote_settings_service.h"

#include "core/backend/supabase_client.h"

#include <QDateTime>

QCoro::Task<std::optional<QJsonObject>> RemoteSettingsService::fetchSettings(QString userId)
{
    co_return co_await _client->fetchUserSettings(std::move(userId));
}

QCoro::Task<void> RemoteSettingsService::saveSettings(QString userId, QJsonObject settings)
{
    // Local date and time, ISO 8601 without a zone.
    const QString updatedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    co_await _client->saveUserSettings(std::move(userId), std::move(settings), updatedAt);
}
