/*
 * Merges a member's upload of his "vet" list with the stored one. The upload is first topped up
 * from the stored entries, then position 2 is replaced by the coach's stored trainings. Each
 * stored training copies descrizione and score from the first unused member training that
 * stessoAllenamento matches. An upload that is not an array is returned unchanged.
 */
#include "server/assegnati.h"

#include <vector>

namespace tirella::server {

namespace {
bool stessoAllenamento(const Json& a, const Json& b) {
    for (const char* k : {"data", "tipo", "tipo_gara_ufficiale", "cose_da_fare"}) {
        auto ia = a.find(k), ib = b.find(k);
        bool ha = ia != a.end(), hb = ib != b.end();
        if (ha != hb || (ha && *ia != *ib)) return false;
    }
    return true;
}

bool listaDiTesti(const Json& v) {
    if (!v.is_array()) return false;
    for (auto& t : v)
        if (!t.is_string()) return false;
    return true;
}
} // namespace

Json unisciAssegnati(const Json& memorizzato, Json delSocio) {
    if (!delSocio.is_array()) return delSocio;
    bool haStorico = memorizzato.is_array();
    // Stored 5 entries, member sends 1: stored entries 1 and 2 are appended, and the loop stops at
    // 3 entries.
    while (haStorico && delSocio.size() < 3 && delSocio.size() < memorizzato.size())
        delSocio.push_back(memorizzato[delSocio.size()]);
    if (delSocio.size() <= 2) return delSocio;

    const Json& propri = delSocio[2];
    // coach is a copy of the stored position 2, so the member's feedback is written into the copy;
    // a stored value that is not an array is kept as it is.
    Json coach = haStorico && memorizzato.size() > 2 ? memorizzato[2] : Json::array();
    if (coach.is_array()) {
        std::vector<bool> usato(propri.is_array() ? propri.size() : 0, false);
        for (auto& t : coach) {
            if (!t.is_object() || !propri.is_array()) continue;
            for (size_t i = 0; i < propri.size(); ++i) {
                const Json& m = propri[i];
                if (usato[i] || !m.is_object() || !stessoAllenamento(t, m)) continue;
                usato[i] = true;
                auto d = m.find("descrizione");
                if (d != m.end() && d->is_string()) t["descrizione"] = *d;
                auto s = m.find("score");
                if (s != m.end() && listaDiTesti(*s)) t["score"] = *s;
                break;
            }
        }
    }
    delSocio[2] = std::move(coach);
    return delSocio;
}

} // namespace tirella::server
