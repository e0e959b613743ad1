// Settings: compiled defaults, overridden by $XDG_CONFIG_HOME/tirella/tirella.conf, overridden by the
// environment (TIRELLA_SUPPORT_SITE, TIRELLA_FEDERATION_SITE, TIRELLA_CA_FILE).
#pragma once

#include <string>

namespace tirella {

struct Settings {
    std::string supportSite;     // scheme, host and port of the support site, no trailing "/"
    std::string federationSite;  // scheme and host of the federation's public site
    std::string caFile;          // extra trusted PEM certificate; empty for none

    // Read once per process (the key file and the environment do not change while it runs).
    static const Settings& get();
    // Reads the sources again (tests change the environment).
    static void reload();
};

}  // namespace tirella
