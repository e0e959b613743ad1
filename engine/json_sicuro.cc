/*
 * Bounds the nesting of JSON text before handing it to nlohmann::json, and dumps JSON without
 * throwing on bad UTF-8. profonditaJson scans brackets outside strings. leggiJson and
 * leggiJsonSeValido run it first and refuse deeper text: the first by throwing JsonNonValido, the
 * second by returning an empty optional.
 */
#include "engine/json_sicuro.h"

namespace tirella {

// For example, [{"a":"[["}] gives 2, because brackets inside strings are skipped. The scan returns
// as soon as the depth passes limite, without reading the rest.
int profonditaJson(std::string_view testo, int limite) {
    int profondita = 0, massima = 0;
    bool inStringa = false;
    for (size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        if (inStringa) {
            if (c == '\\')
                ++i; // the escaped character cannot close the string
            else if (c == '"')
                inStringa = false;
            continue;
        }
        switch (c) {
        case '"':
            inStringa = true;
            break;
        case '[':
        case '{':
            if (++profondita > massima) {
                massima = profondita;
                if (massima > limite) return massima;
            }
            break;
        case ']':
        case '}':
            // Unbalanced closers never push the depth below zero, so a stray ] cannot hide later
            // nesting.
            if (profondita > 0) --profondita;
            break;
        default:
            break;
        }
    }
    return massima;
}

nlohmann::ordered_json leggiJson(std::string_view testo, int limite) {
    if (profonditaJson(testo, limite) > limite)
        throw JsonNonValido("JSON annidato oltre " + std::to_string(limite) + " livelli");
    try {
        return nlohmann::ordered_json::parse(testo);
    } catch (const nlohmann::json::exception& e) {
        throw JsonNonValido(e.what());
    }
}

std::optional<nlohmann::ordered_json> leggiJsonSeValido(std::string_view testo, int limite) {
    if (profonditaJson(testo, limite) > limite) return std::nullopt;
    auto j = nlohmann::ordered_json::parse(testo, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string scriviJson(const nlohmann::ordered_json& j, int indent) {
    return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tirella
