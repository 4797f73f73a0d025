#include "keychain_secret_store.h"

#include "core/foundation/app_exceptions.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

const QString itemName = QStringLiteral("api-key-vault");

QString advice()
{
    return QStringLiteral("Ondrelis keeps the key of its API key vault in the system keyring (Secret Service). "
                          "Start a keyring service such as gnome-keyring-daemon or KWallet, unlock it, "
                          "and open Ondrelis again.");
}

[[noreturn]] void fail(const QString& what)
{
    throw StorageException(what + QStringLiteral(". ") + advice());
}

// Runs a job and waits for it within the limit; the job deletes itself when it ends.
QCoro::Task<bool> finishes(QKeychain::Job* job, std::chrono::milliseconds limit)
{
    job->setAutoDelete(true);
    auto finished = qCoro(job, &QKeychain::Job::finished, limit);
    job->start();
    co_return (co_await std::move(finished)).has_value();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeLimit)
    : _service(std::move(service)), _timeLimit(timeLimit)
{
}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::readVaultKey()
{
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(itemName);
    if (!co_await finishes(job, _timeLimit))
        fail(QStringLiteral("The system keyring did not answer within %1 seconds").arg(_timeLimit.count() / 1000));
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(QStringLiteral("Could not read the vault key from the system keyring: ") + job->errorString());
    co_return job->binaryData();
}

QCoro::Task<void> KeychainSecretStore::saveVaultKey(QByteArray key)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setKey(itemName);
    job->setBinaryData(key);
    if (!co_await finishes(job, _timeLimit))
        fail(QStringLiteral("The system keyring did not answer within %1 seconds").arg(_timeLimit.count() / 1000));
    if (job->error() != QKeychain::NoError)
        fail(QStringLiteral("Could not save the vault key in the system keyring: ") + job->errorString());
}
