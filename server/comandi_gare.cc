// The command words of competitions: the members' notices and registration report, and the
// competitions officers' calendar and registration states.
#include <algorithm>
#include <stdexcept>

#include "engine/json_sicuro.h"
#include "server/calendario_demo.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {

// Upper bound on a competition's turns, both when a competition is added and when registrations
// are collected.
constexpr int kMassimoTurni = 50;

// Replaces the five HTML-special characters with entities so typed text can go into the report's
// markup, e.g. "a<b" becomes "a&lt;b".
std::string escapeTesto(const std::string& s) {
    std::string r;
    for (char ch : s) {
        switch (ch) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&#39;"; break;
        default: r += ch;
        }
    }
    return r;
}

// Returns the string under the key, or an empty string when the key is missing or holds a
// non-string.
std::string testoDi(const Json& o, const char* chiave) {
    auto it = o.find(chiave);
    return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// Returns a reference to the competition list, the first element of the record's "vet" array,
// repairing the shape first. A non-array "vet" becomes three empty arrays and an empty string, an
// empty "vet" gets one array, and a non-array first element is replaced. The reference stays valid
// only while "vet" itself is not reshaped.
Json& gareDi(Json& rec) {
    Json& vet = rec["vet"];
    if (!vet.is_array()) vet = Json::array({Json::array(), Json::array(), Json::array(), ""});
    if (vet.empty()) vet.push_back(Json::array());
    if (!vet[0].is_array()) vet[0] = Json::array();
    return vet[0];
}

// "turni" of a stored record, with its lists padded to it; the entries stay.
void impostaTurni(Json& gara, int turni) {
    gara["turni"] = turni;
    for (const char* chiave : {"partecipi", "stato_disiscrizione"}) {
        Json& v = gara[chiave];
        if (!v.is_array()) v = Json::array();
        // Lists only grow: with turni 3, ["x"] becomes ["x","",""]. Lowering turni leaves longer
        // lists as they are.
        while (v.size() < size_t(turni))
            v.push_back("");
    }
}

// A member row: card, first name, surname, and the parsed record.
struct Socio {
    std::string tessera, nome, cognome;
    Json record;
};

} // namespace

void ClubServer::_registraComandiGare() {
    // IF NOT EXISTS lets this run on every start. Each notice records the sender's card and gets
    // the current time by default.
    m_db.script("CREATE TABLE IF NOT EXISTS notifiche(id INTEGER PRIMARY KEY, mittente TEXT NOT NULL, "
                "testo TEXT NOT NULL, quando TEXT NOT NULL DEFAULT (datetime('now')))");

    // Every member but the base account, with the record as stored.
    auto soci = [this] {
        std::vector<Socio> v;
        // Rows come ordered by card. Rows whose record text is not a JSON object are skipped as
        // well as the base account.
        for (auto& r : m_db.interroga("SELECT tessera, nome, cognome, record FROM arcieri ORDER BY tessera")) {
            if (comeTesto(r[1]) == "base") continue;
            auto rec = leggiJsonSeValido(comeTesto(r[3]));
            if (!rec || !rec->is_object()) continue;
            v.push_back({comeTesto(r[0]), comeTesto(r[1]), comeTesto(r[2]), std::move(*rec)});
        }
        return v;
    };
    auto tesseraBase = [this] {
        // The lowest card named "base"; empty when no such account exists.
        return m_db.testo("SELECT tessera FROM arcieri WHERE nome = ? ORDER BY tessera LIMIT 1", {std::string("base")});
    };
    // A card the officers may work on: a member, never the base account.
    auto socioValido = [this](const std::string& tessera) {
        // An unknown card yields no name, so it is refused too.
        auto nome = m_db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {tessera});
        return nome && *nome != "base";
    };

    // Registrations by competition: the club calendar first, then any other code a member holds an
    // entry for. Per code: its description, and per turn the rows (name and entry, card, state).
    struct Iscrizioni {
        std::string codice, descrizione;
        // Indexed by turn; each row is [surname name ":\n" entry, card] with the cancellation
        // state appended when one is stored.
        std::vector<std::vector<Json>> turni;
    };
    auto raccogli = [this, soci, tesseraBase] {
        std::vector<Iscrizioni> out;
        // A linear search by code; a null result means the code has no group yet.
        auto trova = [&out](const std::string& codice) -> Iscrizioni* {
            for (auto& i : out)
                if (i.codice == codice) return &i;
            return nullptr;
        };
        auto descrivi = [](const Json& g) {
            return testoDi(g, "luogo") + " - " + testoDi(g, "data") + " - " + testoDi(g, "tipo");
        };
        // The base calendar fixes the order and turn count of club competitions; codes repeated in
        // it are taken once.
        if (auto b = tesseraBase())
            if (auto rec = record(*b))
                for (auto& g : gareDi(*rec))
                    if (g.is_object() && !testoDi(g, "codice").empty() && !trova(testoDi(g, "codice"))) {
                        // A missing or non-integer "turni" means one turn, and the clamp maps 0 to
                        // 1 and 80 to 50.
                        int turni = g.contains("turni") && g["turni"].is_number_integer() ? g["turni"].get<int>() : 1;
                        out.push_back({testoDi(g, "codice"), descrivi(g),
                                       std::vector<std::vector<Json>>(size_t(std::clamp(turni, 1, kMassimoTurni)))});
                    }
        for (auto& s : soci()) {
            for (auto& g : gareDi(s.record)) {
                // Members' lists can hold codes absent from the calendar; those are appended after
                // it, described from that member's copy.
                if (!g.is_object() || !g.contains("partecipi") || !g["partecipi"].is_array()) continue;
                std::string codice = testoDi(g, "codice");
                if (codice.empty()) continue;
                const Json& partecipi = g["partecipi"];
                for (size_t t = 0; t < partecipi.size() && t < size_t(kMassimoTurni); ++t) {
                    // Only non-empty string entries count as registrations, and turns past
                    // kMassimoTurni are ignored.
                    if (!partecipi[t].is_string() || partecipi[t].get_ref<const std::string&>().empty()) continue;
                    Iscrizioni* i = trova(codice);
                    if (!i) {
                        out.push_back({codice, descrivi(g), {}});
                        i = &out.back();
                    }
                    // A member may hold an entry for a turn beyond the calendar's count, so the
                    // group grows to reach it.
                    if (i->turni.size() <= t) i->turni.resize(t + 1);
                    Json riga = Json::array({s.cognome + " " + s.nome + ":\n" + partecipi[t].get<std::string>(),
                                             s.tessera});
                    // The state is copied only when it is a string at the same turn index.
                    if (g.contains("stato_disiscrizione") && g["stato_disiscrizione"].is_array() &&
                        t < g["stato_disiscrizione"].size() && g["stato_disiscrizione"][t].is_string())
                        riga.push_back(g["stato_disiscrizione"][t]);
                    i->turni[t].push_back(std::move(riga));
                }
            }
        }
        return out;
    };

    registra("notifi", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        // An empty notice, or one longer than kMassimoTitolo, is refused. Otherwise it is stored
        // with the sender's card.
        if (resto.empty() || resto.size() > kMassimoTitolo) return "no";
        m_db.esegui("INSERT INTO notifiche(mittente, testo) VALUES(?, ?)", {c.tessera, resto});
        return "ok";
    });

    // The members' report: per competition an h3, then per registered turn the name in bold and
    // the entry after "&nbsp;"; a cancelled registration is struck through. Typed text is escaped.
    registra("get_iscritti_gare", {}, [raccogli](Collegamento&, const std::string&) {
        std::string html;
        for (auto& i : raccogli()) {
            size_t n = 0;
            std::string righe;
            for (size_t t = 0; t < i.turni.size(); ++t)
                for (auto& r : i.turni[t]) {
                    // Each row text is split at its first ":\n" into name and entry.
                    std::string testo = r[0];
                    auto sep = testo.find(":\n");
                    std::string nome = testo.substr(0, sep), voce = testo.substr(sep + 2);
                    // An entry starting "d:" is a cancelled registration. For example,
                    // "d:Compound" in turn 2 shows struck out as "Turno 2: Compound" and is left
                    // out of the count.
                    bool annullata = voce.rfind("d:", 0) == 0;
                    if (annullata) voce = voce.substr(2);
                    std::string n1 = "<b>" + escapeTesto(nome) + ":</b>";
                    std::string n2 = "&nbsp;Turno " + std::to_string(t + 1) + ": " + escapeTesto(voce);
                    righe += annullata ? "<s>" + n1 + "</s><br>\n<s>" + n2 + "</s><br>\n" : n1 + "<br>\n" + n2 + "<br>\n";
                    if (!annullata) ++n;
                }
            // The count in the heading covers only registrations that are not cancelled.
            html += "<h3>" + escapeTesto(i.descrizione) + ", Iscritti: " + std::to_string(n) + "</h3>\n" + righe + "<hr>\n";
        }
        html += "<b>Legenda:</b> ⏳ Attesa, 🟢 Confermato, 🟠 Lista d'attesa, 🔴 Annullato<br>";
        return html;
    });

    registra("get_vet_iscritti_gare", {"A_", "Gg_"}, [raccogli](Collegamento&, const std::string&) {
        // Maps each code to [description, turns], each turn being the array of rows built by
        // raccogli.
        Json out = Json::object();
        for (auto& i : raccogli()) {
            Json turni = Json::array();
            for (auto& t : i.turni)
                turni.push_back(Json(t));
            out[i.codice] = Json::array({i.descrizione, turni});
        }
        return scriviJson(out);
    });

    registra("get_gare_from_arciere", {"A_", "Gg_"}, [this, socioValido](Collegamento&, const std::string& resto) {
        // The rest is the member's card. The base account and unknown cards get "no".
        if (!socioValido(resto)) return std::string("no");
        auto rec = record(resto);
        if (!rec) return std::string("no");
        return scriviJson(gareDi(*rec));
    });

    registra("set_gare_from_arciere", {"A_", "Gg_"},
             [this, socioValido](Collegamento& c, const std::string& resto) -> std::string {
                 // Fields: card, then a JSON array that replaces the member's whole competition
                 // list.
                 auto campi = dividiCampi(resto, 2);
                 if (campi.size() < 2 || !socioValido(campi[0])) return "no";
                 auto lista = jsonDaRichiesta(campi[1]);
                 if (!lista || !lista->is_array()) return "no";
                 // Every element must be an object, or nothing is written.
                 for (auto& g : *lista)
                     if (!g.is_object()) return "no";
                 auto rec = record(campi[0]);
                 if (!rec) return "no";
                 gareDi(*rec) = std::move(*lista);
                 // The member's open screens hear of it through the push of the save.
                 salvaRecord(campi[0], *rec, &c);
                 return "ok";
             });

    registra("aggiungi_gara", {"A_", "Gg_"}, [this, soci, tesseraBase](Collegamento& c, const std::string& resto) {
        auto campi = dividiCampi(resto);
        // The turn count must be one to three digits, so stoi cannot overflow; 0 passes here and
        // is refused by the range check.
        if (campi.size() != 2 || campi[1].empty() || campi[1].size() > 3 ||
            campi[1].find_first_not_of("0123456789") != std::string::npos)
            return std::string("no");
        int turni = std::stoi(campi[1]);
        // An unknown code yields no competition and the command answers "no".
        auto gara = garaFederazione(campi[0]);
        auto base = tesseraBase();
        if (!gara || turni < 1 || turni > kMassimoTurni || !base) return std::string("no");
        // One record per code, in the base calendar and in every member's list; entries stay.
        auto aggiungi = [&](Json& rec) {
            Json& gare = gareDi(rec);
            for (auto& g : gare)
                if (g.is_object() && testoDi(g, "codice") == gara->codice) {
                    // A code already present keeps its entries and only has its turns reset and
                    // lists padded.
                    impostaTurni(g, turni);
                    return;
                }
            gare.push_back(recordGara(*gara, turni));
        };
        // All the saves are grouped in one transaction, committed once every record is written.
        Database::Transazione tx(m_db);
        if (auto rec = record(*base)) {
            aggiungi(*rec);
            salvaRecord(*base, *rec, &c);
        }
        for (auto& s : soci()) {
            aggiungi(s.record);
            salvaRecord(s.tessera, s.record, &c);
        }
        tx.commit();
        return std::string("ok");
    });

    // Out of the club calendar, and out of the lists of members who hold no entry for it: a
    // member's own registration history stays.
    registra("elimina_gara", {"A_", "Gg_"}, [this, soci, tesseraBase](Collegamento& c, const std::string& resto) {
        // The rest is the competition code.
        if (resto.empty() || resto.size() > kMassimoCampoBreve) return std::string("no");
        // With ovunque set, every record of the code goes. Otherwise, records where any turn holds
        // a non-empty entry are kept: a member with partecipi ["", "Olimpico"] keeps it, one with
        // ["", ""] loses it.
        auto togli = [&](Json& rec, bool ovunque) {
            Json& gare = gareDi(rec);
            size_t prima = gare.size();
            Json tenute = Json::array();
            for (auto& g : gare) {
                bool questa = g.is_object() && testoDi(g, "codice") == resto;
                bool iscritto = false;
                if (questa && g.contains("partecipi") && g["partecipi"].is_array())
                    for (auto& p : g["partecipi"])
                        iscritto = iscritto || (p.is_string() && !p.get_ref<const std::string&>().empty());
                if (!questa || (!ovunque && iscritto)) tenute.push_back(g);
            }
            gare = std::move(tenute);
            // Only a record whose list actually shrank is saved, so untouched members get no push.
            return gare.size() != prima;
        };
        Database::Transazione tx(m_db);
        if (auto base = tesseraBase())
            if (auto rec = record(*base); rec && togli(*rec, true)) salvaRecord(*base, *rec, &c);
        for (auto& s : soci())
            if (togli(s.record, false)) salvaRecord(s.tessera, s.record, &c);
        tx.commit();
        return std::string("ok");
    });
}

} // namespace tirella::server
