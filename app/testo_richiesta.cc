/*
 * Removes the double-bar field separator from typed text before it goes into a request. It handles
 * raw strings, whole JSON dumps and single fields that are trimmed at both ends.
 */
#include "app/testo_richiesta.h"

#include "engine/json_sicuro.h"

namespace tirella {

std::string senzaSeparatore(std::string_view testo) {
    std::string out;
    out.reserve(testo.size());
    for (size_t i = 0; i < testo.size(); ++i) {
        // The pair is consumed together and scanning resumes after it, so "a|||b" gives "a |b" and
        // "a||||b" gives "a  b".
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

std::string testoPulito(std::string_view testo) {
    std::string t = senzaSeparatore(testo);
    const char* spazi = " \t\n\r\f\v";
    auto inizio = t.find_first_not_of(spazi);
    // All-blank text gives empty. Otherwise the cut keeps everything from the first to the last
    // non-blank character inclusive.
    if (inizio == std::string::npos) return {};
    return t.substr(inizio, t.find_last_not_of(spazi) - inizio + 1);
}

} // namespace tirella
