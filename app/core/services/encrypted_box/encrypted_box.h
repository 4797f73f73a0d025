#pragma once

class QTimer;

#include "core/services/encrypted_box/box_cipher.h"

#include <QHash>
#include <QString>

#include <memory>

// A box of text values encrypted on disk. Three files named after the box in one folder:
//   <name>.vault    the frames, appended; the last frame of a key counts, a frame without a
//                   value removes the key;
//   <name>.lock     held with an exclusive lock while the box is open;
//   <name>.compact  the next data file while the box is being compacted.
// Opening reads frames up to the first damaged one and cuts the file there. Writes are appended
// and flushed to disk before they count; the file is rewritten with the current values alone
// when a value is replaced or removed, and copies of an unreadable file set aside more than 30
// days ago are removed when the box opens.
class EncryptedBox {
public:
    // Fails with a StorageException when the folder cannot be used, the box is open in another
    // process, or the data file cannot be read or repaired.
    static std::unique_ptr<EncryptedBox> open(const QString& directory, const QString& name, QByteArray key);
    // Whether the box's data file reads under the key: it has a frame that does, or no data.
    static bool readsWith(const QString& directory, const QString& name, const QByteArray& key);
    ~EncryptedBox();

    std::optional<QString> get(const QString& key) const;
    bool containsKey(const QString& key) const;
    void put(const QString& key, const QString& value);
    void remove(const QString& key);

    QString dataPath() const;
    // The data file held frames that none read under this key, so it was copied aside and the
    // box started empty.
    bool wasSetAside() const { return _setAside; }

    // How soon after a replaced or removed value the data file is rewritten without it.
    static constexpr int kCompactAfterMs = 1500;

    // Rewrites the data file when superseded frames outnumber this (tests lower it).
    void setCompactionThreshold(int frames) { _compactionThreshold = frames; }

private:
    EncryptedBox(QString directory, QString name, QByteArray key);
    void _openFiles();
    void _load();
    void _append(const QString& key, const std::optional<QString>& value);
    // Rewrites the data file with the current values alone, now or once enough frames are stale.
    void _compactIfWorthIt(bool now = false);
    void _compactSoon();
    void _compact();
    QString _path(const char* extension) const;

    QString _directory;
    QString _name;
    BoxCipher _cipher;
    QHash<QByteArray, QString> _entries; // by key field
    int _lockFd = -1;
    int _dataFd = -1;
    qint64 _dataSize = 0;
    int _supersededFrames = 0;
    int _compactionThreshold = 64;
    bool _setAside = false;
    std::unique_ptr<QTimer> _compactTimer;
};
