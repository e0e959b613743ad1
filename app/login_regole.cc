/*
 * Holds the checks behind the login screen, with no widgets: comparing the app version with the
 * remote minimum, parsing the remote configuration, choosing the status colour, reading the login
 * reply, checking the fields, comparing card numbers and accepting the archer record. The
 * configuration and record parsers read through leggiJson and report every failure as
 * std::runtime_error, so one catch serves each caller. Card comparison passes from stessaTessera
 * through recordDelSocio into leggiRecordArciere. No state is kept between calls.
 */
#include "app/login_regole.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "engine/json_sicuro.h"

namespace tirella {

namespace {
// Splits a dotted version into one number per dot-separated part and keeps empty parts: "4..x"
// gives [4, 0, 0] and "" gives [0].
std::vector<long long> parti(const std::string& v) {
    std::vector<long long> out;
    size_t start = 0;
    while (true) {
        size_t dot = v.find('.', start);
        std::string p = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long n = 0;
        // A part that is empty or holds any non-digit, a sign included, counts as 0.
        bool numero = !p.empty();
        for (char c : p)
            if (!std::isdigit(static_cast<unsigned char>(c))) numero = false;
        if (numero) {
            try {
                n = std::stoll(p);
            } catch (const std::out_of_range&) {
                // A part with too many digits for long long also counts as 0, so the comparison
                // does not fail.
                n = 0;
            }
        }
        out.push_back(numero ? n : 0);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}
} // namespace

// Stops at the first part that differs. "4.0.3" against "4.1" gives [4,0,3] and [4,1], which
// differ at the second part (0 < 1), so the result is true. A shorter list counts its missing
// parts as 0, so "4.0" and "4.0.0" are equal and give false.
bool versioneObsoleta(const std::string& attuale, const std::string& minima) {
    auto a = parti(attuale);
    auto m = parti(minima);
    size_t n = std::max(a.size(), m.size());
    for (size_t i = 0; i < n; ++i) {
        long long x = i < a.size() ? a[i] : 0;
        long long y = i < m.size() ? m[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

namespace {
// Both entry points use this reader; conVersione makes "versione_minima" required. "host" is
// checked first, so a configuration that lacks both keys reports the host. Optional keys with the
// wrong type are ignored, leaving the defaults: manutenzione false and no message.
ConfigurazioneRemota leggi(const std::string& testo, bool conVersione) {
    Json j;
    try {
        j = leggiJson(testo);
    } catch (const std::exception& e) {
        // The JSON parser's error gets the same prefix as the not-an-object case.
        throw std::runtime_error(std::string("configurazione non valida: ") + e.what());
    }
    if (!j.is_object()) throw std::runtime_error("configurazione non valida: non è un oggetto");
    ConfigurazioneRemota c;
    if (!j.contains("host") || !j["host"].is_string()) throw std::runtime_error("configurazione senza \"host\"");
    bool haVersione = j.contains("versione_minima") && j["versione_minima"].is_string();
    if (conVersione && !haVersione) throw std::runtime_error("configurazione senza \"versione_minima\"");
    c.host = j["host"].get<std::string>();
    if (haVersione) c.versioneMinima = j["versione_minima"].get<std::string>();
    if (auto it = j.find("manutenzione"); it != j.end() && it->is_boolean()) c.manutenzione = it->get<bool>();
    if (auto it = j.find("messaggio"); it != j.end() && it->is_object()) {
        auto a = it->find("attivo");
        // The whole "messaggio" object is kept, but only when "attivo" is the boolean true. A
        // missing, false or non-boolean "attivo" leaves messaggioAvviso empty.
        if (a != it->end() && a->is_boolean() && a->get<bool>()) c.messaggioAvviso = *it;
    }
    return c;
}
} // namespace

ConfigurazioneRemota leggiConfigurazione(const std::string& testo) {
    return leggi(testo, true);
}

ConfigurazioneRemota leggiConfigurazionePerRiconnessione(const std::string& testo) {
    return leggi(testo, false);
}

// The tests are plain case-sensitive substring checks: "Errore di rete" makes the line red, but a
// lowercase "errore" alone does not.
bool statoInRosso(const std::string& stato, bool aggiornamentoRichiesto) {
    return aggiornamentoRichiesto || stato.find("Errore") != std::string::npos ||
           stato.find("errati") != std::string::npos || stato.find("negato") != std::string::npos;
}

// Only the exact reply "no" means wrong credentials, and any reply containing "Troppi" means too
// many attempts. Every other reply, an empty one included, counts as success.
EsitoLogin esitoLogin(const std::string& risposta) {
    if (risposta == "no") return EsitoLogin::CredenzialiErrate;
    if (risposta.find("Troppi") != std::string::npos) return EsitoLogin::TroppiTentativi;
    return EsitoLogin::Riuscito;
}

std::optional<std::string> controllaCampi(const std::string& tessera, const std::string& password) {
    if (tessera.empty() || password.empty()) return std::string("Completare tutti i campi.");
    // A whole number: optional sign and digits only, within range.
    size_t i = (tessera[0] == '+' || tessera[0] == '-') ? 1 : 0;
    // A lone sign leaves no digits to read, so ok starts false for "+" or "-".
    bool ok = i < tessera.size();
    for (; i < tessera.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(tessera[i]))) ok = false;
    if (ok) {
        // Text that has the right form but does not fit a long long, such as twenty nines, makes
        // stoll throw, and the card is rejected.
        try {
            (void)std::stoll(tessera);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) return std::string("Numero di tessera non valido.");
    return std::nullopt;
}

namespace {
// Returns the card's value with its sign applied. It returns nothing for an empty text, a bare
// sign, any non-digit, or more than 18 digits; the digit limit keeps stoll within long long. Cards
// that return nothing can then match only as identical text.
std::optional<long long> numeroTessera(const std::string& t) {
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size() || t.size() - i > 18) return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
    long long v = std::stoll(t.substr(i));
    return t[0] == '-' ? -v : v;
}
} // namespace

// "+7", "007" and "7" all read as 7 and so match; "-0" and "0" both read as 0.
bool stessaTessera(const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto x = numeroTessera(a), y = numeroTessera(b);
    return x && y && *x == *y;
}

namespace {
// A numeric "tessera" becomes its decimal text through dump(), so 7 becomes "7" and is compared
// like a typed card.
std::optional<std::string> tesseraDi(const Json& arciere) {
    if (!arciere.is_object()) return std::nullopt;
    auto t = arciere.find("tessera");
    if (t == arciere.end()) return std::nullopt;
    if (t->is_string()) return t->get<std::string>();
    if (t->is_number_integer()) return t->dump();
    return std::nullopt;
}
} // namespace

// With no tessera given, any record whose card is a text or a whole number passes. With one given,
// the two cards must match through stessaTessera.
bool recordDelSocio(const Json& arciere, const std::optional<std::string>& tessera) {
    auto sua = tesseraDi(arciere);
    return sua && (!tessera || stessaTessera(*sua, *tessera));
}

Json leggiRecordArciere(const std::string& testo, const std::string& tessera) {
    // The same error is thrown for every failure, so a caller cannot tell bad JSON from another
    // member's record.
    const std::runtime_error nonValidi("dati dell'arciere non validi");
    Json j;
    try {
        j = leggiJson(testo);
    } catch (const std::exception&) {
        throw nonValidi;
    }
    if (!recordDelSocio(j, tessera)) throw nonValidi;
    // A missing "vet" is accepted; only a "vet" of another type than a list is refused.
    if (auto v = j.find("vet"); v != j.end() && !v->is_array()) throw nonValidi;
    return j;
}

std::string testoAggiornamentoRichiesto(const std::string& attuale, const std::string& minima) {
    return "AGGIORNAMENTO RICHIESTO!\n\nVersione attuale: " + attuale + "\nVersione minima: " + minima;
}

} // namespace tirella
