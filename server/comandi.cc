// The command words of the member's own session: login state, record, stamps, roles.
#include <algorithm>
#include <stdexcept>

#include "engine/json_sicuro.h"
#include "server/assegnati.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {

bool listaDiTessere(const Json& v) {
    if (!v.is_array()) return false;
    for (auto& t : v)
        if (!t.is_string() || t.get_ref<const std::string&>().size() > ClubServer::kMassimoCampoBreve) return false;
    return true;
}
} // namespace

void ClubServer::_registraComandiBase() {
    registra("get_data", {}, [this](Collegamento& c, const std::string&) {
        return m_db.testo("SELECT stamp FROM arcieri WHERE tessera = ?", {c.tessera}).value_or("no");
    });

    registra("get_all", {}, [this](Collegamento& c, const std::string&) {
        return m_db.testo("SELECT record FROM arcieri WHERE tessera = ?", {c.tessera}).value_or("no");
    });

    registra("get_base", {}, [this](Collegamento&, const std::string&) {
        return m_db.testo("SELECT record FROM arcieri WHERE nome = ? ORDER BY tessera LIMIT 1", {std::string("base")})
            .value_or("no");
    });

    // Writes of the member's own record answer the new stamp. The assigned trainings stay as the
    // coach stored them, with the member's feedback and score sheets taken over (see unisciAssegnati).
    registra("set_vet", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto v = jsonDaRichiesta(resto);
        auto rec = record(c.tessera);
        if (!v || !v->is_array() || !rec) return "no";
        Json memorizzato = rec->contains("vet") ? (*rec)["vet"] : Json();
        (*rec)["vet"] = unisciAssegnati(memorizzato, std::move(*v));
        applicaNotaIstruttore(c.tessera, *rec); // the coach's note is his, not the member's
        return salvaRecord(c.tessera, *rec, &c);
    });

    registra("set_archi", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto v = jsonDaRichiesta(resto);
        auto rec = record(c.tessera);
        if (!v || !v->is_array() || !rec) return "no";
        (*rec)["Archi"] = std::move(*v);
        return salvaRecord(c.tessera, *rec, &c);
    });

    registra("set_dp", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto, 3);
        if (campi.size() < 3 || campi[0].size() > kMassimoCampoBreve || campi[1].size() > kMassimoCampoBreve)
            return "no";
        auto agg = jsonDaRichiesta(campi[2]);
        auto rec = record(c.tessera);
        if (!agg || !agg->is_object() || !rec) return "no";
        (*rec)["mano"] = campi[0];
        (*rec)["data_di_nascita"] = campi[1];
        (*rec)["agg"] = std::move(*agg);
        return salvaRecord(c.tessera, *rec, &c);
    });

    registra("set_ultimo_aggiornamento_del_client", {}, [this](Collegamento& c, const std::string& resto) {
        if (resto.size() > kMassimoCampoBreve) return std::string("no");
        m_db.esegui("UPDATE arcieri SET stamp_client = ? WHERE tessera = ?", {resto, c.tessera});
        return std::string("ok");
    });

    registra("get_tokenNotifica", {}, [this](Collegamento& c, const std::string&) {
        return m_db.testo("SELECT token FROM arcieri WHERE tessera = ?", {c.tessera}).value_or("NULL");
    });

    // Assistance: an administrator acts for another member, never for an administrator or the base.
    registra("login_admin", {"A_"}, [this](Collegamento& c, const std::string& resto) -> std::string {
        const std::string& tessera = resto;
        auto nome = m_db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {tessera});
        if (!nome || *nome == "base" || tessera == c.tesseraAutenticata || eAmministratore(tessera)) return "no";
        c.tessera = tessera;
        return codiciRuolo(tessera);
    });

    // Every officer's member list: card, first name, surname and the certificate expiry the member
    // record holds. The base account's row is included; the pages leave it out.
    registra("get_tessere", {"A_", "Am_", "Gg_", "Ga_", "Gb_", "Gm_", "C_"}, [this](Collegamento&, const std::string&) {
        Json out = Json::array();
        for (auto& r : m_db.interroga("SELECT tessera, nome, cognome, record FROM arcieri ORDER BY tessera")) {
            Json voce = Json::array({comeTesto(r[0]), comeTesto(r[1]), comeTesto(r[2])});
            auto rec = leggiJsonSeValido(comeTesto(r[3]));
            if (rec && rec->is_object()) {
                auto s = rec->find("Scadenza_visita_media");
                if (s != rec->end() && s->is_string()) voce.push_back(*s);
            }
            out.push_back(std::move(voce));
        }
        return scriviJson(out);
    });

    registra("get_ruoli", {"A_"}, [this](Collegamento&, const std::string&) { return scriviJson(ruoliJson()); });

    // The administrators' list, and every list entry of an administrator, stay as stored: they are
    // not granted or taken away from the application.
    registra("set_ruoli", {"A_"}, [this](Collegamento&, const std::string& resto) -> std::string {
        auto nuovo = jsonDaRichiesta(resto);
        if (!nuovo || !nuovo->is_object()) return "no";
        for (auto& [k, v] : nuovo->items())
            if (k.size() > kMassimoCampoBreve || !listaDiTessere(v)) return "no";
        Json vecchio = ruoliJson();
        std::vector<std::string> admin;
        const char* chiaveAdmin = vecchio.contains("Admin") ? "Admin" : "Amministratori";
        if (vecchio.contains(chiaveAdmin))
            for (auto& t : vecchio[chiaveAdmin])
                admin.push_back(t.get<std::string>());
        for (auto& [k, v] : nuovo->items()) {
            if (k == "Admin" || k == "Amministratori") continue;
            Json pulita = Json::array();
            for (auto& t : v)
                if (std::find(admin.begin(), admin.end(), t.get<std::string>()) == admin.end()) pulita.push_back(t);
            if (vecchio.contains(k))
                for (auto& t : vecchio[k])
                    if (std::find(admin.begin(), admin.end(), t.get<std::string>()) != admin.end()) pulita.push_back(t);
            vecchio[k] = std::move(pulita);
        }
        salvaRuoli(vecchio);
        return std::string("ok");
    });
}

} // namespace tirella::server
