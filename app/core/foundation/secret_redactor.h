#pragma once

#include <QString>
#include <QStringList>

// Removes secrets from text before it is written anywhere: values registered as secret (API
// keys, tokens, the vault key) wherever they appear, and anything shaped like a credential
// (bearer tokens, JSON Web Tokens, provider key formats, key-bearing query parameters and
// headers). Thread-safe.
class SecretRedactor {
public:
    static constexpr QLatin1StringView kMask{"[redacted]"};

    // Registers a value that must never be written. Values shorter than four characters are
    // ignored: masking them would garble ordinary text without protecting anything.
    void addSecret(const QString& value);
    void removeSecret(const QString& value);

    QString redact(QString text) const;

private:
    QStringList secretsSnapshot() const;
};
