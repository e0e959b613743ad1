/*
 * Holds the widget-free rules for a bow's detail. The field table is expanded from an include file
 * through the CAMPO macro, and each field carries a mask of bow-type bits; visibility compares
 * that mask with the bit of the bow's type name. The remaining functions read and write one bow
 * inside the record's "Archi" array by position. A fingerprint of list length and bow type lets a
 * page check that the position still names the same bow after a refresh.
 */
#include "app/dettaglio_arco_regole.h"

#include "app/allenamento_statistiche_helper.h"

namespace tirella {

namespace {
// Short aliases of the four type bits, returned by bitTipoArco.
constexpr unsigned O = Olimpico, C = Compound, N = Nudo, L = Longbow;

// Counts the set bits: each m &= m - 1 clears the lowest one, so mask 13 (Olimpico|Nudo|Longbow)
// goes 13→12→8→0, giving 3.
unsigned quantiTipi(unsigned m) {
    unsigned n = 0;
    for (; m; m &= m - 1)
        ++n;
    return n;
}

// Null unless the record is an object whose "Archi" is an array, so callers never index a missing
// or non-array list.
const Json* archiDi(const Json& arciere) {
    if (!arciere.is_object()) return nullptr;
    auto it = arciere.find("Archi");
    return it != arciere.end() && it->is_array() ? &*it : nullptr;
}

// "" for a non-object or a missing key; otherwise the value's text as testoDiJson gives it.
std::string testo(const Json& o, const std::string& chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    return it == o.end() ? std::string() : testoDiJson(*it);
}
} // namespace

const std::vector<CampoArco>& campiArco() {
    // Built once, on the first call, from the CAMPO rows of the included table, so entries keep
    // the table's order and the pointers from campiVisibili stay valid for the program's life.
    static const std::vector<CampoArco> campi = {
#define CAMPO(chiave, etichetta, sezione, tipi, accanto, multiriga)                                                    \
    CampoArco{chiave, etichetta, SezioneArco::sezione, tipi, accanto, multiriga},
#include "app/dettaglio_arco_campi.inc"
#undef CAMPO
    };
    return campi;
}

const char* titoloSezione(SezioneArco s) {
    switch (s) {
    case SezioneArco::DatiGenerali:
        return "Dati Generali";
    case SezioneArco::Accessori:
        return "Accessori";
    case SezioneArco::FrecceInvernali:
        return "Frecce Invernali / Indoor";
    case SezioneArco::FrecceEstive:
        return "Frecce Estive / Outdoor";
    case SezioneArco::SequenzaDiTiro:
        return "Sequenza di Tiro";
    }
    // Reached only for a value outside the enum's five sections.
    return "";
}

unsigned bitTipoArco(const std::string& tipo) {
    if (tipo == "Olimpico") return O;
    if (tipo == "Compound") return C;
    if (tipo == "Nudo") return N;
    if (tipo == "Longbow") return L;
    return 0;
}

bool campoVisibile(const CampoArco& c, const std::string& tipo) {
    unsigned bit = bitTipoArco(tipo);
    // A type with no bit, such as "Sconosciuto", shows only fields marked for three or four types:
    // mask 7 counts 3 and shows, mask 3 counts 2 and hides.
    return bit ? (c.tipi & bit) != 0 : quantiTipi(c.tipi) >= 3;
}

std::vector<const CampoArco*> campiVisibili(const std::string& tipo) {
    std::vector<const CampoArco*> out;
    for (const auto& c : campiArco())
        if (campoVisibile(c, tipo)) out.push_back(&c);
    return out;
}

std::string tipoArco(const Json& arco) {
    // A bow that is not an object, lacks "tipo" or holds it as null is "Sconosciuto", which
    // bitTipoArco maps to 0.
    if (!arco.is_object() || !arco.contains("tipo") || arco["tipo"].is_null()) return "Sconosciuto";
    return testoDiJson(arco["tipo"]);
}

std::string titoloDettaglioArco(const Json& arco) {
    return "Modifica " + tipoArco(arco);
}

std::string valoreArco(const Json& arco, const std::string& chiave) {
    return testo(arco, chiave);
}

std::vector<std::string> chiaviAggiuntiveArco(const Json& arco) {
    std::vector<std::string> out;
    // No "agg" object gives an empty list; otherwise its keys come in the object's iteration
    // order.
    if (!arco.is_object() || !arco.contains("agg") || !arco["agg"].is_object()) return out;
    for (const auto& [k, v] : arco["agg"].items())
        out.push_back(k);
    return out;
}

std::string valoreAggiuntivoArco(const Json& arco, const std::string& chiave) {
    if (!arco.is_object() || !arco.contains("agg")) return "";
    return testo(arco["agg"], chiave);
}

const Json* arcoInPosizione(const Json& arciere, size_t posizione) {
    const Json* archi = archiDi(arciere);
    // Positions past the end, and any position in a missing list, give null.
    if (!archi || posizione >= archi->size()) return nullptr;
    return &(*archi)[posizione];
}

size_t numeroArchi(const Json& arciere) {
    const Json* archi = archiDi(arciere);
    return archi ? archi->size() : 0;
}

ImprontaArco improntaArco(const Json& arciere, size_t posizione) {
    const Json* arco = arcoInPosizione(arciere, posizione);
    // The length is taken even when no bow sits at the position; the type is then empty.
    return {numeroArchi(arciere), arco ? tipoArco(*arco) : std::string()};
}

bool stessoArco(const ImprontaArco& prima, const Json& arciere, size_t posizione) {
    const Json* arco = arcoInPosizione(arciere, posizione);
    // Example: with fingerprint {3, "Olimpico"}, a refresh that still leaves three bows but puts
    // "Compound" at position 1 gives false. A missing bow at the position also gives false.
    return arco && numeroArchi(arciere) == prima.lunghezza && tipoArco(*arco) == prima.tipo;
}

bool scriviCampoArco(Json& arciere, size_t posizione, const std::string& chiave, const std::string& t) {
    // The check also ensures "Archi" is an array that reaches posizione, so the indexing below
    // never grows the list.
    if (!arcoInPosizione(arciere, posizione)) return false;
    Json& arco = arciere["Archi"][posizione];
    // A non-object element, such as a string, is replaced by an empty object and its old value is
    // lost.
    if (!arco.is_object()) arco = Json::object();
    // The value is always stored as a JSON string, whatever type the key held before.
    arco[chiave] = t;
    return true;
}

bool scriviAggiuntivoArco(Json& arciere, size_t posizione, const std::string& chiave, const std::string& t) {
    if (!arcoInPosizione(arciere, posizione)) return false;
    Json& arco = arciere["Archi"][posizione];
    if (!arco.is_object()) arco = Json::object();
    // "agg" is created, or replaced when it is not an object, before the key is written.
    if (!arco.contains("agg") || !arco["agg"].is_object()) arco["agg"] = Json::object();
    arco["agg"][chiave] = t;
    return true;
}

} // namespace tirella
