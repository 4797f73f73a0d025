#include "secret_redactor.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace {

QMutex& secretsMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& secrets()
{
    static QStringList list;
    return list;
}

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const QVector<Rule>& rules()
{
    static const QVector<Rule> list = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        QVector<Rule> r;
        // Authorization: Bearer <token>
        r.append({QRegularExpression(QStringLiteral(R"((bearer\s+)[^\s"',;]+)"), ci), QStringLiteral("\\1[redacted]")});
        // JSON Web Tokens (access tokens, the backend's anonymous key).
        r.append({QRegularExpression(QStringLiteral(R"(eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)")),
                  QStringLiteral("[redacted]")});
        // Provider key formats: OpenAI and Anthropic ("sk-…"), Google ("AIza…").
        r.append({QRegularExpression(QStringLiteral(R"(\bsk-[A-Za-z0-9_-]{8,})")), QStringLiteral("[redacted]")});
        r.append({QRegularExpression(QStringLiteral(R"(\bAIza[0-9A-Za-z_-]{20,})")), QStringLiteral("[redacted]")});
        // Credential-bearing query parameters and form fields.
        r.append(
            {QRegularExpression(
                 QStringLiteral(
                     R"(\b(key|api_key|apikey|access_token|refresh_token|id_token|token|code|code_verifier|password)=([^&\s"'#]+))"),
                 ci),
             QStringLiteral("\\1=[redacted]")});
        // Credential headers and JSON members: "x-api-key: …", "apikey": "…", authorization=….
        r.append(
            {QRegularExpression(
                 QStringLiteral(
                     R"(\b(x-api-key|x-goog-api-key|apikey|api_key|authorization|access_token|refresh_token|password)("?\s*[:=]\s*"?)(?!\[redacted\])(?!bearer\s)[^\s"',;}]+)"),
                 ci),
             QStringLiteral("\\1\\2[redacted]")});
        return r;
    }();
    return list;
}

} // namespace

void SecretRedactor::addSecret(const QString& value)
{
    if (value.size() < 4)
        return;
    QMutexLocker lock(&secretsMutex());
    if (!secrets().contains(value))
        secrets().append(value);
}

void SecretRedactor::removeSecret(const QString& value)
{
    QMutexLocker lock(&secretsMutex());
    secrets().removeAll(value);
}

QStringList SecretRedactor::secretsSnapshot() const
{
    QMutexLocker lock(&secretsMutex());
    return secrets();
}

QString SecretRedactor::redact(QString text) const
{
    // Longest first, so a secret that contains another is masked whole.
    QStringList known = secretsSnapshot();
    std::sort(known.begin(), known.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : known)
        text.replace(secret, kMask);
    for (const Rule& rule : rules())
        text.replace(rule.pattern, rule.replacement);
    return text;
}
