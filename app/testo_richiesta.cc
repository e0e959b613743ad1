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

std::string rifila(std::string_view testo) {
    auto a = testo.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return "";
    auto b = testo.find_last_not_of(" \t\r\n\f\v");
    return std::string(testo.substr(a, b - a + 1));
}

std::string campoRichiesta(std::string_view testo) {
    return rifila(senzaSeparatore(testo));
}

} // namespace tirella
