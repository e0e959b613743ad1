// One request on the session's club link, for pages whose services default to the session.
#pragma once

#include <string>

#include "engine/async.h"

namespace tirella {

// Throws when there is no link.
Task<std::string> inviaSessione(std::string testo);

} // namespace tirella
