/*
 * Turns the officers' member-list reply into entries and sorts them. The reply is parsed as JSON
 * only when it is valid. Each row is checked for shape and either kept or skipped. The card in the
 * first column is accepted as text or as an integer. Sorting is a separate step that callers apply
 * to the decoded list.
 */
#include "app/tessere.h"

#include <algorithm>

#include "engine/json_sicuro.h"

namespace tirella {

namespace {
// Cards come as text or, from older records, as numbers.
std::optional<std::string> comeTesto(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Integers become their decimal text, so a card stored as 123 reads as "123". Floats, null and
    // other kinds give nullopt, and decodificaTessere then drops the row.
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return std::nullopt;
}
} // namespace

std::optional<std::vector<VoceArciere>> decodificaTessere(const std::string& risposta) {
    if (risposta.empty() || risposta == "no") return std::nullopt;
    auto json = leggiJsonSeValido(risposta);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<VoceArciere> voci;
    for (const auto& e : *json) {
        // A row with fewer than three elements is skipped alone, and the rest of the reply is
        // still read.
        if (!e.is_array() || e.size() < 3) continue;
        auto tessera = comeTesto(e[0]);
        if (!tessera || !e[1].is_string() || !e[2].is_string()) continue;
        VoceArciere v{*tessera, e[1].get<std::string>(), e[2].get<std::string>(), {}};
        // The base account is recognised by the second column (nome) alone, whatever the card or
        // surname.
        if (v.nome == "base") continue;
        // A fourth column that is missing, is not text, or is the literal text "null" leaves
        // scadenza empty.
        if (e.size() > 3 && e[3].is_string() && e[3].get<std::string>() != "null") v.scadenza = e[3].get<std::string>();
        voci.push_back(std::move(v));
    }
    return voci;
}

void ordinaTessere(std::vector<VoceArciere>& voci) {
    std::stable_sort(voci.begin(), voci.end(), [](const VoceArciere& a, const VoceArciere& b) {
        auto ka = a.nomeCompleto(), kb = b.nomeCompleto();
        // Keys are the joined "surname name" texts, so "Rossi Anna" precedes "Rossi Bruno". On a
        // tie the card texts decide, where "10" precedes "9". stable_sort keeps full duplicates in
        // reply order.
        return ka != kb ? ka < kb : a.tessera < b.tessera;
    });
}

} // namespace tirella
