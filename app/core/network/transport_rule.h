#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where plain http may carry a request: secrets and dictated text travel over https, except to
// an address that never leaves this machine (or, for a server the user runs at home, the local
// network).
enum class PlainHttp {
    loopbackOnly, // this machine: localhost, 127.0.0.0/8, ::1
    localNetwork, // also private and link-local addresses and .local names
};

bool isLoopbackHost(const QString& host);
bool isLocalNetworkHost(const QString& host);

// Why a request to this address is refused ("<what> must use https …"), or none when it may go.
std::optional<QString> transportRefusal(const QUrl& url, PlainHttp rule, const QString& what);
