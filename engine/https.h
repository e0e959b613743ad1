// HTTPS GET with libsoup 3 on the main loop. Trusts the system store plus the settings' extra CA.
#pragma once

#include <gio/gio.h>

#include <string>

#include "engine/async.h"

namespace tirella {

struct HttpResponse {
    unsigned status = 0;
    std::string body;
    std::string contentType;
};

// Throws on transport errors (no connection, TLS refused); any HTTP status is returned.
Task<HttpResponse> httpGet(std::string url, GCancellable* cancellable = nullptr);

// The TLS database for the club link and HTTPS: system store + extra CA file (or the system one alone).
GTlsDatabase* trustDatabase();

// Verifies a peer certificate against trustDatabase() for the given host; returns an error text or "".
std::string verifyPeer(GTlsCertificate* cert, const std::string& host);

}  // namespace tirella
