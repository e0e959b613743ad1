/*
 * Builds the argument list the server parses, starting from the command line and an optional key
 * file. "--config file" is taken out of the arguments, and every key in the file's [server] group
 * becomes a "--key" "value" pair. The file's pairs go right after argv[0] and before the remaining
 * command-line arguments. Any group other than [server], or any key not in kChiaviConfigurazione,
 * throws runtime_error naming the file.
 */
#include "server/configurazione.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace tirella::server {

namespace {
std::vector<std::string> leggiFile(const std::string& file) {
    GKeyFile* kf = g_key_file_new();
    GError* err = nullptr;
    std::vector<std::string> opzioni;
    // The catch frees the key file on every error path and then rethrows.
    try {
        if (!g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, &err)) {
            std::string msg = err->message;
            g_error_free(err);
            throw std::runtime_error("Impossibile leggere " + file + ": " + msg);
        }
        gchar** gruppi = g_key_file_get_groups(kf, nullptr);
        for (gchar** g = gruppi; *g; ++g) {
            if (std::string(*g) != "server") {
                std::string nome = *g;
                g_strfreev(gruppi);
                throw std::runtime_error("Gruppo sconosciuto in " + file + ": [" + nome + "]");
            }
        }
        g_strfreev(gruppi);
        gchar** chiavi = g_key_file_get_keys(kf, "server", nullptr, nullptr);
        // The null check on chiavi covers a group with no keys.
        for (gchar** k = chiavi; k && *k; ++k) {
            std::string chiave = *k;
            bool nota = std::any_of(std::begin(kChiaviConfigurazione), std::end(kChiaviConfigurazione),
                                    [&](const char* c) { return chiave == c; });
            // A mistyped key would silently leave a default in force (the wrong database, say).
            if (!nota) {
                g_strfreev(chiavi);
                throw std::runtime_error("Chiave sconosciuta in " + file + ": " + chiave);
            }
            gchar* valore = g_key_file_get_string(kf, "server", *k, nullptr);
            opzioni.push_back("--" + chiave);
            // A value that cannot be read becomes an empty text, so each key still adds exactly
            // two entries.
            opzioni.push_back(valore ? valore : "");
            g_free(valore);
        }
        g_strfreev(chiavi);
    } catch (...) {
        g_key_file_free(kf);
        throw;
    }
    g_key_file_free(kf);
    return opzioni;
}
} // namespace

std::vector<std::string> argomentiConConfigurazione(int argc, const char* const* argv) {
    std::vector<std::string> riga;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A later --config replaces an earlier one. A --config with no following value throws.
        if (a == "--config") {
            if (i + 1 >= argc) throw std::runtime_error("Manca il valore di --config");
            file = argv[++i];
        } else {
            riga.push_back(std::move(a));
        }
    }
    std::vector<std::string> tutti;
    // Program name first, then the file's options, then the command-line arguments in their
    // original order.
    if (argc > 0) tutti.emplace_back(argv[0]);
    if (!file.empty()) {
        auto dalFile = leggiFile(file);
        tutti.insert(tutti.end(), dalFile.begin(), dalFile.end());
    }
    tutti.insert(tutti.end(), riga.begin(), riga.end());
    return tutti;
}

} // namespace tirella::server
