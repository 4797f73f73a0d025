#pragma once

#include "core/backend/supabase_client.h"
#include "core/foundation/app_exceptions.h"
#include "core/services/platform_paths.h"
#include "core/services/preferences_store.h"
#include "core/services/secret_store.h"

#include <QDir>
#include <QHash>
#include <QVariant>

// Preferences in memory; writes can be made to fail.
class MemoryPreferences : public PreferencesStore {
public:
    QHash<QString, QVariant> values;
    bool failWrites = false;
    bool failReads = false;
    int writes = 0;

    bool containsKey(const QString& key) const override { return values.contains(key); }
    std::optional<QString> getString(const QString& key) const override
    {
        if (failReads)
            throw StorageException(QStringLiteral("Input/output error"));
        const QVariant v = values.value(key);
        return v.typeId() == QMetaType::QString ? std::optional(v.toString()) : std::nullopt;
    }
    std::optional<bool> getBool(const QString& key) const override
    {
        const QVariant v = values.value(key);
        return v.typeId() == QMetaType::Bool ? std::optional(v.toBool()) : std::nullopt;
    }
    std::optional<double> getDouble(const QString& key) const override
    {
        const QVariant v = values.value(key);
        return v.typeId() == QMetaType::Double ? std::optional(v.toDouble()) : std::nullopt;
    }
    QCoro::Task<void> setString(const QString& key, const QString& value) override { return _set(key, value); }
    QCoro::Task<void> setBool(const QString& key, bool value) override { return _set(key, value); }
    QCoro::Task<void> setDouble(const QString& key, double value) override { return _set(key, value); }
    QCoro::Task<void> remove(const QString& key) override
    {
        values.remove(key);
        return _written();
    }

private:
    QCoro::Task<void> _set(const QString& key, QVariant value)
    {
        values.insert(key, value);
        return _written();
    }
    QCoro::Task<void> _written()
    {
        ++writes;
        if (failWrites)
            throw StorageException(QStringLiteral("No space left on device"));
        co_return;
    }
};

// The secret store in memory; reading or saving can be made to fail.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QByteArray> key;
    bool failRead = false;
    bool failSave = false;
    int saves = 0;

    QCoro::Task<std::optional<QByteArray>> readVaultKey() override
    {
        if (failRead)
            throw StorageException(QStringLiteral("The system keyring is locked"));
        co_return std::optional<QByteArray>(key); // a copy: returning the member would move it out
    }
    QCoro::Task<void> saveVaultKey(QByteArray newKey) override
    {
        if (failSave)
            throw StorageException(QStringLiteral("The system keyring is locked"));
        ++saves;
        key = newKey;
        co_return;
    }
};

// Every per-user file inside one folder.
class FolderPlatformPaths : public PlatformPaths {
public:
    explicit FolderPlatformPaths(QString folder) : _folder(std::move(folder)) {}
    QString applicationSupportDirectory() const override { return QDir(_folder).filePath(QStringLiteral("data")); }
    QString preferencesFile() const override
    {
        return QDir(_folder).filePath(QStringLiteral("config/preferences.json"));
    }

private:
    QString _folder;
};

// The account's session storage in memory.
class MemorySessionStorage : public SessionStorage {
public:
    QHash<QString, QString> values;
    std::optional<QString> read(const QString& key) override
    {
        return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
    void write(const QString& key, const std::optional<QString>& value) override
    {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
    }
};
