#include "app/testo_richiesta.h"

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

std::string campoRichiesta(std::string_view testo) {
    std::string s = senzaSeparatore(testo);
    const char* spazi = " \t\r\n\f\v";
    auto a = s.find_first_not_of(spazi);
    if (a == std::string::npos) return {};
    auto b = s.find_last_not_of(spazi);
    return s.substr(a, b - a + 1);
}

} // namespace tirella
