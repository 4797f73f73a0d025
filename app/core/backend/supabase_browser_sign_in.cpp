// The browser sign-in: the provider's page with PKCE, the link back, and a switch of user.
#include "supabase_client.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "pkce.h"
#include "supabase_answers.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

using namespace supabase_answers;

QUrl SupabaseClient::prepareOAuthSignIn(const QString& provider, const QString& redirectTo)
{
    // Throws before anything is stored, so an unconfigured client leaves an earlier pending
    // sign-in as it was.
    _requireConfigured();
    const QString verifier = pkce::newVerifier();
    const QString state = pkce::newVerifier();
    devlog::registerSecret(verifier);
    devlog::registerSecret(state);
    QJsonObject pending;
    pending.insert(QStringLiteral("verifier"), verifier);
    pending.insert(QStringLiteral("state"), state);
    pending.insert(QStringLiteral("started_at_ms"), double(QDateTime::currentMSecsSinceEpoch()));
    // Verifier, state and start time share one entry, so a new sign-in replaces all three
    // together. Without storage nothing is kept, and the link that comes back will find no sign-in
    // waiting.
    if (_storage)
        _storage->write(codeVerifierKey, QString::fromUtf8(QJsonDocument(pending).toJson(QJsonDocument::Compact)));
    QUrl redirect(redirectTo);
    // Starts from the redirect's own query, so items already in it survive beside the added state.
    QUrlQuery redirectQuery(redirect);
    redirectQuery.addQueryItem(QStringLiteral("state"), state);
    redirect.setQuery(redirectQuery);
    // The redirect is itself a URL inside a query value: unencoded, its "&" would end the value
    // early. "?state=ab" travels as "%3Fstate%3Dab".
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    return QUrl(_baseUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/auth/v1/authorize?provider=")
                    + encoded(provider) + QStringLiteral("&redirect_to=")
                    + encoded(redirect.toString(QUrl::FullyEncoded)) + QStringLiteral("&code_challenge=")
                    + pkce::challengeFor(verifier) + QStringLiteral("&code_challenge_method=s256"),
                QUrl::StrictMode);
}

void SupabaseClient::abandonOAuthSignIn()
{
    if (_storage)
        _storage->write(codeVerifierKey, std::nullopt);
}

std::optional<QString> SupabaseClient::_takePendingVerifier(const QString& state)
{
    const std::optional<QString> stored = _storage ? _storage->read(codeVerifierKey) : std::nullopt;
    if (!stored)
        return std::nullopt;
    const QJsonObject pending = QJsonDocument::fromJson(stored->toUtf8()).object();
    const QString verifier = pending.value(QLatin1String("verifier")).toString();
    const QString expected = pending.value(QLatin1String("state")).toString();
    const qint64 startedAt = qint64(pending.value(QLatin1String("started_at_ms")).toDouble());
    // Wall-clock time, so the age is negative when the clock was set back; that counts as too old.
    // With the default ten minutes, an age of 600000 ms still passes and 600001 does not.
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - startedAt;
    if (verifier.isEmpty() || expected.isEmpty() || age < 0 || age > _browserSignInLifetime.count()) {
        // Unreadable or too old: no sign-in is awaited any more.
        abandonOAuthSignIn();
        return std::nullopt;
    }
    if (state != expected)
        return std::nullopt; // an answer to some other sign-in; the awaited one goes on waiting
    // Removed before the code is exchanged, so a repeated link finds nothing even when the
    // exchange fails.
    abandonOAuthSignIn(); // single use
    return verifier;
}

bool SupabaseClient::handleDeepLink(const QUrl& link)
{
    if (link.scheme() != QLatin1String("quillora") || link.host() != QLatin1String("auth-callback"))
        return false;
    // The work goes on after this returns: true means the link was addressed to the callback, not
    // that a sign-in succeeded. The outcome arrives as a signal.
    runDetached(_completeDeepLink(link));
    return true;
}

QCoro::Task<void> SupabaseClient::_completeDeepLink(QUrl link)
{
    // The client may be destroyed while the exchange is awaited; this guard turns null then, and
    // is checked before members are used again.
    QPointer<SupabaseClient> self(this);
    const QUrlQuery query(link);
    const QUrlQuery fragment(link.fragment(QUrl::FullyEncoded));
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    QString error = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    if (error.isEmpty())
        error = fragment.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    // QUrlQuery leaves "+" as it is, while form-encoded text uses it for a space: "access+denied"
    // becomes "access denied".
    error.replace(QLatin1Char('+'), QLatin1Char(' '));

    // Only the answer to this app's own browser sign-in is taken; anything else (a link from a
    // web page or another program, an old or repeated link, tokens in the fragment) changes
    // nothing and is not reported to the user.
    if (code.isEmpty() && error.isEmpty()) {
        devlog::write(QStringLiteral("Ignored a sign-in link without a code"));
        co_return;
    }
    // Errors need a matching state too, so a foreign link cannot put its own text before the user.
    // From here on the pending sign-in is used up.
    const std::optional<QString> verifier = _takePendingVerifier(state);
    if (!verifier) {
        devlog::write(QStringLiteral("Ignored a sign-in link that no sign-in of this app is waiting for"));
        co_return;
    }
    try {
        // Thrown into the handler below, so a provider's error and a failed exchange are reported
        // the same way. An error wins over a code when the link has both.
        if (!error.isEmpty())
            throw AuthException(error);
        co_await _exchangeCode(code, *verifier);
    } catch (...) {
        if (!self)
            co_return;
        const QString failure = describeError(std::current_exception()).text;
        devlog::write(QStringLiteral("Sign-in link failed: ") + failure);
        Q_EMIT authError(failure);
    }
}

QCoro::Task<void> SupabaseClient::_exchangeCode(QString code, QString verifier)
{
    QPointer<SupabaseClient> self(this);
    QJsonObject body;
    body.insert(QStringLiteral("auth_code"), code);
    body.insert(QStringLiteral("code_verifier"), verifier);
    const QJsonObject answer = co_await _postAuth(QStringLiteral("/auth/v1/token?grant_type=pkce"), body);
    const std::optional<AuthSession> session = AuthSession::fromTokenResponse(answer, nowSeconds());
    if (!session)
        throw AuthException(QStringLiteral("The account service answered the code exchange without a session"));
    // Until here only locals were used after the await; everything below touches the client.
    if (!self)
        co_return;
    registerTokens(*session);
    // Compared after the await, so a user who signed in meanwhile counts as well. The same user's
    // new session goes straight through to replace the old one.
    if (_session && _session->user.id != session->user.id) {
        // Another account than the signed-in one: the user says whether it replaces it.
        _awaitingConfirmation = session;
        devlog::write(QStringLiteral("A sign-in link for another account waits for the signed-in user's answer"));
        Q_EMIT sessionAwaitingConfirmationChanged();
        co_return;
    }
    // A session left waiting from an earlier link must not be accepted later over this newer
    // sign-in.
    _dropSessionAwaitingConfirmation();
    _setSession(session, AuthEventKind::signedIn);
}

void SupabaseClient::answerSessionSwitch(bool accept)
{
    if (!_awaitingConfirmation)
        return;
    // Emptied before the signal, so a listener already sees nothing waiting, and a second answer
    // given from within it returns at once.
    std::optional<AuthSession> incoming = std::exchange(_awaitingConfirmation, std::nullopt);
    Q_EMIT sessionAwaitingConfirmationChanged();
    if (accept)
        _setSession(std::move(incoming), AuthEventKind::signedIn);
    else
        devlog::write(QStringLiteral("The signed-in user kept their account; the other sign-in was dropped"));
}

void SupabaseClient::_dropSessionAwaitingConfirmation()
{
    // Nothing was waiting, so listeners are not told of a change.
    if (!_awaitingConfirmation)
        return;
    _awaitingConfirmation.reset();
    Q_EMIT sessionAwaitingConfirmationChanged();
}
