/*
 * Turns board replies into MessaggioBacheca records and builds the "||"-separated request lines
 * the server reads, with free text passed through campoRichiesta. PaginazioneBacheca pages through
 * the list: inizia yields a request stamped with the current generation, and applica or fallita
 * accept its outcome only while that generation still matches. A refresh or a new search bumps the
 * generation, so any reply still in flight is dropped. SelezioneMessaggi keeps the officers'
 * chosen ids in selection order and ties its active flag to having at least one, except that
 * seleziona always activates it.
 */
#include "app/bacheca_regole.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/attachments/allegati_regole.h"
#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

namespace {

// A missing or null key reads as "", a string as its value, and any other JSON value as its
// serialized text, so a numeric field 5 becomes "5".
std::string testoDi(const nlohmann::ordered_json& o, const char* chiave) {
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// Integer ids are taken as they are; a string id goes through leggiIdCreato, so "42" gives 42 and
// "abc" gives 0, as does a missing key or any other type.
int64_t idDi(const nlohmann::ordered_json& o) {
    auto it = o.find("id_messaggio");
    if (it == o.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) return leggiIdCreato(it->get<std::string>());
    return 0;
}

} // namespace

// The count is whatever leggiPathsAllegati decodes from the stored JSON text.
int MessaggioBacheca::numeroAllegati() const { return int(leggiPathsAllegati(pathsAllegati).size()); }

std::vector<MessaggioBacheca> leggiMessaggiBacheca(std::string_view risposta) {
    std::vector<MessaggioBacheca> out;
    // These three replies mean an empty board and return before any parsing, so "no" never reaches
    // leggiJson and never throws.
    if (risposta.empty() || risposta == "no" || risposta == "[]") return out;
    auto j = leggiJson(risposta);
    if (!j.is_array()) throw std::runtime_error("risposta non è una lista");
    for (const auto& m : j) {
        if (!m.is_object()) continue;
        MessaggioBacheca msg;
        msg.id = idDi(m);
        msg.titolo = testoDi(m, "titolo");
        msg.testo = testoDi(m, "testo");
        msg.dataCreazione = testoDi(m, "data_creazione");
        // An array is kept as its JSON text and a string as it came, so both forms end up as text;
        // any other type keeps the "[]" default.
        auto p = m.find("paths_allegati");
        if (p != m.end() && p->is_array()) msg.pathsAllegati = p->dump();
        else if (p != m.end() && p->is_string()) msg.pathsAllegati = p->get<std::string>();
        out.push_back(std::move(msg));
    }
    return out;
}

std::string richiestaMessaggiBacheca(int quanti, int64_t offset, std::string_view ricerca) {
    // The search is cleaned first; if nothing is left it travels as "None", so the field is never
    // blank.
    std::string r = campoRichiesta(ricerca);
    return "get_messaggi_bacheca||" + std::to_string(quanti) + "||" + std::to_string(offset) + "||" +
           (r.empty() ? "None" : r);
}

std::optional<PaginazioneBacheca::Richiesta> PaginazioneBacheca::inizia(bool refresh) {
    // A refresh returns to the first page and bumps the generation, so a Richiesta issued earlier
    // carries an old number that applica and fallita then ignore.
    if (refresh) {
        offset = 0;
        altriDisponibili = true;
        messaggi.clear();
        erroreCaricamento = false;
        ++m_generazione;
    }
    // After an empty or short page, nothing more is asked until a refresh resets altriDisponibili.
    if (!altriDisponibili) return std::nullopt;
    // Stays true until applica or fallita clears it for the request of the current generation.
    caricamento = true;
    return Richiesta{richiestaMessaggiBacheca(kDimensionePagina, offset, ricerca), m_generazione};
}

std::optional<PaginazioneBacheca::Richiesta> PaginazioneBacheca::cerca(std::string_view testo) {
    // The cleaned search is stored before the refresh builds the request, so ricerca and the
    // request text agree.
    ricerca = campoRichiesta(testo);
    return inizia(true);
}

bool PaginazioneBacheca::applica(const Richiesta& r, std::string_view risposta) {
    if (r.generazione != m_generazione) return false;
    std::vector<MessaggioBacheca> nuovi;
    try {
        nuovi = leggiMessaggiBacheca(risposta);
    } catch (const std::exception&) {
        // An undecodable reply takes the failure path, which keeps altriDisponibili so that a
        // later scroll retries.
        return fallita(r);
    }
    caricamento = false;
    erroreCaricamento = false;
    if (nuovi.empty()) {
        altriDisponibili = false;
        return true;
    }
    // Example: offset 0 and a reply of 25 give offset 25 with more available; a reply of 10
    // appends them, moves offset to 25 and ends paging.
    if (int(nuovi.size()) < kDimensionePagina) altriDisponibili = false;
    offset += kDimensionePagina;
    for (auto& m : nuovi) messaggi.push_back(std::move(m));
    return true;
}

bool PaginazioneBacheca::fallita(const Richiesta& r) {
    if (r.generazione != m_generazione) return false;
    caricamento = false;
    // The error flag is raised only when nothing is shown, so a failed later page keeps the list
    // and just stops the spinner.
    if (messaggi.empty()) erroreCaricamento = true;
    return true;
}

std::string richiestaAggiungiMessaggio(std::string_view titolo, std::string_view testo) {
    // A new message is always sent with an empty attachment list.
    return "aggiungi_messaggio_bacheca||" + campoRichiesta(titolo) + "||" + campoRichiesta(testo) + "||[]";
}

std::string richiestaModificaMessaggio(int64_t id, std::string_view titolo, std::string_view testo) {
    return "modifica_messaggio_bacheca||" + std::to_string(id) + "||" + campoRichiesta(titolo) + "||" +
           campoRichiesta(testo);
}

std::string richiestaEliminaMessaggio(int64_t id) { return "elimina_messaggio_bacheca||" + std::to_string(id); }

std::string richiestaEliminaAllegato(int64_t id, std::string_view path) {
    // The path is sent unchanged; only titles and texts go through campoRichiesta.
    return "elimina_allegato_bacheca||" + std::to_string(id) + "||" + std::string(path);
}

int64_t leggiIdCreato(std::string_view risposta) {
    // Spaces and newlines are trimmed at both ends, and carriage returns at the end: " 17\r\n"
    // gives 17.
    std::string_view t = risposta;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\n')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    int64_t v = 0;
    auto [fine, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // "17x" gives 0 because from_chars stops before the end; "" gives 0 through the empty check.
    if (ec != std::errc() || fine != t.data() + t.size() || t.empty()) return 0;
    return v;
}

std::string pathsSenza(std::string_view pathsAllegati, std::string_view path) {
    auto paths = leggiPathsAllegati(pathsAllegati);
    // Every occurrence of the path is removed and the rest written back as a JSON array.
    paths.erase(std::remove(paths.begin(), paths.end(), std::string(path)), paths.end());
    return scriviJson(nlohmann::ordered_json(paths));
}

std::optional<std::string> pathsDopoCaricamento(std::string_view risposta, int64_t id) {
    std::vector<MessaggioBacheca> lista;
    try {
        lista = leggiMessaggiBacheca(risposta);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The first message with a matching id wins; a reply that does not parse gives nothing rather
    // than an exception.
    for (auto& m : lista)
        if (m.id == id) return m.pathsAllegati;
    return std::nullopt;
}

bool SelezioneMessaggi::contiene(int64_t id) const { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); }

void SelezioneMessaggi::alterna(int64_t id) {
    if (contiene(id)) deseleziona(id);
    else seleziona(id);
}

void SelezioneMessaggi::seleziona(int64_t id) {
    // Selecting always turns selection mode on, even for an id already held; ids are never stored
    // twice.
    m_attiva = true;
    if (!contiene(id)) m_ids.push_back(id);
}

void SelezioneMessaggi::deseleziona(int64_t id) {
    m_ids.erase(std::remove(m_ids.begin(), m_ids.end(), id), m_ids.end());
    // Removing the last id leaves selection mode, so an empty active selection never persists
    // after a deselect.
    if (m_ids.empty()) m_attiva = false;
}

void SelezioneMessaggi::termina() {
    m_attiva = false;
    m_ids.clear();
}

} // namespace tirella
