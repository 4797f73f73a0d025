#pragma once

#include "core/services/preferences_store.h"

#include <QMap>
#include <QObject>
#include <QVariant>

#include <memory>

// The preferences store as one JSON object in a file, replaced atomically on every write
// (temporary file, flushed to disk, renamed over the old one), so a crash leaves either the old
// or the new file. Writes are done by a background thread; writes that pile up while one is on
// its way are saved together by the next one.
class JsonFilePreferences : public QObject, public PreferencesStore {
    Q_OBJECT
public:
    // Reads the file. A file that cannot be parsed is moved aside under a name that says it
    // was damaged (one log line) and the store starts empty; a missing file is an empty store.
    // Fails with a StorageException only when a damaged file can neither be read nor moved.
    static std::shared_ptr<JsonFilePreferences> open(const QString& path);

    // $XDG_CONFIG_HOME/ondrelis/preferences.json
    static QString defaultPath();

    const QString& path() const { return _path; }

    bool containsKey(const QString& key) const override;
    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;

    QCoro::Task<void> setString(const QString& key, const QString& value) override;
    QCoro::Task<void> setBool(const QString& key, bool value) override;
    QCoro::Task<void> setDouble(const QString& key, double value) override;
    QCoro::Task<void> remove(const QString& key) override;

Q_SIGNALS:
    void writeFinished();

private:
    using Values = QMap<QString, QVariant>;

    JsonFilePreferences(QString path, Values values);
    QCoro::Task<void> _set(const QString& key, QVariant value);
    QCoro::Task<void> _persist();

    QString _path;
    // Text, booleans and doubles (and whatever else a hand-edited file held, kept as it was).
    // Copies share their data, so the writer gets a snapshot for free.
    Values _values;
    quint64 _changes = 0; // changes made in memory so far
    quint64 _savedChanges = 0; // how many of them are on disk
    quint64 _failedChanges = 0; // how many the last failed write covered
    QString _lastError;
    bool _writing = false;
};
