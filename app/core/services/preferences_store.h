#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The key-value preferences store: typed values (text, boolean, double) held in memory. A read
// answers at once from memory; a write changes memory at once and completes when the value is
// on disk (or fails with a StorageException; the in-memory value has changed by then).
// A value of another type than the one asked for reads as absent.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual bool containsKey(const QString& key) const = 0;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;

    virtual QCoro::Task<void> setString(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<void> setBool(const QString& key, bool value) = 0;
    virtual QCoro::Task<void> setDouble(const QString& key, double value) = 0;
    virtual QCoro::Task<void> remove(const QString& key) = 0;
};
