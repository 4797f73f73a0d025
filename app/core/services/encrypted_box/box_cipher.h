#pragma once

#include <QByteArray>

#include <optional>

// AES-256-CBC with PKCS#7 padding under one 32-byte key, and the key checksum that every frame's
// CRC-32 continues from (so a frame written under another key fails its checksum).
class BoxCipher {
public:
    static constexpr int keyLength = 32;
    static constexpr int blockLength = 16;

    // Fails with a StorageException for a key of any other length.
    explicit BoxCipher(QByteArray key);
    ~BoxCipher();
    BoxCipher(const BoxCipher&) = delete;
    BoxCipher& operator=(const BoxCipher&) = delete;

    QByteArray encrypt(const QByteArray& iv, const QByteArray& plaintext) const;
    // Empty when the ciphertext or its padding is not valid under this key.
    std::optional<QByteArray> decrypt(const QByteArray& iv, const QByteArray& ciphertext) const;

    // CRC-32 of the SHA-256 digest of the key.
    quint32 keyChecksum() const { return _keyChecksum; }

    static QByteArray randomBytes(int count);

private:
    QByteArray _key;
    quint32 _keyChecksum = 0;
};
