/*
 * Turns an archer's JSON record into the profile's rows and bow cards, without touching any
 * widget. Values are read through valoreProfilo, which yields "" for a non-object, a missing key
 * or null. Every row then goes through aggiungiRiga, which drops values that are empty or made
 * only of spaces, tabs, CR or LF. A bow card reads a fixed list of specification keys and two
 * arrow tables, told apart by the suffixes _i and _e. It also reads the shooting sequence and the
 * bow's own "agg" object. Each function only reads its Json argument, and no state is shared
 * between calls.
 */
#include "app/admin/profilo_arciere_regole.h"

#include "app/allenamento_statistiche_helper.h"
#include "engine/json_sicuro.h"

namespace tirella {

namespace {

// An empty string also yields npos, so "" counts as blank. Other whitespace such as a vertical tab
// makes the value count as present.
bool vuotoSenzaSpazi(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A non-object gives no rows. items() on ordered_json walks keys in insertion order, so rows
// follow the record's own order.
std::vector<RigaProfilo> righeOggetto(const Json& oggetto) {
    std::vector<RigaProfilo> out;
    if (!oggetto.is_object()) return out;
    for (const auto& [k, v] : oggetto.items())
        aggiungiRiga(out, k, testoDiJson(v));
    return out;
}

// Returns a pointer into o, valid only while o is not modified.
const Json* figlio(const Json& o, const char* chiave) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(chiave);
    return it == o.end() ? nullptr : &*it;
}

// Pairs a record key with the label shown. In the bow specifications, a null key marks the slot
// filled by the visette lookup.
struct Voce {
    const char* chiave;
    const char* etichetta;
};

constexpr Voce kFrecceIndoor[] = {
    {"asta_i", "Asta"}, {"punta_i", "Punta"}, {"aletta_i", "Alette"}, {"cocca_i", "Cocca"}, {"lunghezza_i", "Lunghezza"}};
constexpr Voce kFrecceOutdoor[] = {
    {"asta_e", "Asta"}, {"punta_e", "Punta"}, {"aletta_e", "Alette"}, {"cocca_e", "Cocca"}, {"lunghezza_e", "Lunghezza"}};

// The reference to an array of exactly five entries makes the table size a compile-time
// requirement.
std::vector<RigaProfilo> righeDi(const Json& arco, const Voce (&voci)[5]) {
    std::vector<RigaProfilo> out;
    for (const auto& v : voci)
        aggiungiRiga(out, v.etichetta, valoreProfilo(arco, v.chiave));
    return out;
}

} // namespace

// Delegates to testoDiJson, so strings come back unchanged, null gives "", and any other value
// comes back as compact JSON text.
std::string valoreProfilo(const Json& oggetto, const std::string& chiave) {
    if (!oggetto.is_object()) return "";
    auto it = oggetto.find(chiave);
    return it == oggetto.end() ? std::string() : testoDiJson(*it);
}

// "no" and the empty reply are rejected before parsing. A parse that succeeds but gives an array,
// string or number is rejected too.
std::optional<Json> leggiProfiloArciere(const std::string& risposta) {
    if (risposta.empty() || risposta == "no") return std::nullopt;
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_object()) return std::nullopt;
    return std::move(*j);
}

// With both names missing this returns a single space, e.g. {} → " ".
std::string titoloProfilo(const Json& arciere) {
    return valoreProfilo(arciere, "cognome") + " " + valoreProfilo(arciere, "nome");
}

void aggiungiRiga(std::vector<RigaProfilo>& righe, std::string etichetta, std::string valore) {
    if (vuotoSenzaSpazi(valore)) return;
    righe.push_back({std::move(etichetta), std::move(valore)});
}

std::vector<RigaProfilo> righeAnagrafiche(const Json& arciere) {
    std::vector<RigaProfilo> out;
    aggiungiRiga(out, "Data Nascita", valoreProfilo(arciere, "data_di_nascita"));
    aggiungiRiga(out, "Mano", valoreProfilo(arciere, "mano"));
    return out;
}

std::vector<RigaProfilo> datiAggiuntiviProfilo(const Json& arciere) {
    const Json* agg = figlio(arciere, "agg");
    return agg ? righeOggetto(*agg) : std::vector<RigaProfilo>{};
}

std::vector<SchedaArcoProfilo> schedeArchiProfilo(const Json& arciere) {
    std::vector<SchedaArcoProfilo> out;
    const Json* archi = figlio(arciere, "Archi");
    if (!archi || !archi->is_array()) return out;
    for (const auto& arco : *archi) {
        SchedaArcoProfilo s;
        // "visete" present decides, even when blank: only a bow without it shows "visette".
        auto visette = [&] {
            const Json* v = figlio(arco, "visete");
            // A "visete" that is null counts as absent, so {"visete": null, "visette": "3"} shows
            // "3".
            return valoreProfilo(arco, v && !v->is_null() ? "visete" : "visette");
        };
        const Json* tipo = figlio(arco, "tipo");
        // A non-string, non-null type is shown as compact JSON text; only a missing or null type
        // gives the fallback title.
        s.titolo = tipo && !tipo->is_null() ? testoDiJson(*tipo) : "Arco Sconosciuto";
        // The bow templates hold both "arco" and "riser", blank: an olympic bow names only its
        // riser, so the first one with a value is the model.
        s.sottotitolo = valoreProfilo(arco, "arco");
        if (vuotoSenzaSpazi(s.sottotitolo)) s.sottotitolo = valoreProfilo(arco, "riser");
        if (vuotoSenzaSpazi(s.sottotitolo)) s.sottotitolo = "Modello non specificato";
        // The array order is the display order. The nullptr entry takes the visette() value, so
        // "Visette" sits between "Lente" and "Corda".
        const Voce specifiche[] = {{"libbre", "Libbre"},     {"allungo", "Allungo"}, {"flettenti", "Flettenti"},
                                   {"rest", "Rest"},         {"sgancio", "Sgancio"}, {"diottra", "Diottra"},
                                   {"lente", "Lente"},       {nullptr, "Visette"},   {"corda", "Corda"},
                                   {"patella", "Patella"},   {"bottone", "Bottone"}};
        for (const auto& v : specifiche)
            aggiungiRiga(s.specifiche, v.etichetta, v.chiave ? valoreProfilo(arco, v.chiave) : visette());
        // Each arrow table is gated only on its shaft key. With "asta_i" blank but "punta_i" set,
        // the whole indoor table is left out.
        if (!vuotoSenzaSpazi(valoreProfilo(arco, "asta_i"))) s.frecceIndoor = righeDi(arco, kFrecceIndoor);
        if (!vuotoSenzaSpazi(valoreProfilo(arco, "asta_e"))) s.frecceOutdoor = righeDi(arco, kFrecceOutdoor);
        std::string seq = valoreProfilo(arco, "sequenza_di_tiro");
        if (!vuotoSenzaSpazi(seq)) s.sequenzaDiTiro = seq;
        // An "agg" that is present but not an object gives no rows, because righeOggetto returns
        // empty for it.
        if (const Json* agg = figlio(arco, "agg")) s.aggiuntivi = righeOggetto(*agg);
        // A card is pushed for every entry of "Archi", even a non-object one. Such an entry shows
        // "Arco Sconosciuto" and "Modello non specificato" with no rows.
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace tirella
