#include "encrypted_box.h"

#include "core/platform/private_files.h"

#include <QTimer>

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/services/encrypted_box/box_frame.h"
#include "core/services/set_aside_copies.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

void syncDirectory(const QString& directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

EncryptedBox::EncryptedBox(QString directory, QString name, QByteArray key)
    : _directory(std::move(directory)), _name(std::move(name)), _cipher(std::move(key))
{
}

EncryptedBox::~EncryptedBox()
{
    if (_compactTimer && _compactTimer->isActive())
        _compactIfWorthIt(true);
    if (_dataFd >= 0)
        ::close(_dataFd);
    if (_lockFd >= 0)
        ::close(_lockFd); // releases the lock
}

std::unique_ptr<EncryptedBox> EncryptedBox::open(const QString& directory, const QString& name, QByteArray key)
{
    std::unique_ptr<EncryptedBox> box(new EncryptedBox(directory, name, std::move(key)));
    box->_openFiles();
    set_aside_copies::removeOlderThan(directory, name + QStringLiteral(".vault.unreadable-"),
                                      set_aside_copies::kKeptFor);
    box->_load();
    // Frames of values replaced before (by an older version, or a write cut short) go too.
    box->_compactIfWorthIt(box->_supersededFrames > 0);
    return box;
}

QString EncryptedBox::_path(const char* extension) const
{
    return QDir(_directory).filePath(_name + QLatin1Char('.') + QLatin1String(extension));
}

QString EncryptedBox::dataPath() const
{
    return _path("vault");
}

void EncryptedBox::_openFiles()
{
    if (!private_files::makeFolder(_directory))
        throw StorageException(QStringLiteral("Could not create the folder %1").arg(_directory));

    const QString lockPath = _path("lock");
    _lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_lockFd < 0)
        throw StorageException(systemError(QStringLiteral("Could not open"), lockPath));
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw StorageException(QStringLiteral("The API key vault is in use by another Ondrelis process"));
        throw StorageException(systemError(QStringLiteral("Could not lock"), lockPath));
    }

    // A compaction that was cut short: the finished copy takes the place of a missing data
    // file; beside an existing data file it is an unfinished copy and goes.
    const QString data = dataPath();
    const QString compact = _path("compact");
    if (QFile::exists(compact)) {
        if (!QFile::exists(data)) {
            if (::rename(QFile::encodeName(compact).constData(), QFile::encodeName(data).constData()) != 0)
                throw StorageException(systemError(QStringLiteral("Could not restore"), data));
        } else {
            QFile::remove(compact);
        }
    }

    _dataFd = ::open(QFile::encodeName(data).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (_dataFd < 0)
        throw StorageException(systemError(QStringLiteral("Could not open"), data));
}

bool EncryptedBox::readsWith(const QString& directory, const QString& name, const QByteArray& key)
{
    QFile file(QDir(directory).filePath(name + QStringLiteral(".vault")));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    return bytes.isEmpty() || box_frame::decode(bytes, BoxCipher(key)).readableLength > 0;
}

void EncryptedBox::_load()
{
    struct stat info {};
    if (::fstat(_dataFd, &info) != 0)
        throw StorageException(systemError(QStringLiteral("Could not read"), dataPath()));
    const QByteArray bytes = readAll(_dataFd, info.st_size);
    const BoxFrames read = box_frame::decode(bytes, _cipher);
    for (const BoxFrame& frame : read.frames) {
        if (_entries.contains(frame.key))
            ++_supersededFrames;
        if (frame.value) {
            _entries.insert(frame.key, *frame.value);
        } else {
            _entries.remove(frame.key);
            ++_supersededFrames;
        }
    }
    _dataSize = read.readableLength;
    if (read.readableLength == info.st_size)
        return;
    if (read.readableLength == 0) {
        // Not one frame reads under this key (the keyring lost the key, or holds another one):
        // what is there may become readable again with the old key, so a copy is kept.
        const QString kept =
            dataPath() + QStringLiteral(".unreadable-") + set_aside_copies::stampFor(QDateTime::currentDateTime());
        if (!QFile::copy(dataPath(), kept))
            throw StorageException(QStringLiteral("The API key vault %1 cannot be read with this key and could not be "
                                                  "set aside")
                                       .arg(dataPath()));
        devlog::write(QStringLiteral("Vault: %1 cannot be read with the key in the keyring; kept it as %2 and "
                                     "started an empty vault")
                          .arg(dataPath(), kept));
        _setAside = true;
    } else {
        devlog::write(QStringLiteral("Vault: %1 damaged bytes at the end of %2 were cut off")
                          .arg(info.st_size - read.readableLength)
                          .arg(dataPath()));
    }
    if (::ftruncate(_dataFd, read.readableLength) != 0 || ::fdatasync(_dataFd) != 0)
        throw StorageException(systemError(QStringLiteral("Could not repair"), dataPath()));
}

std::optional<QString> EncryptedBox::get(const QString& key) const
{
    const auto it = _entries.constFind(box_frame::textKey(key));
    return it == _entries.constEnd() ? std::nullopt : std::optional(*it);
}

bool EncryptedBox::containsKey(const QString& key) const
{
    return _entries.contains(box_frame::textKey(key));
}

void EncryptedBox::put(const QString& key, const QString& value)
{
    // Writing the value a key already holds (a session stored again at start) changes nothing.
    if (get(key) == value)
        return;
    _append(key, value);
}

void EncryptedBox::remove(const QString& key)
{
    if (containsKey(key))
        _append(key, std::nullopt);
}

void EncryptedBox::_append(const QString& key, const std::optional<QString>& value)
{
    const QByteArray field = box_frame::textKey(key);
    const QByteArray frame = box_frame::encode({field, value}, _cipher);
    if (!writeAll(_dataFd, frame) || ::fdatasync(_dataFd) != 0) {
        const QString error = systemError(QStringLiteral("Could not write"), dataPath());
        // Leave no partial frame behind (the next opening would cut it off anyway).
        if (::ftruncate(_dataFd, _dataSize) != 0)
            devlog::write(systemError(QStringLiteral("Could not cut a partial frame from"), dataPath()));
        throw StorageException(error);
    }
    _dataSize += frame.size();
    const bool replaced = _entries.contains(field);
    if (replaced)
        ++_supersededFrames;
    if (value) {
        _entries.insert(field, *value);
    } else {
        _entries.remove(field);
        ++_supersededFrames;
    }
    // An old API key or session must not linger in the file once it was replaced or removed:
    // the file is rewritten shortly after, once a run of changes (keystrokes in the key field)
    // is over, and at the latest when the box closes.
    if (replaced || !value)
        _compactSoon();
    else
        _compactIfWorthIt();
}

void EncryptedBox::_compactSoon()
{
    if (!_compactTimer) {
        _compactTimer = std::make_unique<QTimer>();
        _compactTimer->setSingleShot(true);
        _compactTimer->setInterval(kCompactAfterMs);
        QObject::connect(_compactTimer.get(), &QTimer::timeout, [this] { _compactIfWorthIt(true); });
    }
    _compactTimer->start();
}

void EncryptedBox::_compactIfWorthIt(bool now)
{
    if (!now && _supersededFrames < _compactionThreshold)
        return;
    if (_compactTimer)
        _compactTimer->stop();
    try {
        _compact();
    } catch (const AppException& error) {
        // The data file is still whole; compaction is tried again after the next writes.
        devlog::write(QStringLiteral("Vault compaction failed: ") + error.message());
        _supersededFrames = 0;
    }
}

void EncryptedBox::_compact()
{
    QByteArray bytes;
    for (auto it = _entries.constBegin(); it != _entries.constEnd(); ++it)
        bytes.append(box_frame::encode({it.key(), *it}, _cipher));

    const QString compact = _path("compact");
    const QByteArray compactName = QFile::encodeName(compact);
    // Opened for appending from the start: after the rename this descriptor is the data file's,
    // so there is no reopening that could fail and leave writes going to the replaced file.
    const int fd = ::open(compactName.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StorageException(systemError(QStringLiteral("Could not create"), compact));
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const QString error = systemError(QStringLiteral("Could not write"), compact);
        ::close(fd);
        ::unlink(compactName.constData());
        throw StorageException(error);
    }
    // The rename replaces the data file in one step: a crash before it leaves both files (the
    // copy is dropped at the next opening), after it only the new data file.
    if (::rename(compactName.constData(), QFile::encodeName(dataPath()).constData()) != 0) {
        const QString error = systemError(QStringLiteral("Could not replace"), dataPath());
        ::close(fd);
        ::unlink(compactName.constData());
        throw StorageException(error);
    }
    syncDirectory(_directory);
    ::close(_dataFd);
    _dataFd = fd;
    _dataSize = bytes.size();
    _supersededFrames = 0;
}
