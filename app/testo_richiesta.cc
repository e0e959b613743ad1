#include "app/testo_richiesta.h"

#include <glib.h>

#include <algorithm>

#include "engine/json_sicuro.h"

namespace tirella {

std::string senzaSeparatore(std::string_view testo) {
    std::string out;
    out.reserve(testo.size());
    for (size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '|' && i + 1 < testo.size() && testo[i + 1] == '|') {
            out += ' ';
            ++i;
        } else {
            out += testo[i];
        }
    }
    return out;
}

std::string jsonSenzaSeparatore(const nlohmann::ordered_json& v) {
    return senzaSeparatore(scriviJson(v));
}

std::string rifila(std::string_view testo) {
    auto a = testo.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return "";
    auto b = testo.find_last_not_of(" \t\r\n\f\v");
    return std::string(testo.substr(a, b - a + 1));
}

std::string campoRichiesta(std::string_view testo) {
    return rifila(senzaSeparatore(testo));
}

std::string minuscoloUtf8(std::string_view testo) {
    bool ascii = std::all_of(testo.begin(), testo.end(), [](unsigned char c) { return c < 0x80; });
    if (ascii || !g_utf8_validate(testo.data(), gssize(testo.size()), nullptr)) {
        // ASCII needs no allocation from GLib.
        std::string out(testo);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    gchar* m = g_utf8_strdown(testo.data(), gssize(testo.size()));
    std::string out = m ? m : "";
    g_free(m);
    return out;
}

} // namespace tirella
