// The server's key file (--config FILE): the long options, without their "--", in a [server] group.
#pragma once

#include <string>
#include <vector>

namespace tirella::server {

// The options the key file may set.
inline constexpr const char* kChiaviConfigurazione[] = {"address",   "cert",         "key",       "db",
                                                        "site-port", "site-address", "club-host", "log-richieste"};

// The command line with the key file's options put first, so that options given on the command
// line win; "--config FILE" itself is taken out. Without --config the arguments come back as they
// are. Throws with the reason when the file cannot be read or names an unknown key.
std::vector<std::string> argomentiConConfigurazione(int argc, const char* const* argv);

} // namespace tirella::server
