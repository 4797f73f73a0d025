#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// The client of the hosted backend (accounts, the settings table, the clean-up gateway).
// It is initialised once at start-up, before the service registry is filled, with the
// project's base URL and its public anonymous key.
class SupabaseClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the deployment's settings. An empty URL or key leaves the client unconfigured:
    // account features then report that the backend is unavailable. A URL that is neither
    // https nor http on the loopback address is refused the same way, so that tokens never
    // travel in the clear.
    void initialize(const QString& baseUrl, const QString& anonKey);

    bool isConfigured() const { return _configured; }
    QUrl baseUrl() const { return _baseUrl; }
    QString anonKey() const { return _anonKey; }

    // Why the client is not configured, for messages and the log; empty when it is.
    QString unavailableReason() const { return _unavailableReason; }

private:
    bool _configured = false;
    QUrl _baseUrl;
    QString _anonKey;
    QString _unavailableReason = QStringLiteral("The hosted backend is not initialised.");
};
