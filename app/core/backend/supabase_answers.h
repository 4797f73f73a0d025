#pragma once

#include "auth_session.h"
#include "core/network/http_client.h"

#include <QString>

// How the hosted backend's answers are read, for the client's parts.
namespace supabase_answers {

// Seconds since the epoch.
qint64 nowSeconds();
// The backend's explanation of a refusal: "msg" (current), "error_description" (older),
// "message", "error", or the status alone.
QString refusalText(const HttpResponse& response);
// The backend refused the refresh token itself (unknown, used up, its session or user gone):
// only then is the sign-in over. Anything else (a rate limit, a slow answer, a server fault)
// is tried again later like an unreachable backend.
bool refusesTheRefreshToken(const HttpResponse& response);
// The session's tokens never reach the log.
void registerTokens(const AuthSession& session);

} // namespace supabase_answers
