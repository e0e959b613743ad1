// What the accounting pages need from the session, injected so tests give their own.
#pragma once

#include <functional>
#include <string>

#include "engine/async.h"

namespace tirella {

struct ServiziContabilita {
    // One request to the club server (default: the session's link of that moment).
    std::function<Task<std::string>(std::string)> invia;
};

// The services with every empty member filled with the session's own.
ServiziContabilita serviziContabilitaSessione(ServiziContabilita s = {});

} // namespace tirella
