/*
 * Tests an encrypted key-value file and the layers above it, from the bytes of a single frame up
 * to the settings service and the log. The lower tests open the box directly with a fixed key and
 * compare what it returns with the bytes on disk. The upper ones let the storage service fetch or
 * create the key through an in-memory secret store and preferences. State passes from one opening
 * to the next only through the temporary folder and those fakes. A box refuses a second opening
 * while it is open, so tests close it, by scope or reset, before they open it again.
 */
#include "support/wait_for.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/services/encrypted_box/box_cipher.h"
#include "core/services/encrypted_box/box_frame.h"
#include "core/services/encrypted_box/encrypted_box.h"
#include "core/services/json_file_preferences.h"
#include "core/services/secure_storage_service.h"
#include "fakes/store_fakes.h"
#include "features/settings/hybrid_settings_service.h"
#include "features/settings/shared_preferences_settings_service.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <zlib.h>

namespace {
// Both keys have the 32 bytes the cipher demands. Two different ones let a test write a box under
// one key and open it under the other.
const QByteArray keyA(32, 'a');
const QByteArray keyB(32, 'b');
// A distinctive text, so that finding it in a file or a log line can only mean that the key was
// written there in the clear.
const QString secretApiKey = QStringLiteral("sk-test-4f9a1c0b7e2d58a3");

// Returns an empty array both for an empty file and for one that cannot be opened, so callers that
// must tell these apart check for existence or size as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file if it is missing, but not its folder. The bytes reach the disk when the QFile
// goes out of scope, so the caller can open the box right after the call. A failing QVERIFY
// returns from this helper only: the test is marked as failed, yet its caller runs on.
void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes);
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test itself: it fills the table for the slot of the same name, which then runs
// once per row. The members above the slots section are plain helpers.
class TestVault : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _data() const { return _dir.filePath(QStringLiteral("data")); }
    // Has to match the folder and box name the tests pass to EncryptedBox::open, which adds the
    // .vault ending.
    QString _boxFile() const { return _dir.filePath(QStringLiteral("data/secure_box.vault")); }

    // One start of the application: the service together with the fakes it was built from, so that
    // a test can look into the secret store afterwards.
    struct Vault {
        std::shared_ptr<FolderPlatformPaths> paths;
        std::shared_ptr<MemorySecretStore> secrets;
        std::shared_ptr<SecureStorageService> service;
    };
    // Passing the store of an earlier Vault imitates a restart with the same keyring. The default
    // argument is evaluated at each call, so without one the call gets a fresh store that holds no
    // key.
    Vault _vault(std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>())
    {
        auto paths = std::make_shared<FolderPlatformPaths>(_dir.path());
        return {paths, secrets, std::make_shared<SecureStorageService>(paths, secrets)};
    }

private Q_SLOTS:
    // Runs before each test and each data row. The one temporary folder serves the whole class, so
    // leftovers of the previous run have to go. removeRecursively deletes the folder itself too,
    // hence the mkpath.
    void init()
    {
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    // Pins the byte layout, because boxes already on disk depend on it: a change that fails here
    // would make existing files unreadable.
    void frameLayout()
    {
        BoxCipher cipher(keyA);
        const QByteArray frame =
            box_frame::encode({box_frame::textKey(QStringLiteral("api_key")), QStringLiteral("héllo")}, cipher);
        // length | kind | key length | "api_key" | IV | one AES block | crc
        const int plain = 1 + 4 + 6; // type, count, "héllo" in UTF-8
        // Padding adds at least one byte, so a plain text that fills its blocks exactly would grow
        // by a whole block. Here 11 bytes give (11 / 16 + 1) * 16 = 16, and the frame comes to 4 +
        // 1 + 1 + 7 + 16 + 16 + 4 = 49 bytes.
        const int cipherLength = (plain / 16 + 1) * 16;
        QCOMPARE(frame.size(), 4 + 1 + 1 + 7 + 16 + cipherLength + 4);
        // The length counts the whole frame, its own four bytes and the checksum included.
        QCOMPARE(qFromLittleEndian<quint32>(frame.constData()), quint32(frame.size()));
        QCOMPARE(frame.at(4), char(1));
        QCOMPARE(frame.at(5), char(7));
        QCOMPARE(frame.mid(6, 7), QByteArray("api_key"));
        // The checksum of the key is the CRC-32 of its SHA-256 digest, not of the key itself.
        const QByteArray digest = QCryptographicHash::hash(keyA, QCryptographicHash::Sha256);
        const quint32 keyCrc = crc32(0, reinterpret_cast<const Bytef*>(digest.constData()), 32);
        QCOMPARE(cipher.keyChecksum(), keyCrc);
        // The frame's checksum starts from the key's checksum instead of zero and covers all bytes
        // but its own last four. A frame written under another key therefore fails the check
        // before anything is decrypted.
        const quint32 expected = crc32(keyCrc, reinterpret_cast<const Bytef*>(frame.constData()), frame.size() - 4);
        QCOMPARE(qFromLittleEndian<quint32>(frame.constData() + frame.size() - 4), expected);
        // Every frame gets its own IV.
        const QByteArray again =
            box_frame::encode({box_frame::textKey(QStringLiteral("api_key")), QStringLiteral("héllo")}, cipher);
        // The IV starts at 4 + 1 + 1 + 7 = 13. With a repeated IV, equal values under the same key
        // would give equal ciphertext.
        QVERIFY(again.mid(13, 16) != frame.mid(13, 16));

        // A frame without a value records a removal. It carries neither IV nor ciphertext, which
        // leaves 17 bytes.
        const QByteArray removing =
            box_frame::encode({box_frame::textKey(QStringLiteral("api_key")), std::nullopt}, cipher);
        QCOMPARE(removing.size(), 4 + 1 + 1 + 7 + 4);
        const BoxFrames read = box_frame::decode(frame + removing, cipher);
        QCOMPARE(read.frames.size(), 2);
        QCOMPARE(read.frames[0].value, std::optional(QStringLiteral("héllo")));
        QCOMPARE(read.frames[1].value, std::nullopt);
        // With nothing damaged, the readable length is the whole input: 49 + 17 = 66 bytes.
        QCOMPARE(read.readableLength, frame.size() + removing.size());

        // One byte short of the required 32: the cipher throws rather than padding the key.
        QVERIFY_THROWS_EXCEPTION(StorageException, BoxCipher(QByteArray(31, 'x')));
    }

    void readingStopsAtTheFirstBadFrame_data()
    {
        // Each row names a kind of damage; the test turns the name into bytes, since a damaged
        // frame needs a cipher to be built first.
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("flipped ciphertext bit") << "flip";
        QTest::newRow("written under another key") << "otherKey";
        QTest::newRow("absurd length") << "length";
        QTest::newRow("garbage") << "garbage";
    }
    // Appends a damaged frame and then an intact one to a good box. Opening it has to keep what
    // stood before the damage, cut the file there and leave a box that can be written to again.
    void readingStopsAtTheFirstBadFrame()
    {
        QFETCH(QString, damage);
        {
            auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
            box->put(QStringLiteral("api_key"), QStringLiteral("first"));
        }
        // Taken after the scope above has closed the box, so this is the final size of the good
        // part and the length the file must be cut back to.
        const qint64 goodSize = QFileInfo(_boxFile()).size();
        BoxCipher a(keyA);
        BoxCipher b(keyB);
        QByteArray next =
            box_frame::encode({box_frame::textKey(QStringLiteral("api_key")), QStringLiteral("second")}, a);
        // The intact frame is 49 bytes long. Cut by three, it still states 49, so a reader going
        // by that length runs into the frame behind it and the checksum fails. The absurd length,
        // 2147483647, lies far beyond the end of the file and must be rejected without reading or
        // reserving that much.
        if (damage == "cut")
            next.chop(3);
        else if (damage == "flip")
            next[20] = char(next[20] ^ 1);
        else if (damage == "otherKey")
            next = box_frame::encode({box_frame::textKey(QStringLiteral("api_key")), QStringLiteral("second")}, b);
        else if (damage == "length")
            qToLittleEndian<quint32>(0x7fffffff, next.data());
        else
            next = QByteArray(40, '\x5a');
        // A good frame after the bad one is not read either: the readable part ends at the damage.
        next += box_frame::encode({box_frame::textKey(QStringLiteral("api_key")), QStringLiteral("third")}, a);
        appendBytes(_boxFile(), next);

        QStringList log;
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        // Opening does the repair, so the sink is set just around it. It is cleared before the
        // checks because a failing QCOMPARE leaves the test, and with it the list the sink writes
        // to.
        auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
        devlog::setSinkForTesting({});
        QCOMPARE(box->get(QStringLiteral("api_key")), std::optional(QStringLiteral("first")));
        // The file on disk is cut, not merely read up to the damage: otherwise new frames would
        // land behind the bad one and be lost at the next opening.
        QCOMPARE(QFileInfo(_boxFile()).size(), goodSize);
        QCOMPARE(log.size(), 1);
        // Writing goes on from the cut.
        box->put(QStringLiteral("api_key"), QStringLiteral("fourth"));
        // Closes the box first, as the next line opens the same file again.
        box.reset();
        QCOMPARE(EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA)->get(QStringLiteral("api_key")),
                 std::optional(QStringLiteral("fourth")));
    }

    // If not even the first frame can be read, the key may be the wrong one rather than the file
    // damaged. The file is then preserved byte for byte under another name, and the box starts
    // empty.
    void aBoxUnreadableUnderTheKeyIsKeptAside()
    {
        // The box is a temporary here and closes at the end of the statement, which frees the file
        // for the next opening.
        EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyB)->put(QStringLiteral("api_key"), secretApiKey);
        const QByteArray original = readAll(_boxFile());
        QStringList log;
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
        devlog::setSinkForTesting({});
        QVERIFY(!box->containsKey(QStringLiteral("api_key")));
        QCOMPARE(QFileInfo(_boxFile()).size(), 0);
        const QStringList kept = QDir(_data()).entryList({QStringLiteral("secure_box.vault.unreadable-*")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(QDir(_data()).filePath(kept.first())), original);
        QCOMPARE(log.size(), 1);
        // The log may report that a file was set aside, but not what was in it.
        QVERIFY(!log.first().contains(secretApiKey));
    }

    // An API key or session that was replaced or removed is gone from the file soon after a
    // run of changes (one rewrite for a word typed into the key field, not one per keystroke)
    // and at the latest when the box closes; so are unreadable copies set aside more than 30
    // days ago.
    void replacedAndRemovedSecretsLeaveTheFile()
    {
        // 31 days is just past the limit of 30. The file itself is created now, so its age can
        // only be read from the time in its name; the format has to stay in step with the one the
        // box uses.
        const QString old = QDir(_data()).filePath(
            QStringLiteral("secure_box.vault.unreadable-")
            + QDateTime::currentDateTime().addDays(-31).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
        // The box has not been opened yet, so its folder does not exist.
        QVERIFY(QDir().mkpath(_data()));
        appendBytes(old, "old copy");
        auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
        QVERIFY(!QFileInfo::exists(old));
        box->put(QStringLiteral("api_key"), secretApiKey);
        box->put(QStringLiteral("session"), QStringLiteral("first session"));
        // Tells a rewrite from an append: appending keeps the inode, while a rewrite puts a new
        // file in its place. A file that cannot be examined counts as 0.
        const auto inode = [this] {
            struct stat status {};
            return ::stat(QFile::encodeName(_boxFile()).constData(), &status) == 0 ? status.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        QString typed = QStringLiteral("sk-");
        // Eleven characters mean eleven changes, and the removal below is a twelfth, all made
        // without returning to the event loop.
        for (const QChar c : QStringLiteral("the-new-key")) {
            typed += c;
            box->put(QStringLiteral("api_key"), typed);
        }
        box->remove(QStringLiteral("session"));
        QCOMPARE(inode(), before); // no rewrite while typing
        // The rewrite waits for the event loop, which QTRY_VERIFY keeps running until the
        // condition holds or its timeout passes.
        QTRY_VERIFY(inode() != before);
        const BoxFrames frames = box_frame::decode(readAll(_boxFile()), BoxCipher(keyA));
        // One frame is left: the earlier keys are gone, and so is the session along with the frame
        // that removed it.
        QCOMPARE(frames.frames.size(), 1);
        QCOMPARE(frames.frames.first().value, std::optional(QStringLiteral("sk-the-new-key")));
        QCOMPARE(frames.readableLength, QFileInfo(_boxFile()).size());
        // The same value again writes nothing.
        const QByteArray unchanged = readAll(_boxFile());
        // A new frame would lengthen the file, so identical bytes prove that put compares with the
        // stored value first.
        box->put(QStringLiteral("api_key"), QStringLiteral("sk-the-new-key"));
        QCOMPARE(readAll(_boxFile()), unchanged);

        // Closing right after a change rewrites the file on the way out.
        box->put(QStringLiteral("api_key"), QStringLiteral("sk-the-newer-key"));
        // No event loop runs between the change and the closing, so the delayed rewrite cannot
        // have done this. Without the one on closing, the previous key would still be in the file.
        box.reset();
        const BoxFrames closed = box_frame::decode(readAll(_boxFile()), BoxCipher(keyA));
        QCOMPARE(closed.frames.size(), 1);
        QCOMPARE(closed.frames.first().value, std::optional(QStringLiteral("sk-the-newer-key")));
    }

    void lastFrameWinsAndRemovingFramesRemove()
    {
        {
            auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
            box->put(QStringLiteral("api_key"), QStringLiteral("one"));
            box->put(QStringLiteral("other"), QStringLiteral("kept"));
            box->put(QStringLiteral("api_key"), QStringLiteral("two"));
            box->remove(QStringLiteral("other"));
            // An empty text is a value of its own: the key exists and gives back an empty string,
            // whereas a removed key gives no value at all.
            box->put(QStringLiteral("empty"), QString());
        }
        auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
        QCOMPARE(box->get(QStringLiteral("api_key")), std::optional(QStringLiteral("two")));
        QVERIFY(!box->containsKey(QStringLiteral("other")));
        QCOMPARE(box->get(QStringLiteral("empty")), std::optional(QString()));
    }

    // Two open boxes would each append and rewrite without knowing of the other's changes. Closing
    // the first lifts the refusal.
    void aSecondOpeningIsRefusedWhileTheBoxIsOpen()
    {
        auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
        QVERIFY_THROWS_EXCEPTION(StorageException, EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA));
        box.reset();
        QVERIFY(EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA));
    }

    // Covers the rewrite itself and the two states an interrupted one can leave behind: an
    // unfinished copy beside the data file, and a finished copy without one.
    void compaction()
    {
        {
            auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
            // A low threshold makes the box compact during the loop. Without any rewriting, the 26
            // changes would leave 26 frames for only two keys.
            box->setCompactionThreshold(10);
            for (int i = 0; i < 25; ++i)
                box->put(QStringLiteral("api_key"), QStringLiteral("value %1").arg(i));
            box->put(QStringLiteral("other"), QStringLiteral("x"));
        }
        const BoxFrames frames = box_frame::decode(readAll(_boxFile()), BoxCipher(keyA));
        QVERIFY2(frames.frames.size() < 12, qPrintable(QString::number(frames.frames.size())));
        QCOMPARE(EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA)->get(QStringLiteral("api_key")),
                 std::optional(QStringLiteral("value 24")));

        // A compaction cut short beside a data file: the unfinished copy goes.
        const QString compact = _dir.filePath(QStringLiteral("data/secure_box.compact"));
        appendBytes(compact, "half a copy");
        {
            // While the data file exists it is the one that counts, so the copy is deleted without
            // being used.
            auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
            QVERIFY(!QFile::exists(compact));
            QCOMPARE(box->get(QStringLiteral("other")), std::optional(QStringLiteral("x")));
        }
        // The data file gone and the copy finished: the copy takes its place.
        QVERIFY(QFile::rename(_boxFile(), compact));
        // With no data file, the copy is all that is left. Deleting it here, as in the case above,
        // would lose the vault.
        auto box = EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA);
        QVERIFY(!QFile::exists(compact));
        QCOMPARE(box->get(QStringLiteral("api_key")), std::optional(QStringLiteral("value 24")));
    }

    void firstStartCreatesAKeyAndAnEmptyBox()
    {
        Vault vault = _vault();
        auto preferences = std::make_shared<MemoryPreferences>();
        // Before initialize there is no box: reading gives an empty key and setting has no effect,
        // neither of them throws. The empty key read after initialize shows that the early value
        // was not kept for later either.
        QCOMPARE(awaitResult(vault.service->getApiKey()), QString()); // before initialize
        awaitResult(vault.service->setApiKey(QStringLiteral("ignored")));
        awaitResult(vault.service->initialize(preferences));
        QVERIFY(vault.secrets->key);
        QCOMPARE(vault.secrets->key->size(), 32);
        QVERIFY(*vault.secrets->key != QByteArray(32, '\0'));
        QVERIFY(QFile::exists(_boxFile()));
        QCOMPARE(awaitResult(vault.service->getApiKey()), QString());
        awaitResult(vault.service->setApiKey(QString()));
        QCOMPARE(awaitResult(vault.service->getApiKey()), QString());

        // The next start reuses the key.
        const QByteArray key = *vault.secrets->key;
        awaitResult(vault.service->setApiKey(secretApiKey));
        // Drops the service and with it the open box; otherwise the second start would be refused
        // the file.
        vault.service.reset();
        Vault again = _vault(vault.secrets);
        awaitResult(again.service->initialize(preferences));
        QCOMPARE(*again.secrets->key, key);
        // Counts the saves of both starts together, as they share the store: the first saved the
        // new key, the second only read it.
        QCOMPARE(again.secrets->saves, 1);
        QCOMPARE(awaitResult(again.service->getApiKey()), secretApiKey);
    }

    // The order matters here: the key must be in the secret store before the preference is
    // deleted. A failure in between then leaves the old key where the next start finds it.
    void legacyVaultKeyMovesToTheSecretStore()
    {
        // An earlier installation: its key in the preferences, its box written with it.
        EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyB)->put(QStringLiteral("api_key"), secretApiKey);
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(QStringLiteral("hive_encryption_key"), QString::fromLatin1(keyB.toBase64()));

        // The secret store refuses: the preference stays, so the key is never lost.
        auto refusing = std::make_shared<MemorySecretStore>();
        refusing->failSave = true;
        Vault failing = _vault(refusing);
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitResult(failing.service->initialize(preferences)));
        QVERIFY(preferences->containsKey(QStringLiteral("hive_encryption_key")));
        // The failed start must not hold the box open, or the second service below could not open
        // it.
        QVERIFY(!failing.service->isOpen());

        Vault vault = _vault();
        awaitResult(vault.service->initialize(preferences));
        QCOMPARE(*vault.secrets->key, keyB);
        QVERIFY(!preferences->containsKey(QStringLiteral("hive_encryption_key")));
        QCOMPARE(awaitResult(vault.service->getApiKey()), secretApiKey);
    }

    // The keyring already holds another key than the preferences' older one, and only the older
    // key reads the vault: that key is kept (in the keyring) and the vault stays readable.
    void theKeyThatOpensTheVaultIsKept_data()
    {
        QTest::addColumn<bool>("vaultWrittenWithTheOlderKey");
        QTest::newRow("only the older key reads the vault") << true;
        QTest::newRow("the keyring's key reads the vault") << false;
    }

    void theKeyThatOpensTheVaultIsKept()
    {
        QFETCH(bool, vaultWrittenWithTheOlderKey);
        const QByteArray writtenWith = vaultWrittenWithTheOlderKey ? keyB : keyA;
        EncryptedBox::open(_data(), QStringLiteral("secure_box"), writtenWith)
            ->put(QStringLiteral("api_key"), secretApiKey);
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(QStringLiteral("hive_encryption_key"), QString::fromLatin1(keyB.toBase64()));
        auto secrets = std::make_shared<MemorySecretStore>();
        secrets->key = keyA;

        Vault vault = _vault(secrets);
        awaitResult(vault.service->initialize(preferences));
        // In the first row the keyring changes from keyA to keyB, in the second it stays at keyA.
        // The preference goes in both, since the key in use is then in the keyring.
        QCOMPARE(*secrets->key, writtenWith);
        QCOMPARE(awaitResult(vault.service->getApiKey()), secretApiKey);
        QVERIFY(!preferences->containsKey(QStringLiteral("hive_encryption_key")));
        // Trying the key that does not fit must not set the vault aside as unreadable, which
        // opening a box under a wrong key otherwise does.
        QVERIFY(QDir(_data()).entryList({QStringLiteral("*.unreadable-*")}).isEmpty());
    }

    // A stored key of 16 bytes stops the start with an error. The preference stays and nothing
    // reaches the secret store, so the failed attempt changes neither.
    void legacyVaultKeyOfTheWrongLengthFails()
    {
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(QStringLiteral("hive_encryption_key"),
                                   QString::fromLatin1(QByteArray(16, 'k').toBase64()));
        Vault vault = _vault();
        // Written out instead of using QVERIFY_THROWS_EXCEPTION because the message is checked as
        // well.
        try {
            awaitResult(vault.service->initialize(preferences));
            QFAIL("initialize accepted a 16-byte key");
        } catch (const StorageException& error) {
            QCOMPARE(error.message(), QStringLiteral("The encryption key has to be a 32 byte (256 bit) array."));
        }
        QVERIFY(preferences->containsKey(QStringLiteral("hive_encryption_key")));
        QVERIFY(!vault.secrets->key);
    }

    void legacyApiKeyMovesIntoTheBox_data()
    {
        QTest::addColumn<QString>("inBox");
        QTest::addColumn<QString>("inPreferences");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("preferenceRemains");
        // A null text means that no box is written beforehand; the test asks isNull, so an empty
        // text would not do the same.
        QTest::newRow("box empty") << QString() << secretApiKey << secretApiKey << false;
        // The box's own key wins over the older one, and the preference is removed all the same,
        // so that no key stays behind in the clear.
        QTest::newRow("box has its own") << "sk-box-own" << secretApiKey << "sk-box-own" << false;
        // An empty preference holds nothing to move, so it is left alone.
        QTest::newRow("preference empty") << "sk-box-own"
                                          << ""
                                          << "sk-box-own" << true;
    }
    void legacyApiKeyMovesIntoTheBox()
    {
        QFETCH(QString, inBox);
        QFETCH(QString, inPreferences);
        QFETCH(QString, expected);
        QFETCH(bool, preferenceRemains);
        auto secrets = std::make_shared<MemorySecretStore>();
        secrets->key = keyA;
        if (!inBox.isNull())
            EncryptedBox::open(_data(), QStringLiteral("secure_box"), keyA)->put(QStringLiteral("api_key"), inBox);
        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->values.insert(QStringLiteral("api_key"), inPreferences);
        Vault vault = _vault(secrets);
        awaitResult(vault.service->initialize(preferences));
        QCOMPARE(awaitResult(vault.service->getApiKey()), expected);
        QCOMPARE(preferences->containsKey(QStringLiteral("api_key")), preferenceRemains);
    }

    // A keyring that cannot be read is not the same as one without a key. Creating a new key here
    // would make an existing vault unreadable, so the start fails, and later reads give an empty
    // key.
    void aLockedKeyringFailsInitialize()
    {
        auto secrets = std::make_shared<MemorySecretStore>();
        secrets->failRead = true;
        Vault vault = _vault(secrets);
        QVERIFY_THROWS_EXCEPTION(StorageException,
                                 awaitResult(vault.service->initialize(std::make_shared<MemoryPreferences>())));
        QCOMPARE(awaitResult(vault.service->getApiKey()), QString());
    }

    // Runs the whole stack on real files, then searches each file in the folder and the captured
    // log for the key.
    void theApiKeyIsOnlyInTheEncryptedBox()
    {
        const QString preferencesPath = _dir.filePath(QStringLiteral("config/preferences.json"));
        auto preferences = JsonFilePreferences::open(preferencesPath);
        // An earlier installation kept it in the clear.
        awaitResult(preferences->setString(QStringLiteral("api_key"), secretApiKey));

        QStringList log;
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        Vault vault = _vault();
        awaitResult(vault.service->initialize(preferences));
        HybridSettingsService settings(std::make_shared<SharedPreferencesSettingsService>(preferences), vault.service);
        QCOMPARE(awaitResult(settings.getApiKey()), secretApiKey);
        // The new key contains the old one, so a single search text finds either of them.
        const QString replaced = secretApiKey + QStringLiteral("-2");
        awaitResult(settings.setApiKey(replaced));
        // Logs the key on purpose: the log has to mask it even when the caller does not.
        devlog::write(QStringLiteral("using key ") + replaced);
        devlog::setSinkForTesting({});
        QCOMPARE(awaitResult(settings.getApiKey()), replaced);

        const QByteArray needle = secretApiKey.toUtf8();
        QVERIFY(!log.join(QLatin1Char('\n')).contains(secretApiKey));
        QDirIterator it(_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            QVERIFY2(!readAll(path).contains(needle), qPrintable(path));
        }
        // Guards against a search that passes because it found nothing to read: the preferences
        // and the box alone make two files.
        QVERIFY(files >= 2);
    }

    // The key typed one character at a time: the log masks the key that is kept, not every
    // beginning of it on the way (which would garble ordinary words and pile up for ever).
    void theLogMasksTheKeyInUseNotWhatWasTypedOnTheWay()
    {
        Vault vault = _vault();
        awaitResult(vault.service->initialize(std::make_shared<MemoryPreferences>()));
        const QString key = QStringLiteral("sk-wordy-key-0123456789");
        // Sets all 23 beginnings of the key in turn, among them "sk-wordy" at length 8. If each
        // stayed masked, the start of the line logged below would be garbled.
        for (qsizetype length = 1; length <= key.size(); ++length)
            awaitResult(vault.service->setApiKey(key.left(length)));
        QStringList log;
        devlog::setSinkForTesting([&](const QString& line) { log << line; });
        devlog::write(QStringLiteral("sk-wordy is a word, and the key is ") + key);
        devlog::setSinkForTesting({});
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(QStringLiteral("sk-wordy is a word")), qPrintable(log.first()));
        QVERIFY(!log.first().contains(key));
    }
};

// Runs without a GUI but with an event loop, which the delayed rewrite of the box needs.
QTEST_GUILESS_MAIN(TestVault)
#include "tst_vault.moc"
