/*
 * Turns one bow's JSON record into the texts and icon path of its card, and holds the list rules
 * the bows page needs: moving a bow, finding a bow again after the list may have changed, and
 * picking the template for a new bow. Every field is read through testoCampo, so strings, numbers
 * and booleans all show, while missing, null or other-typed fields count as empty. The order of
 * tipiArcoOfferti must match the order of base["Archi"], because modelloDaBase picks the template
 * by that position.
 */
#include "app/archi_regole.h"

#include <glib.h>

#include <stdexcept>

namespace tirella {

namespace {
// A field as text: strings as they are, numbers in their shortest form, anything else empty.
std::string testoCampo(const Json& o, const char* chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // dump() writes the value's JSON form, so 40 gives "40" and true gives "true".
    if (it->is_number() || it->is_boolean()) return it->dump();
    return "";
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    // For "  40 " a is 2 and b is 3, so substr(2, 2) gives "40"; an all-blank text returns empty
    // above.
    return s.substr(a, b - a + 1);
}
}  // namespace

const std::vector<TipoArcoOfferto>& tipiArcoOfferti() {
    static const std::vector<TipoArcoOfferto> t = {
        {"Arco Olimpico", "olimpico"},
        {"Arco Compound", "compound"},
        {"Arco Nudo", "nudo"},
        {"Arco Longbow", "longbow"},
    };
    return t;
}

std::string titoloArco(const Json& arco) {
    std::string tipo = testoCampo(arco, "tipo");
    // A missing or empty "tipo" gives "Arco Sconosciuto"; a numeric tipo 3 gives "Arco 3".
    return "Arco " + (tipo.empty() ? std::string("Sconosciuto") : tipo);
}

std::string modelloArco(const Json& arco) {
    std::string m = trim(testoCampo(arco, "arco"));
    // A blank "arco" such as "   " trims to empty, so "riser" is used instead.
    if (m.empty()) m = trim(testoCampo(arco, "riser"));
    return m.empty() ? "Modello non specificato" : m;
}

std::string dettaglioArco(const Json& arco) {
    std::string out = "Modello: " + modelloArco(arco);
    std::string libbre = trim(testoCampo(arco, "libbre"));
    // {"arco": "X", "libbre": 38} gives "Modello: X • 38 lbs"; a blank weight adds nothing.
    if (!libbre.empty()) out += " • " + libbre + " lbs";
    return out;
}

std::string iconaTipoArco(const std::string& tipo) {
    // g_utf8_strdown lowers the whole UTF-8 text, so "Compound" matches "compound"; any other type
    // gets the generic icon.
    gchar* low = g_utf8_strdown(tipo.c_str(), -1);
    std::string t(low);
    g_free(low);
    for (const char* k : {"compound", "olimpico", "nudo", "longbow"})
        if (t == k) return std::string("assets/icone/") + k + ".svg";
    return "assets/icone/track_changes.svg";
}

bool spostaArco(Json& archi, long da, long a) {
    if (!archi.is_array()) return false;
    long n = long(archi.size());
    if (da < 0 || da >= n || a < 0 || a >= n || da == a) return false;
    // The element is copied before erase, which would destroy it. Moving 0 to 2 in [A,B,C]: erase
    // gives [B,C], insert at 2 gives [B,C,A]; since a < n, the insert position is never past the
    // shortened end.
    Json elem = archi[size_t(da)];
    archi.erase(archi.begin() + da);
    archi.insert(archi.begin() + a, std::move(elem));
    return true;
}

std::optional<size_t> posizioneArcoConfermato(const Json& archi, size_t indice, const Json& arco) {
    if (!archi.is_array()) return std::nullopt;
    // Whole records are compared, so a bow edited meanwhile no longer matches and yields nullopt.
    if (indice < archi.size() && archi[indice] == arco) return indice;
    for (size_t i = 0; i < archi.size(); ++i)
        if (archi[i] == arco) return i;
    return std::nullopt;
}

Json modelloDaBase(const Json& base, const std::string& nome) {
    const auto& tipi = tipiArcoOfferti();
    for (size_t i = 0; i < tipi.size(); ++i) {
        if (nome != tipi[i].nomeVisualizzato) continue;
        // i is the type's position, so "Arco Nudo" (i = 2) needs at least three templates in
        // base["Archi"].
        if (!base.is_object() || !base.contains("Archi") || !base["Archi"].is_array() || base["Archi"].size() <= i)
            throw std::runtime_error("modelli degli archi mancanti");
        return base["Archi"][i];
    }
    throw std::runtime_error("Tipo arco non riconosciuto");
}

}  // namespace tirella
