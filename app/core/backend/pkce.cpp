/*
 * Makes URL-safe random strings and their SHA-256 challenges, both through one base64url helper.
 */
#include "pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString pkce::newVerifier()
{
    // 48 bytes fill exactly twelve quint32 values, as the generator call needs, and 48 * 8 / 6
    // gives 64 characters.
    QByteArray random(48, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                         reinterpret_cast<quint32*>(random.data() + random.size()));
    return base64Url(random); // 64 characters of the unreserved set
}

QString pkce::challengeFor(const QString& verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}
