#pragma once

#include "core/network/http_client.h"

#include <QUrl>

// Where the hosted providers' APIs live and how long their requests may take. The roots come
// from the build's settings; tests point them at servers of their own.
struct LlmEndpoints {
    QUrl openAi;
    QUrl anthropic;
    QUrl gemini;
    // A reply may take a while for a long dictation, but never forever: a dictation waits in
    // its clean-up step until the request ends.
    HttpTimeouts timeouts{std::chrono::seconds(15), std::chrono::seconds(60), std::chrono::milliseconds(0)};

    static LlmEndpoints fromBuildSettings();
};

// The root followed by the path; a root's own path (a proxy's prefix, say) is kept.
QUrl endpointUrl(const QUrl& root, const QString& path);
