/*
 * Helpers without widgets for the member pages. They read and write the server's "year-month-day"
 * dates, rate a certificate expiry against a given day, keep lower-cased search keys per row and
 * filter them, build the count texts, and check the delete confirmation. The role functions all
 * index the one ordered table from ruoliConcedibili(), so position i of any std::array<bool, 6>
 * means that table's row i. The request builders trim their values and join them with "||".
 */
#include "app/admin/gestione_arcieri_regole.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

namespace {

// Strips spaces, tabs, CR and LF from both ends; text made only of those gives "". For example "
// Rossi \n" gives "Rossi".
std::string pulito(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Only a string element exactly equal to the card matches. A non-array, a number, or a null never
// counts as present.
bool contiene(const Json& lista, const std::string& tessera) {
    if (!lista.is_array()) return false;
    for (const auto& t : lista)
        if (t.is_string() && t.get_ref<const std::string&>() == tessera) return true;
    return false;
}

} // namespace

std::optional<std::chrono::year_month_day> leggiDataServer(const std::string& testo) {
    unsigned a = 0, m = 0, g = 0;
    int letti = 0;
    // %n stores how many characters the scan consumed. Requiring exactly 10 rejects short fields:
    // "2025-3-07" parses three numbers but consumes only 9.
    if (testo.size() < 10 || std::sscanf(testo.c_str(), "%4u-%2u-%2u%n", &a, &m, &g, &letti) != 3 || letti != 10)
        return std::nullopt;
    // After the date only a blank or 'T' may follow, so "2025-03-07T10:00" is accepted and
    // "2025-03-07x" is not.
    if (testo.size() > 10 && testo[10] != ' ' && testo[10] != 'T') return std::nullopt;
    std::chrono::year_month_day d{std::chrono::year(int(a)), std::chrono::month(m), std::chrono::day(g)};
    // The fields can be in range and still make no real day: "2025-02-30" fails ok().
    if (!d.ok()) return std::nullopt;
    return d;
}

std::string testoDataServer(std::chrono::year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
    return buf;
}

StatoCertificato statoCertificato(const std::string& scadenza, std::chrono::year_month_day oggi) {
    // The literal text "null" is treated the same as an empty field.
    if (scadenza.empty() || scadenza == "null") return {"Nessuna scadenza impostata", ColoreStato::Grigio};
    auto d = leggiDataServer(scadenza);
    if (!d) return {"Formato data non valido", ColoreStato::Grigio};
    // Subtracts whole sys_days. For scadenza "2025-03-10" and today 2025-03-07 the result is 3,
    // giving "Scade tra 3 giorni (2025-03-10)" in green; a result of -2 gives "Scaduto da 2
    // giorni" in red.
    auto giorni = (std::chrono::sys_days(*d) - std::chrono::sys_days(oggi)).count();
    if (giorni < 0) return {"Scaduto da " + std::to_string(-giorni) + " giorni (" + scadenza + ")", ColoreStato::Rosso};
    if (giorni > 0) return {"Scade tra " + std::to_string(giorni) + " giorni (" + scadenza + ")", ColoreStato::Verde};
    return {"Scade OGGI! (" + scadenza + ")", ColoreStato::Arancio};
}

void RicercaArcieri::imposta(const std::vector<VoceArciere>& voci) {
    m_chiavi.clear();
    m_chiavi.reserve(voci.size());
    for (const auto& v : voci)
        m_chiavi.push_back({minuscoloUtf8(v.tessera), minuscoloUtf8(v.nome), minuscoloUtf8(v.cognome)});
}

std::vector<size_t> RicercaArcieri::filtra(const std::string& testo) const {
    // The query is trimmed and lower-cased once. An empty query keeps every position.
    std::string t = minuscoloUtf8(pulito(testo));
    std::vector<size_t> out;
    out.reserve(m_chiavi.size());
    // The positions index the vector last given to imposta, so imposta must run again whenever the
    // list changes.
    for (size_t i = 0; i < m_chiavi.size(); ++i) {
        const auto& k = m_chiavi[i];
        if (t.empty() || k[0].find(t) != std::string::npos || k[1].find(t) != std::string::npos ||
            k[2].find(t) != std::string::npos)
            out.push_back(i);
    }
    return out;
}

std::string testoTotaleAdmin(size_t righe) {
    // For example, 41 rows give "Arcieri totali: 42".
    return "Arcieri totali: " + std::to_string(righe + 1);
}

std::string testoTrovati(const std::string& ricerca, size_t mostrate) {
    return ricerca.empty() ? std::string() : "Trovati: " + std::to_string(mostrate);
}

std::vector<VoceArciere> righeAtleti(std::vector<VoceArciere> voci, const std::string& tesseraPropria) {
    // Removes every row with that card. An empty tesseraPropria removes every row whose card is
    // empty.
    voci.erase(
        std::remove_if(voci.begin(), voci.end(), [&](const VoceArciere& v) { return v.tessera == tesseraPropria; }),
        voci.end());
    return voci;
}

std::string testoTotaleAtleti(size_t mostrate) {
    return "Arcieri totali: " + std::to_string(mostrate);
}

bool eliminaAbilitato(const std::string& digitato, const std::string& tessera) {
    // An empty card never enables the button. For card "123", " 123 " enables it and "1234" does
    // not.
    return !tessera.empty() && pulito(digitato) == tessera;
}

const std::array<RuoloConcedibile, 6>& ruoliConcedibili() {
    static const std::array<RuoloConcedibile, 6> r = {{
        {"Istruttori", "Istruttore", "Vede i profili e assegna allenamenti", "Am_"},
        {"Gestore_gare", "Gestione Gare", "Crea gare e conferma iscrizioni", "Gg_"},
        {"Gestore_atleti", "Gestione Atleti", "Aggiunge/Rimuove atleti", "Ga_"},
        {"Gestore_bacheca", "Gestione Bacheca", "Concedi l'accesso alla Bacheca", "Gb_"},
        {"Gestore_magazzino", "Gestione Magazzino", "Gestisce l'inventario e i prestiti", "Gm_"},
        {"Contabile", "Contabile", "Gestisce bilanci, resoconti e quote", "C_"},
    }};
    return r;
}

std::optional<Json> leggiRuoli(const std::string& risposta) {
    // Both an empty reply and "no" count as no roles.
    if (risposta.empty() || risposta == "no") return std::nullopt;
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_object()) return std::nullopt;
    // Only these three lists are filled in when missing. The loop below then rejects the reply if
    // any of the six grantable lists is not an array.
    for (const char* lista : {"Contabile", "Gestore_bacheca", "Gestore_magazzino"})
        if (!j->contains(lista)) (*j)[lista] = Json::array();
    for (const auto& r : ruoliConcedibili())
        if (!(*j)[r.lista].is_array()) return std::nullopt;
    return std::move(*j);
}

bool eAmministratore(const Json& ruoli, const std::string& tessera) {
    if (!ruoli.is_object()) return false;
    auto it = ruoli.find("Admin");
    // "Amministratori" is read only when "Admin" is absent. An "Admin" list without the card gives
    // false even if "Amministratori" holds it.
    if (it == ruoli.end()) it = ruoli.find("Amministratori");
    return it != ruoli.end() && contiene(*it, tessera);
}

std::array<bool, 6> ruoliDelSocio(const Json& ruoli, const std::string& tessera) {
    std::array<bool, 6> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        // On a non-object every entry stays false.
        auto it = ruoli.is_object() ? ruoli.find(ruoliConcedibili()[i].lista) : ruoli.end();
        out[i] = ruoli.is_object() && it != ruoli.end() && contiene(*it, tessera);
    }
    return out;
}

Json applicaRuoli(Json ruoli, const std::string& tessera, const std::array<bool, 6>& attivi) {
    for (size_t i = 0; i < attivi.size(); ++i) {
        // A missing or non-array list is replaced by an empty array first, so all six lists come
        // back as arrays.
        Json& lista = ruoli[ruoliConcedibili()[i].lista];
        if (!lista.is_array()) lista = Json::array();
        bool presente = contiene(lista, tessera);
        // The presence check keeps a switched-on card from being added twice.
        if (attivi[i] && !presente) lista.push_back(tessera);
        // Removes every copy of the card, so duplicates already on the server go too.
        if (!attivi[i]) lista.erase(std::remove(lista.begin(), lista.end(), Json(tessera)), lista.end());
    }
    return ruoli;
}

std::string richiestaSetRuoli(const Json& ruoli) {
    return "set_ruoli||" + jsonSenzaSeparatore(ruoli);
}

std::optional<std::string> richiestaNuovoArciere(const std::string& nome, const std::string& cognome,
                                                 const std::string& tessera) {
    std::string n = pulito(nome), c = pulito(cognome), t = pulito(tessera);
    // A value made only of blanks is empty after trimming, so it also gives nullopt.
    if (n.empty() || c.empty() || t.empty()) return std::nullopt;
    return "new_arciere||" + senzaSeparatore(n) + "||" + senzaSeparatore(c) + "||" + senzaSeparatore(t);
}

bool rispostaRifiuto(const std::string& risposta) {
    // Only these two exact spellings count; "NO" does not.
    return risposta == "no" || risposta == "No";
}

} // namespace tirella
