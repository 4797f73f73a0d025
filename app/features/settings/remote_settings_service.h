#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SupabaseClient;

// The account's copy of the mirrored settings: one "user_settings" row per user on the hosted
// backend, read and written as the signed-in user.
class RemoteSettingsService {
public:
    explicit RemoteSettingsService(std::shared_ptr<SupabaseClient> client) : _client(std::move(client)) {}
    virtual ~RemoteSettingsService() = default;

    // The row's settings object; none when the user has no row (or its object is null).
    virtual QCoro::Task<std::optional<QJsonObject>> fetchSettings(QString userId);
    // Inserts or updates the user's row, stamped with the local time of the write.
    virtual QCoro::Task<void> saveSettings(QString userId, QJsonObject settings);

private:
    std::shared_ptr<SupabaseClient> _client;
};
