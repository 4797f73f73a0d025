#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

// The platform's store of secrets (the Secret Service keyring on Linux), holding the one
// secret this app keeps there: the API key vault's key. Both operations fail with a
// StorageException whose message says what the user can do.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // None when no key has been saved yet.
    virtual QCoro::Task<std::optional<QByteArray>> readVaultKey() = 0;
    // Completes once the store has confirmed that it holds the key.
    virtual QCoro::Task<void> saveVaultKey(QByteArray key) = 0;
};
