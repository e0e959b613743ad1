// Text downloads over HTTPS with a per-address cache that lives as long as the process.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/async.h"
#include "engine/https.h"

namespace tirella {

class GestoreRete {
public:
    // Returns the body of a 200 answer (cached), or "" after any other status or a network error.
    static Task<std::string> scaricaTesto(std::string indirizzo);

    // Tests replace the transport and empty the cache.
    using Scaricatore = std::function<Task<HttpResponse>(std::string)>;
    static void impostaScaricatore(Scaricatore s);
    static void svuotaCache();
};

class GestoreNotifiche {
public:
    // "notifiche_attive", false when absent; nothing in this build writes it.
    static Task<bool> sonoAttive();
};

// The entry point a background-task scheduler would run; no scheduler is set up on the desktop.
Task<bool> callbackBackgroundNotifiche();

}  // namespace tirella
