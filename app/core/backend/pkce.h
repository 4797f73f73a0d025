#pragma once

#include <QString>

// Proof Key for Code Exchange: a random verifier and its S256 challenge
// (base64url without padding of the verifier's SHA-256).
namespace pkce {
QString newVerifier();
QString challengeFor(const QString& verifier);
} // namespace pkce
