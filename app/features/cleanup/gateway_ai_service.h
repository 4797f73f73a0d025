#pragma once

#include "cleanup_service.h"
#include "core/network/http_client.h"

#include <QJsonValue>

#include <memory>

class SupabaseClient;

// Clean-up by the hosted backend's "ai-gateway" function, as the signed-in user: the session's
// access token is checked with the backend (and renewed once when it is refused) before the
// text is posted. Every failure is a CleanupException.
class GatewayAiService final : public CleanupService {
public:
    explicit GatewayAiService(std::shared_ptr<SupabaseClient> client,
                              HttpTimeouts timeouts = {std::chrono::seconds(15), std::chrono::seconds(60),
                                                       std::chrono::milliseconds(0)});

    QCoro::Task<QString> cleanup(QString text) override;

private:
    QCoro::Task<QString> _resolveAccessToken();
    QCoro::Task<bool> _isValidAccessToken(QString token);
    QCoro::Task<QJsonValue> _invokeGateway(QString token, QString text);
    // An empty body is an empty object, a body that is not JSON an object {"raw": body}.
    static QJsonValue _decodeJsonBody(const QByteArray& body);

    std::shared_ptr<SupabaseClient> _client;
    HttpTimeouts _timeouts;
};
