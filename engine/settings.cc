/*
 * Builds the settings from compiled defaults, then the user's tirella.conf key file, then
 * environment variables, each later source overriding the earlier. The result is kept in a
 * function-local optional that get() fills on first use and reload() replaces.
 */
#include "engine/settings.h"

#include <glib.h>

#include <cstdlib>
#include <optional>

namespace tirella {

namespace {
std::string withoutTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

Settings readSettings() {
    Settings s{"https://www.tirella.it", "https://www.fitarco-italia.org", ""};
    gchar* path = g_build_filename(g_get_user_config_dir(), "tirella", "tirella.conf", nullptr);
    GKeyFile* kf = g_key_file_new();
    // A missing or unparsable file leaves every default in place. A key absent from the file keeps
    // its default too.
    if (g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr)) {
        auto read = [&](const char* key, std::string& into) {
            if (gchar* v = g_key_file_get_string(kf, "tirella", key, nullptr)) {
                into = v;
                g_free(v);
            }
        };
        read("support_site", s.supportSite);
        read("federation_site", s.federationSite);
        read("ca_file", s.caFile);
    }
    g_key_file_free(kf);
    g_free(path);
    if (const char* v = std::getenv("TIRELLA_SUPPORT_SITE"); v && *v) s.supportSite = v;
    if (const char* v = std::getenv("TIRELLA_FEDERATION_SITE"); v && *v) s.federationSite = v;
    // Unlike the two site variables, a set but empty TIRELLA_CA_FILE counts, and it clears the
    // extra CA.
    if (const char* v = std::getenv("TIRELLA_CA_FILE")) s.caFile = v;
    s.supportSite = withoutTrailingSlash(s.supportSite);
    s.federationSite = withoutTrailingSlash(s.federationSite);
    return s;
}

std::optional<Settings>& current() {
    static std::optional<Settings> s;
    return s;
}
}  // namespace

const Settings& Settings::get() {
    if (!current()) current() = readSettings();
    return *current();
}

void Settings::reload() { current() = readSettings(); }

}  // namespace tirella
