#include "secure_storage_service.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/services/encrypted_box/box_cipher.h"
#include "core/services/encrypted_box/encrypted_box.h"
#include "core/services/platform_paths.h"
#include "core/services/preferences_store.h"
#include "core/services/secret_store.h"

namespace {
const QString boxName = QStringLiteral("secure_box");
const QString apiKeyEntry = QStringLiteral("api_key");
const QString legacyVaultKeyPreference = QStringLiteral("hive_encryption_key");
const QString legacyApiKeyPreference = QStringLiteral("api_key");
} // namespace

SecureStorageService::SecureStorageService(std::shared_ptr<PlatformPaths> paths, std::shared_ptr<SecretStore> secrets)
    : _paths(std::move(paths)), _secrets(std::move(secrets))
{
}

SecureStorageService::~SecureStorageService() = default;

QCoro::Task<QByteArray> SecureStorageService::_obtainVaultKey(PreferencesStore& preferences)
{
    if (auto stored = co_await _secrets->readVaultKey())
        co_return *stored;

    QByteArray key;
    const auto legacy = preferences.getString(legacyVaultKeyPreference);
    if (legacy) {
        // Earlier installations kept the key in the preferences, in Base64; their box stays
        // readable with it.
        const auto decoded =
            QByteArray::fromBase64Encoding(legacy->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != BoxCipher::keyLength)
            throw StorageException(QStringLiteral("The encryption key has to be a 32 byte (256 bit) array."));
        key = decoded.decoded;
    } else {
        key = BoxCipher::randomBytes(BoxCipher::keyLength);
    }
    co_await _secrets->saveVaultKey(key);
    co_return key;
}

QCoro::Task<void> SecureStorageService::initialize(std::shared_ptr<PreferencesStore> preferences)
{
    const QString directory = _paths->applicationSupportDirectory();
    QByteArray key = co_await _obtainVaultKey(*preferences);

    // The keyring may hold another key than the preferences' older one (a keyring restored
    // from elsewhere, say). The key that reads the vault is the one kept: a vault that only
    // the older key opens would otherwise be lost with the preference.
    std::optional<QByteArray> legacyKey;
    if (const auto legacy = preferences->getString(legacyVaultKeyPreference)) {
        const auto decoded =
            QByteArray::fromBase64Encoding(legacy->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == BoxCipher::keyLength)
            legacyKey = decoded.decoded;
    }
    if (legacyKey && *legacyKey != key && !EncryptedBox::readsWith(directory, boxName, key)
        && EncryptedBox::readsWith(directory, boxName, *legacyKey)) {
        devlog::write(QStringLiteral("Vault: the key in the keyring does not open the vault; the older key from the "
                                     "preferences does and takes its place"));
        co_await _secrets->saveVaultKey(*legacyKey);
        key = *legacyKey;
    }
    _box = EncryptedBox::open(directory, boxName, key);

    // Only now that the secret store holds the key that opened the box may the old copy go
    // (unless neither key reads the vault, which was then set aside).
    if (preferences->containsKey(legacyVaultKeyPreference) && (!_box->wasSetAside() || !legacyKey))
        co_await preferences->remove(legacyVaultKeyPreference);

    const auto legacyApiKey = preferences->getString(legacyApiKeyPreference);
    if (legacyApiKey && !legacyApiKey->isEmpty()) {
        if (!_box->containsKey(apiKeyEntry))
            _box->put(apiKeyEntry, *legacyApiKey);
        co_await preferences->remove(legacyApiKeyPreference);
        devlog::write(QStringLiteral("Moved the API key from the preferences into the vault"));
    }
    if (const auto stored = _box->get(apiKeyEntry); stored && !stored->isEmpty())
        devlog::registerSecret(*stored);
}

QCoro::Task<QString> SecureStorageService::getApiKey()
{
    if (!_box)
        co_return QString();
    co_return _box->get(apiKeyEntry).value_or(QString());
}

QCoro::Task<void> SecureStorageService::setApiKey(QString key)
{
    if (!_box)
        co_return;
    // The log masks the key in use, not every prefix typed on the way to it.
    if (const auto previous = _box->get(apiKeyEntry); previous && *previous != key)
        devlog::forgetSecret(*previous);
    if (!key.isEmpty())
        devlog::registerSecret(key);
    _box->put(apiKeyEntry, key);
}

std::optional<QString> SecureStorageService::secret(const QString& name) const
{
    if (!_box || name == apiKeyEntry)
        return std::nullopt;
    return _box->get(name);
}

void SecureStorageService::setSecret(const QString& name, const std::optional<QString>& value)
{
    if (!_box || name == apiKeyEntry)
        return;
    if (value)
        _box->put(name, *value);
    else
        _box->remove(name);
}
