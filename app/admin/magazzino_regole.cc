/*
 * Turns the warehouse replies into articles and loans, filters loans, suggests members, checks
 * typed quantities and article fields, and builds the "||"-separated request texts. A reply is
 * parsed as an ordered JSON list, and each element's fields are read leniently, so numbers sent as
 * strings or floats still load. Loan filtering lower-cases member and article names once in
 * IndicePrestiti; passaFiltro and prestitiFiltrati build a fresh index on every call. Typed
 * numbers go through intero, which accepts one leading plus and nothing around the digits.
 */
#include "app/admin/magazzino_regole.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

namespace {

using JsonO = nlohmann::ordered_json;

JsonO listaDa(const std::string& risposta) {
    JsonO j = leggiJson(risposta);
    // Any reply that parses but is not an array throws, so callers see an error instead of an
    // empty list.
    if (!j.is_array()) throw std::runtime_error("risposta non valida: non è una lista");
    return j;
}

// A missing key gives nothing. Floats are truncated, so 2.9 gives 2. A string counts only if all
// of it is decimal digits with an optional minus: "12" gives 12, while "12a", " 12" or "+12" give
// nothing, and so do booleans and null.
std::optional<long long> interoDi(const JsonO& o, const char* chiave) {
    auto it = o.find(chiave);
    if (it == o.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) return static_cast<long long>(it->get<double>());
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        long long v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && p == s.data() + s.size()) return v;
    }
    return std::nullopt;
}

// A text field: null and absent are nothing, numbers in their text form.
std::optional<std::string> testoOpzionale(const JsonO& o, const char* chiave) {
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Values that are neither strings nor null are written as JSON text.
    return scriviJson(*it);
}

std::string testoDi(const JsonO& o, const char* chiave) {
    return testoOpzionale(o, chiave).value_or("");
}

bool nessunElemento(const std::string& r) {
    // Checked before parsing, so an empty reply or "no" gives an empty list instead of throwing.
    return r.empty() || r == "no";
}

std::optional<long long> intero(std::string_view s) {
    long long v = 0;
    if (s.empty()) return std::nullopt;
    const char* a = s.data();
    // One leading '+' is skipped, so "+5" gives 5 and "-3" gives -3. Trailing spaces, a lone "+"
    // and values beyond long long give nothing.
    if (*a == '+') ++a;
    auto [p, ec] = std::from_chars(a, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

std::vector<ArticoloMagazzino> leggiInventario(const std::string& risposta) {
    std::vector<ArticoloMagazzino> out;
    if (nessunElemento(risposta)) return out;
    for (const auto& e : listaDa(risposta)) {
        if (!e.is_object()) continue;
        auto id = interoDi(e, "id_articolo");
        // Elements without a readable id are dropped. Missing quantities count as 0, and a null
        // category or description stays empty.
        if (!id) continue;
        ArticoloMagazzino a;
        a.id = *id;
        a.nome = testoDi(e, "nome");
        a.codice = testoDi(e, "codice_univoco");
        a.categoria = testoOpzionale(e, "nome_categoria");
        a.descrizione = testoOpzionale(e, "descrizione");
        a.totale = interoDi(e, "quantita_totale").value_or(0);
        a.inPrestito = interoDi(e, "quantita_in_prestito").value_or(0);
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<PrestitoMagazzino> leggiPrestitiMagazzino(const std::string& risposta) {
    std::vector<PrestitoMagazzino> out;
    if (nessunElemento(risposta)) return out;
    for (const auto& e : listaDa(risposta)) {
        if (!e.is_object()) continue;
        auto id = interoDi(e, "id_prestito");
        if (!id) continue;
        PrestitoMagazzino p;
        p.id = *id;
        p.nomeArciere = testoDi(e, "nome_arciere");
        p.nomeArticolo = testoDi(e, "nome_articolo");
        p.codice = testoDi(e, "codice_univoco");
        p.quantita = interoDi(e, "quantita_prestata").value_or(0);
        p.dataPrestito = testoDi(e, "data_prestito");
        // A null due date becomes "" and a null return date leaves the loan open.
        p.dataScadenza = testoDi(e, "data_scadenza");
        p.dataRestituzione = testoOpzionale(e, "data_restituzione");
        out.push_back(std::move(p));
    }
    return out;
}

std::string testoDisponibilita(const ArticoloMagazzino& a) {
    return "Categoria: " + a.categoria.value_or("N/A") + "\nDisponibili: " + std::to_string(a.disponibili()) + " su " +
           std::to_string(a.totale);
}

std::string titoloArticolo(const ArticoloMagazzino& a) {
    return a.nome + " (Cod: " + a.codice + ")";
}

bool passaFiltro(const PrestitoMagazzino& p, std::string_view testo, FiltroPrestiti filtro) {
    // Builds a one-loan index for each call.
    return !IndicePrestiti({p}).filtra(testo, filtro).empty();
}

std::vector<std::size_t> prestitiFiltrati(const std::vector<PrestitoMagazzino>& prestiti, std::string_view testo,
                                          FiltroPrestiti filtro) {
    return IndicePrestiti(prestiti).filtra(testo, filtro);
}

IndicePrestiti::IndicePrestiti(const std::vector<PrestitoMagazzino>& prestiti) {
    m_chiavi.reserve(prestiti.size());
    for (const auto& p : prestiti)
        m_chiavi.push_back({minuscoloUtf8(p.nomeArciere), minuscoloUtf8(p.nomeArticolo), p.aperto()});
}

std::vector<std::size_t> IndicePrestiti::filtra(std::string_view testo, FiltroPrestiti filtro) const {
    std::string t = minuscoloUtf8(testo);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_chiavi.size(); ++i) {
        const auto& c = m_chiavi[i];
        // The state is checked first. An empty text then passes every loan of that state, and any
        // other text is a substring search of the lower-cased names.
        if (filtro == FiltroPrestiti::InCorso && !c.aperto) continue;
        if (filtro == FiltroPrestiti::Restituiti && c.aperto) continue;
        if (t.empty() || c.arciere.find(t) != std::string::npos || c.articolo.find(t) != std::string::npos)
            out.push_back(i);
    }
    return out;
}

std::string testoSuggerimento(const VoceArciere& a) {
    return a.cognome + " " + a.nome + " (" + a.tessera + ")";
}

std::vector<VoceArciere> suggerimentiArcieri(const std::vector<VoceArciere>& arcieri, std::string_view testo) {
    std::vector<VoceArciere> out;
    // An empty text gives no members even though every name contains it. Names are joined with
    // single spaces, so "rossi ma" matches Rossi Mario.
    if (testo.empty()) return out;
    std::string t = minuscoloUtf8(testo);
    for (const auto& a : arcieri)
        if (minuscoloUtf8(a.cognome + " " + a.nome + " " + a.tessera).find(t) != std::string::npos) out.push_back(a);
    return out;
}

std::optional<long long> quantitaValida(std::string_view testo, long long massimo) {
    auto v = intero(testo);
    // With a maximum of 4, "4" passes, while "0", "5" and "" give nothing.
    if (!v || *v < 1 || *v > massimo) return std::nullopt;
    return v;
}

std::string richiestaCreaPrestito(int64_t idArticolo, const std::string& tessera, long long quantita,
                                  const std::optional<Giorno>& scadenza) {
    // The card is cleaned of the separator, and a missing due date is sent as "None".
    return "crea_prestito||" + std::to_string(idArticolo) + "||" + senzaSeparatore(tessera) + "||" +
           std::to_string(quantita) + "||" + (scadenza ? giornoIso(*scadenza) : std::string("None"));
}

std::string richiestaChiudiPrestito(int64_t idPrestito, long long quantita) {
    return "chiudi_prestito||" + std::to_string(idPrestito) + "||" + std::to_string(quantita);
}

long long quantitaLetta(std::string_view testo) {
    // The text is cleaned by campoRichiesta before reading, and unreadable text counts as 1: "abc"
    // gives 1, so only "0" or a negative value fail the check in campiArticolo.
    return intero(campoRichiesta(testo)).value_or(1);
}

std::optional<CampiArticolo> campiArticolo(std::string_view nome, std::string_view categoria, std::string_view quantita,
                                           std::string_view descrizione) {
    CampiArticolo c;
    c.nome = campoRichiesta(nome);
    c.categoria = campoRichiesta(categoria);
    if (c.categoria.empty()) c.categoria = "Varie";
    std::string d(descrizione);
    // Line breaks become spaces before cleaning, so the description is sent on one line.
    std::replace(d.begin(), d.end(), '\n', ' ');
    std::replace(d.begin(), d.end(), '\r', ' ');
    c.descrizione = campoRichiesta(d);
    c.quantita = quantitaLetta(quantita);
    if (c.nome.empty() || c.quantita < 1) return std::nullopt;
    return c;
}

std::string richiestaAggiungiArticolo(const CampiArticolo& c) {
    // The description comes before the category here, as it does in richiestaModificaArticolo.
    return "aggiungi_articolo_magazzino||" + c.nome + "||" + c.descrizione + "||" + c.categoria + "||" +
           std::to_string(c.quantita);
}

std::string richiestaModificaArticolo(int64_t idArticolo, const CampiArticolo& c) {
    return "modifica_articolo_magazzino||" + std::to_string(idArticolo) + "||" + c.nome + "||" + c.descrizione + "||" +
           c.categoria + "||" + std::to_string(c.quantita);
}

std::optional<int64_t> idArticoloCreato(std::string_view risposta) {
    // Only digits are allowed, so "+5" or "-1" is refused before intero. "0" fails the lower
    // bound, and too many digits fail in intero.
    if (risposta.empty() || risposta.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto v = intero(risposta);
    if (!v || *v < 1) return std::nullopt;
    return *v;
}

bool quantitaRifiutata(std::string_view risposta) {
    return risposta == "Errore_Quantita";
}

std::size_t fotoAccettabili(std::size_t presenti, std::size_t scelte) {
    if (presenti >= std::size_t(kMassimoFotoArticolo)) return 0;
    // With a limit of 5 and 3 photos present, 4 chosen gives 2; with 5 or more present it gives 0.
    return std::min(scelte, std::size_t(kMassimoFotoArticolo) - presenti);
}

} // namespace tirella
