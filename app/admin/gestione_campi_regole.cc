/*
 * Reads and edits the custom field names kept in the base record. Section 0 lives in the record's
 * own "agg" object, and sections 1 to 4 in the "agg" of Archi entries 0 to 3. aggiungiCampo and
 * eliminaCampo edit the record. listaCampi and richiestaUpdateCampi turn it into the text request,
 * and nomeCampoPulito keeps typed names from breaking that request.
 */
#include "app/admin/gestione_campi_regole.h"

#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

namespace {

// The section's "agg" object; created when `crea` (and the section exists), else null.
Json* oggettoSezione(Json& base, int sezione, bool crea) {
    if (!base.is_object() || sezione < 0 || sezione >= kSezioniCampi) return nullptr;
    Json* proprietario = &base;
    // Example: section 2 resolves to Archi[1], so the array needs at least two entries.
    if (sezione > 0) {
        auto it = base.find("Archi");
        if (it == base.end() || !it->is_array() || it->size() <= size_t(sezione - 1)) return nullptr;
        proprietario = &(*it)[size_t(sezione - 1)];
        if (!proprietario->is_object()) return nullptr;
    }
    auto agg = proprietario->find("agg");
    if (agg != proprietario->end() && agg->is_object()) return &*agg;
    if (!crea) return nullptr;
    (*proprietario)["agg"] = Json::object();
    return &(*proprietario)["agg"];
}

} // namespace

const char* titoloSezioneCampi(int sezione) {
    static const char* const titoli[kSezioniCampi] = {"Dati Personali", "Dati Arco Olimpico", "Dati Arco Compound",
                                                      "Dati Arco Nudo", "Dati Arco Longbow"};
    return sezione >= 0 && sezione < kSezioniCampi ? titoli[sezione] : "";
}

std::optional<Json> leggiRecordBase(const std::string& risposta) {
    if (risposta.empty() || risposta == "no") return std::nullopt;
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_object()) return std::nullopt;
    return std::move(*j);
}

bool modelliArchiCompleti(const Json& base) {
    if (!base.is_object()) return false;
    auto it = base.find("Archi");
    if (it == base.end() || !it->is_array() || it->size() < 4) return false;
    // Only the first four entries are checked and more are allowed; these four are the owners of
    // sections 1 to 4.
    for (size_t i = 0; i < 4; ++i)
        if (!(*it)[i].is_object()) return false;
    return true;
}

std::vector<std::string> campiSezione(const Json& base, int sezione) {
    std::vector<std::string> out;
    // With crea false the lookup only reads, so base is not changed.
    const Json* agg = oggettoSezione(const_cast<Json&>(base), sezione, false);
    if (!agg) return out;
    for (const auto& [k, v] : agg->items())
        out.push_back(k);
    return out;
}

std::string listaCampi(const Json& base, int sezione) {
    std::string out;
    for (const auto& n : campiSezione(base, sezione)) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

std::string richiestaUpdateCampi(const Json& base) {
    std::string r = "update_campi";
    // Example: names "A" and "B" in section 0 and no others give "update_campi||A, B||||||||".
    for (int s = 0; s < kSezioniCampi; ++s)
        r += "||" + senzaSeparatore(listaCampi(base, s));
    return r;
}

std::optional<std::string> nomeCampoPulito(const std::string& digitato, std::string* errore) {
    std::string n = senzaSeparatore(digitato);
    auto a = n.find_first_not_of(" \t\r\n");
    // Trims spaces, tabs and line ends at both ends: "  Taglia  " becomes "Taglia".
    n = a == std::string::npos ? "" : n.substr(a, n.find_last_not_of(" \t\r\n") - a + 1);
    if (n.empty()) {
        // Blank input clears errore, which the page reads as "show nothing".
        if (errore) errore->clear();
        return std::nullopt;
    }
    // Refused because listaCampi joins names with ", "; "A,B" without the space is accepted.
    if (n.find(", ") != std::string::npos) {
        if (errore) *errore = "Il nome non può contenere \", \".";
        return std::nullopt;
    }
    return n;
}

bool aggiungiCampo(Json& base, int sezione, const std::string& nome) {
    Json* agg = oggettoSezione(base, sezione, true);
    if (!agg) return false;
    // A name already present keeps its value and place, and the call still returns true.
    if (!agg->contains(nome)) (*agg)[nome] = "";
    return true;
}

bool eliminaCampo(Json& base, int sezione, const std::string& nome) {
    Json* agg = oggettoSezione(base, sezione, false);
    if (!agg) return false;
    // Erasing an absent name changes nothing and still returns true.
    agg->erase(nome);
    return true;
}

} // namespace tirella
