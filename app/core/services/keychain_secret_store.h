#pragma once

#include "core/services/secret_store.h"

#include <QString>

#include <chrono>

// The vault key as a private item of this app in the Secret Service (gnome-keyring, KWallet)
// through QtKeychain. Every request has a time limit: a keyring that is locked and waits for a
// password prompt nobody answers, or one that never replies, fails instead of hanging.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Ondrelis"),
                                 std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

    QCoro::Task<std::optional<QByteArray>> readVaultKey() override;
    QCoro::Task<void> saveVaultKey(QByteArray key) override;

private:
    QString _service;
    std::chrono::milliseconds _timeLimit;
};
