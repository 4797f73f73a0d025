#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class EncryptedBox;
class PlatformPaths;
class PreferencesStore;
class SecretStore;

// The API key vault: the provider API key in an encrypted box ("secure_box") in the
// application support folder, under a key that lives only in the platform's secret store.
class SecureStorageService {
public:
    SecureStorageService(std::shared_ptr<PlatformPaths> paths, std::shared_ptr<SecretStore> secrets);
    ~SecureStorageService();

    // Obtains the vault key (secret store, else the legacy preference, else a new random key;
    // the legacy preference is removed only once the secret store holds the key), opens the
    // box and moves a legacy clear-text API key from the preferences into it.
    QCoro::Task<void> initialize(std::shared_ptr<PreferencesStore> preferences);

    bool isOpen() const { return _box != nullptr; }

    // Empty text when no key is stored or the box is not open.
    QCoro::Task<QString> getApiKey();
    // Does nothing while the box is not open.
    QCoro::Task<void> setApiKey(QString key);

    // Other secrets kept in the same box under their own names (the account's session). None
    // when absent or when the box is not open; none as a value removes the entry.
    std::optional<QString> secret(const QString& name) const;
    void setSecret(const QString& name, const std::optional<QString>& value);

private:
    QCoro::Task<QByteArray> _obtainVaultKey(PreferencesStore& preferences);

    std::shared_ptr<PlatformPaths> _paths;
    std::shared_ptr<SecretStore> _secrets;
    std::unique_ptr<EncryptedBox> _box;
};
