/*
 * Encrypts and decrypts byte arrays with OpenSSL under a key fixed at construction, and derives
 * from that key the checksum that frames start from. Both directions go through run(), which
 * reports failure as an empty optional; encrypt() turns that into an exception, while decrypt()
 * passes it on, since unreadable stored data is a case its caller handles.
 */
#include "box_cipher.h"

#include "core/foundation/app_exceptions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <memory>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<QByteArray> run(bool encrypting, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    // OpenSSL takes the IV as a bare pointer and reads a whole block from it, so the length has to
    // be checked here.
    if (iv.size() != BoxCipher::blockLength)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes become 32, and 32 become
    // 48.
    QByteArray output(input.size() + BoxCipher::blockLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // The final call writes behind what the update wrote, so the order matters. When decrypting,
    // it also checks and strips the padding.
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.truncate(written + finalWritten);
    return output;
}
} // namespace

BoxCipher::BoxCipher(QByteArray key) : _key(std::move(key))
{
    if (_key.size() != keyLength)
        throw StorageException(QStringLiteral("The encryption key has to be a 32 byte (256 bit) array."));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(_key.constData()), size_t(_key.size()), digest);
    _keyChecksum = quint32(crc32(0L, digest, sizeof digest));
    // A plain memset on a buffer about to go out of scope could be optimised away.
    OPENSSL_cleanse(digest, sizeof digest);
}

BoxCipher::~BoxCipher()
{
    OPENSSL_cleanse(_key.data(), size_t(_key.size()));
}

// The IV is not part of the result; the caller has to store it for decrypt().
QByteArray BoxCipher::encrypt(const QByteArray& iv, const QByteArray& plaintext) const
{
    auto result = run(true, _key, iv, plaintext);
    if (!result)
        throw StorageException(QStringLiteral("Encrypting a vault entry failed"));
    return *result;
}

std::optional<QByteArray> BoxCipher::decrypt(const QByteArray& iv, const QByteArray& ciphertext) const
{
    // Padded output is at least one whole block, so lengths such as 0 or 20 cannot have come from
    // encrypt().
    if (ciphertext.isEmpty() || ciphertext.size() % blockLength != 0)
        return std::nullopt;
    return run(false, _key, iv, ciphertext);
}

QByteArray BoxCipher::randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The buffer starts uninitialised, so a failure must not let it be returned.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw StorageException(QStringLiteral("The system's secure random source failed"));
    return bytes;
}
