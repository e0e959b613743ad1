// The officers' member commands: new members, removal, password reset, certificate dates, the
// athlete profile and the custom field names kept in the base account.
#include <glib.h>

#include <algorithm>

#include "engine/json_sicuro.h"
#include "server/club_server.h"
#include "server/password.h"

namespace tirella::server {

namespace {

// Year-month-day of a real calendar day between 1900 and 2200.
bool dataReale(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // Every position except the dashes must be a digit, so std::stoi below never throws. Years
    // outside 1900–2200 are refused even when the day is real.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    int a = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), g = std::stoi(s.substr(8, 2));
    return a >= 1900 && a <= 2200 && g_date_valid_dmy(GDateDay(g), GDateMonth(m), GDateYear(a));
}

// The names of one section as the page sends them: joined by ", "; "" is an empty section.
std::vector<std::string> nomiCampi(const std::string& lista) {
    std::vector<std::string> out;
    // An empty list gives no names. Otherwise the text is split on ", ", dropping empty names and
    // repeats: "a, b, , a" gives a and b. "a,b" with no space stays one name.
    if (lista.empty()) return out;
    size_t start = 0;
    while (true) {
        auto fine = lista.find(", ", start);
        std::string nome = lista.substr(start, fine == std::string::npos ? std::string::npos : fine - start);
        if (!nome.empty() && std::find(out.begin(), out.end(), nome) == out.end()) out.push_back(nome);
        if (fine == std::string::npos) break;
        start = fine + 2;
    }
    return out;
}

// The new "agg" in list order; a value already held under a kept name stays.
Json aggInOrdine(const Json& vecchio, const std::vector<std::string>& nomi) {
    // Only listed names are kept, in list order, each with its old value or "". For example, old
    // {x:"1", y:"2"} with names y and z gives {y:"2", z:""}.
    Json out = Json::object();
    for (const auto& n : nomi) {
        auto it = vecchio.is_object() ? vecchio.find(n) : vecchio.end();
        out[n] = vecchio.is_object() && it != vecchio.end() ? *it : Json("");
    }
    return out;
}

} // namespace

void ClubServer::_registraComandiSoci() {
    // The password shown to the officer; the next creation or reset of his gives it to the member.
    registra("get_new_password", {"A_", "Ga_"}, [this](Collegamento& c, const std::string&) {
        std::string pw = generaPassword(10);
        // One pending password per authenticated card. A later call replaces the earlier one.
        m_passwordGenerate[c.tesseraAutenticata] = pw;
        return pw;
    });

    // Who an officer may not touch: himself, an administrator, the base account, nobody at all.
    auto protetto = [this](const Collegamento& c, const std::string& tessera) {
        // A card with no member row is also treated as protected, so removal or reset answers
        // "no".
        auto nome = m_db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {tessera});
        return !nome || *nome == "base" || tessera == c.tesseraAutenticata || tessera == c.tessera ||
               eAmministratore(tessera);
    };

    registra("new_arciere", {"A_", "Ga_"}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto);
        if (campi.size() != 3) return "no";
        const std::string &nome = campi[0], &cognome = campi[1], &tessera = campi[2];
        if (!tesseraBenFormata(tessera) || nome.empty() || cognome.empty() || nome == "base" ||
            nome.size() > kMassimoCampoBreve || cognome.size() > kMassimoCampoBreve)
            return "no";
        // A card already present answers "No" with a capital, unlike the other failures.
        if (m_db.testo("SELECT 1 FROM arcieri WHERE tessera = ?", {tessera})) return "No";
        // A password must have been generated first by the same officer through get_new_password.
        auto pw = m_passwordGenerate.find(c.tesseraAutenticata);
        if (pw == m_passwordGenerate.end()) return "no";
        // The club's own fields, empty, so the member sees them to fill in.
        Json agg = Json::object();
        // If several rows are named "base", the lowest card is used. Only the names of its "agg"
        // are copied, each with an empty value.
        if (auto base = m_db.testo("SELECT record FROM arcieri WHERE nome = ? ORDER BY tessera LIMIT 1",
                                   {std::string("base")})) {
            auto b = leggiJsonSeValido(*base);
            if (b && b->is_object() && b->contains("agg") && (*b)["agg"].is_object())
                for (auto& [k, v] : (*b)["agg"].items())
                    agg[k] = "";
        }
        // "vet" starts with three empty arrays and an empty note text in slot 3, the layout the
        // coach's commands fill.
        Json rec{{"tessera", tessera},
                 {"nome", nome},
                 {"cognome", cognome},
                 {"data_di_nascita", ""},
                 {"mano", ""},
                 {"agg", agg},
                 {"Archi", Json::array()},
                 {"vet", Json::array({Json::array(), Json::array(), Json::array(), ""})}};
        creaArciere(tessera, nome, cognome, pw->second, rec);
        return "ok";
    });

    registra("delate_arciere", {"A_", "Ga_"}, [this, protetto](Collegamento& c, const std::string& tessera) {
        if (protetto(c, tessera)) return std::string("no");
        {
            Database::Transazione tx(m_db);
            // The member row, the profile photo and every role list entry go in one transaction.
            // Sessions are closed only after the commit.
            m_db.esegui("DELETE FROM arcieri WHERE tessera = ?", {tessera});
            m_db.esegui("DELETE FROM foto_profilo WHERE tessera = ?", {tessera});
            Json ruoli = ruoliJson();
            for (auto& [k, v] : ruoli.items())
                if (v.is_array()) v.erase(std::remove(v.begin(), v.end(), Json(tessera)), v.end());
            salvaRuoli(ruoli);
            tx.commit();
        }
        _chiudiSessioni(tessera, &c);
        return std::string("ok");
    });

    registra("reset_password", {"A_"}, [this, protetto](Collegamento& c, const std::string& tessera) {
        auto pw = m_passwordGenerate.find(c.tesseraAutenticata);
        if (protetto(c, tessera) || pw == m_passwordGenerate.end()) return std::string("no");
        // Every reset computes a new salt and hash with the configured iteration count, and stores
        // that count too.
        auto h = calcolaHash(pw->second, m_opz.iterazioniPassword);
        m_db.esegui("UPDATE arcieri SET sale = ?, hash = ?, iterazioni = ? WHERE tessera = ?",
                    {h.saleHex, h.hashHex, int64_t(h.iterazioni), tessera});
        // The old password's sessions end with it.
        _chiudiSessioni(tessera, &c);
        return std::string("ok");
    });

    registra("set_scadenza_certificato_medico_atleta", {"A_"}, [this](Collegamento& c, const std::string& resto) {
        auto campi = dividiCampi(resto);
        // The request is card||date, and the date must pass dataReale.
        if (campi.size() != 2 || !dataReale(campi[1])) return std::string("no");
        auto nome = m_db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {campi[0]});
        auto rec = record(campi[0]);
        if (!nome || *nome == "base" || !rec || !rec->is_object()) return std::string("no");
        (*rec)["Scadenza_visita_media"] = campi[1];
        salvaRecord(campi[0], *rec, &c);
        // Success answers "Ok" with a capital.
        return std::string("Ok");
    });

    auto soloSocio = [this](const std::string& tessera) {
        auto nome = m_db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {tessera});
        return nome && *nome != "base";
    };

    registra("get_arciere", {"A_", "Am_"}, [this, soloSocio](Collegamento&, const std::string& tessera) {
        if (!soloSocio(tessera)) return std::string("no");
        // The stored record text is sent unchanged, without parsing.
        return m_db.testo("SELECT record FROM arcieri WHERE tessera = ?", {tessera}).value_or("no");
    });

    registra("get_foto_profilo_arciere_for_admin", {"A_", "Am_"},
             [this, soloSocio](Collegamento&, const std::string& tessera) {
                 if (!soloSocio(tessera)) return std::string("No");
                 return m_db.testo("SELECT base64 FROM foto_profilo WHERE tessera = ?", {tessera}).value_or("No");
             });

    // The five sections' names in the base account: the record's own "agg" and the four bow templates'.
    registra("update_campi", {"A_"}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto liste = dividiCampi(resto);
        // Exactly five lists: the record's own "agg", then one per bow template.
        if (liste.size() != 5) return "no";
        auto tessera =
            m_db.testo("SELECT tessera FROM arcieri WHERE nome = ? ORDER BY tessera LIMIT 1", {std::string("base")});
        if (!tessera) return "no";
        auto rec = record(*tessera);
        // At least four templates are required. Each list is capped at sixteen short fields.
        if (!rec || !rec->is_object() || !(*rec)["Archi"].is_array() || (*rec)["Archi"].size() < 4) return "no";
        for (const auto& l : liste)
            if (l.size() > kMassimoCampoBreve * 16) return "no";
        (*rec)["agg"] = aggInOrdine(rec->value("agg", Json::object()), nomiCampi(liste[0]));
        for (size_t i = 0; i < 4; ++i) {
            Json& arco = (*rec)["Archi"][i];
            // Returning here skips salvaRecord, so a template that is not an object leaves the
            // stored record unchanged.
            if (!arco.is_object()) return "no";
            arco["agg"] = aggInOrdine(arco.value("agg", Json::object()), nomiCampi(liste[i + 1]));
        }
        salvaRecord(*tessera, *rec, &c);
        return "ok";
    });
}

} // namespace tirella::server
