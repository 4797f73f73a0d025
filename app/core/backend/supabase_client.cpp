#include "supabase_client.h"

#include "core/foundation/dev_log.h"

#include <QHostAddress>

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

void SupabaseClient::initialize(const QString& baseUrl, const QString& anonKey)
{
    _configured = false;
    _baseUrl = QUrl();
    _anonKey.clear();

    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    if (baseUrl.trimmed().isEmpty() || anonKey.trimmed().isEmpty()) {
        _unavailableReason = QStringLiteral("This build has no hosted backend configured.");
    } else if (!url.isValid() || url.host().isEmpty()) {
        _unavailableReason = QStringLiteral("The hosted backend address of this build is not a valid URL.");
    } else if (url.scheme() != QLatin1String("https")
               && !(url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()))) {
        _unavailableReason = QStringLiteral("The hosted backend address of this build does not use https.");
    } else {
        _configured = true;
        _baseUrl = url.adjusted(QUrl::StripTrailingSlash);
        if (_baseUrl.path() == QLatin1String("/"))
            _baseUrl.setPath(QString());
        _anonKey = anonKey.trimmed();
        _unavailableReason.clear();
        devlog::registerSecret(_anonKey);
        devlog::write(QStringLiteral("Hosted backend initialised: ") + _baseUrl.toString());
        return;
    }
    devlog::write(QStringLiteral("Hosted backend unavailable: ") + _unavailableReason);
}
