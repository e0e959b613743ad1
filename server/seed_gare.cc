// The demo club's competitions: a calendar of four in the base account, every member's list
// holding it, and one member whose list shows every kind of registration card.
#include "server/calendario_demo.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {

Json gara(const std::string& codice, int turni, Json partecipi = Json(), Json stati = Json()) {
    auto g = garaFederazione(codice);
    if (!g) throw std::logic_error("gara demo sconosciuta: " + codice);
    Json r = recordGara(*g, turni);
    if (partecipi.is_array()) r["partecipi"] = std::move(partecipi);
    if (stati.is_array()) r["stato_disiscrizione"] = std::move(stati);
    return r;
}

} // namespace

void ClubServer::_seedGare() {
    auto base = m_db.testo("SELECT tessera FROM arcieri WHERE nome = ? ORDER BY tessera LIMIT 1", {std::string("base")});
    if (!base) return;
    auto recBase = record(*base);
    if (!recBase) return;
    Json& vet = (*recBase)["vet"];
    if (!vet.is_array() || vet.empty()) vet = Json::array({Json::array(), Json::array(), Json::array(), ""});
    if (vet[0].is_array() && !vet[0].empty()) return; // seeded before: the club's changes stay
    // Three turns; a range; a youth 18 m; one already past.
    Json calendario = Json::array({gara("026007", 3), gara("026009", 2), gara("G26008", 1), gara("026003", 1)});
    vet[0] = calendario;
    salvaRecord(*base, *recBase, nullptr);

    // Per member, the calendar with the member's own entries in place of the empty ones.
    auto lista = [&](std::initializer_list<std::pair<std::string, Json>> proprie, Json extra = Json::array()) {
        Json l = calendario;
        for (auto& g : l)
            for (auto& [codice, record] : proprie)
                if (g["codice"] == codice) g = record;
        for (auto& e : extra)
            l.push_back(e);
        return l;
    };
    const Json socio = lista(
        {{"026007", gara("026007", 3, {"Arco Olimpico Singola Seniores, Stato:🟢", "", "d:Arco Nudo Master, Stato:⏳"},
                         {"", "", "⏳"})},
         // A manual registration made before the club defined the turns (the amber notice).
         {"026009", gara("026009", 2, {"Arco Olimpico Seniores, Note: sabato mattina, Stato:⏳"}, {""})},
         {"026003", gara("026003", 1, {"Arco Nudo Master, Stato:🟢"})}},
        Json::array({// A cancelled manual registration, then turns defined (the orange box).
                     gara("026011", 2, {"d:Arco Nudo Over 20, Note: turno unico, Stato:🟢", ""}, {"🟢", ""}),
                     // A manual record of a competition already past: cleaned away at the next opening.
                     gara("026004", 1, {"Arco Olimpico Seniores, Note: pomeriggio, Stato:🟢"}),
                     // A cancelled manual registration to a single turn: never listed.
                     gara("026013", 1, {"d:Arco Olimpico Seniores, Note: da confermare, Stato:⏳"}, {"⏳"})}));
    const Json altri[] = {
        lista({{"026007", gara("026007", 3,
                               {"Arco Compound Seniores, Stato:🟢", "d:Arco Compound Seniores, Note: ritirata, Stato:⏳", ""},
                               {"", "⏳", ""})}}),
        lista({{"026007", gara("026007", 3, {"", "", "Arco Nudo Seniores, Stato:🟠"})}}),
    };
    for (auto& r : m_db.interroga("SELECT tessera, nome FROM arcieri ORDER BY tessera")) {
        std::string tessera = comeTesto(r[0]);
        if (comeTesto(r[1]) == "base") continue;
        auto rec = record(tessera);
        if (!rec) continue;
        Json& v = (*rec)["vet"];
        if (!v.is_array() || v.empty()) v = Json::array({Json::array(), Json::array(), Json::array(), ""});
        if (!v[0].is_array() || !v[0].empty()) continue;
        v[0] = tessera == "100013" ? socio : tessera == "100012" ? altri[0] : tessera == "100011" ? altri[1] : calendario;
        salvaRecord(tessera, *rec, nullptr);
    }
}

} // namespace tirella::server
