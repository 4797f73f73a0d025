#pragma once

#include "core/backend/supabase_client.h"
#include "core/services/secure_storage_service.h"

#include <memory>

// The account's session and PKCE verifier in the encrypted vault, beside the API key.
class VaultSessionStorage final : public SessionStorage {
public:
    explicit VaultSessionStorage(std::shared_ptr<SecureStorageService> vault) : _vault(std::move(vault)) {}

    std::optional<QString> read(const QString& key) override { return _vault->secret(key); }
    void write(const QString& key, const std::optional<QString>& value) override { _vault->setSecret(key, value); }

private:
    std::shared_ptr<SecureStorageService> _vault;
};
