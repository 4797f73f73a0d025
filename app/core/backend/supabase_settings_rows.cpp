// The user's row of the settings table, read and written as the signed-in user.
#include "supabase_client.h"

#include "supabase_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

using namespace supabase_answers;

// Sends one request with the session's access token. If the first answer is 401 and the session
// still holds the token that was sent, the session is refreshed and the request goes out again;
// whatever the second attempt brings is returned. No status is judged here, so each caller checks
// it. The parameters are taken by value because the coroutine still needs them after it has been
// suspended.
QCoro::Task<HttpResponse> SupabaseClient::_sendAsUser(QByteArray method, QString path, QByteArray body,
                                                      QList<QPair<QByteArray, QByteArray>> headers)
{
    _requireConfigured();
    // Goes null when the client is destroyed, which can happen during any of the awaits below;
    // members may be touched after an await only once this has been checked.
    QPointer<SupabaseClient> self(this);
    co_await _ensureFreshSession();
    for (int attempt = 0;; ++attempt) {
        // Tested on each pass, since both the wait before the loop and the refresh at its end can
        // finish with the client or its session gone.
        if (!self || !_session)
            throw AuthException(QStringLiteral("Auth session missing!"));
        QNetworkRequest request = _request(path, _session->accessToken);
        for (const auto& [name, value] : std::as_const(headers))
            request.setRawHeader(name, value);
        const QString usedToken = _session->accessToken;
        HttpResponse response = co_await _http->send(method, std::move(request), body, _timeouts);
        // A token the backend no longer takes (expired while the machine slept, say) is
        // renewed once and the request sent again.
        if (response.status != 401 || attempt > 0 || !self || !_session || _session->accessToken != usedToken)
            co_return response;
        co_await refreshSession();
    }
}

QCoro::Task<std::optional<QJsonObject>> SupabaseClient::fetchUserSettings(QString userId)
{
    // Percent-encoding keeps an id containing "&" or "=" inside the one filter value.
    const QString path = QStringLiteral("/rest/v1/user_settings?select=settings_json&user_id=eq.")
                         + QString::fromLatin1(QUrl::toPercentEncoding(userId));
    auto sending = _sendAsUser(QByteArray("GET"), path, QByteArray(), {});
    const HttpResponse response = co_await std::move(sending);
    if (response.status != 200)
        throw HttpException(QStringLiteral("Reading the account's settings failed (HTTP ")
                                + QString::number(response.status) + QStringLiteral("): ") + refusalText(response),
                            _baseUrl);
    // Malformed JSON yields a null document, so the array test refuses it as well.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isArray())
        throw FormatException(QStringLiteral("The account's settings answer is not a list of rows"));
    const QJsonArray rows = document.array();
    if (rows.size() > 1)
        throw FormatException(QStringLiteral("The account has more than one settings row"));
    // No row and a row with null settings both give nullopt; a stored {} comes back as an empty
    // object.
    if (rows.isEmpty())
        co_return std::nullopt;
    const QJsonValue settings = rows.first().toObject().value(QLatin1String("settings_json"));
    if (settings.isNull() || settings.isUndefined())
        co_return std::nullopt;
    if (!settings.isObject())
        throw FormatException(QStringLiteral("The account's settings are not a JSON object"));
    co_return settings.toObject();
}

QCoro::Task<void> SupabaseClient::saveUserSettings(QString userId, QJsonObject settings, QString updatedAt)
{
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), userId);
    row.insert(QStringLiteral("settings_json"), settings);
    row.insert(QStringLiteral("updated_at"), updatedAt);
    QList<QPair<QByteArray, QByteArray>> headers;
    // Together with on_conflict=user_id this makes the POST an upsert: an existing row for the
    // user is updated instead of refused.
    headers.append(qMakePair(QByteArray("Prefer"), QByteArray("resolution=merge-duplicates,return=minimal")));
    auto sending = _sendAsUser(QByteArray("POST"), QStringLiteral("/rest/v1/user_settings?on_conflict=user_id"),
                               QJsonDocument(row).toJson(QJsonDocument::Compact), std::move(headers));
    const HttpResponse response = co_await std::move(sending);
    if (response.status < 200 || response.status > 299)
        throw HttpException(QStringLiteral("Saving the account's settings failed (HTTP ")
                                + QString::number(response.status) + QStringLiteral("): ") + refusalText(response),
                            _baseUrl);
}
