/*
 * Keeps the session's data in step with the server. ScrittureInSospeso is a single list with one
 * entry per request word, holding writes the server did not acknowledge; the connection's write
 * observer feeds it through esito, and invia resends them, oldest first, before any data check.
 * AggiornamentoSessione hooks a connection's push and link-lost callbacks: a push bumps the data
 * trigger, reloads the bulletin, or starts a data check that sends pending writes, compares the
 * server's stamp and, when it changed, downloads and replaces the whole record. A lost link starts
 * a reconnection loop with growing delays, then a data check. Bulletin reloads, checks and
 * reconnections each run one at a time.
 */
#include "app/sessione_aggiornamento.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "engine/log.h"

namespace tirella {

namespace {
// The word is the text before the first "||": "a||b" gives "a", and a request without "||" is
// entirely its word.
std::string parola(const std::string& richiesta) {
    return richiesta.substr(0, richiesta.find("||"));
}

// The record's membership number as text, comparable with tesseraCorrente: empty when it is
// missing or null, and the JSON dump for a value that is not a string (123 gives "123").
std::string tesseraDelRecord() {
    auto it = DatiGlobali::arciere.find("tessera");
    if (it == DatiGlobali::arciere.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}
} // namespace

// ---------------------------------------------------------------- pending writes

ScrittureInSospeso& ScrittureInSospeso::instance() {
    static ScrittureInSospeso s;
    return s;
}

// Keeps at most one pending write per word: a failure replaces the older text of that word, and a
// success of that word drops it.
void ScrittureInSospeso::esito(const std::string& richiesta, bool riuscita) {
    auto p = parola(richiesta);
    auto it = std::find_if(m_richieste.begin(), m_richieste.end(), [&](auto& r) { return r.parola == p; });
    if (m_inReinvio && richiesta == *m_inReinvio) {
        // The outcome of a resend: a newer pending write of the same word stays as it is; invia()
        // drops the one it sent.
        return;
    }
    if (riuscita) {
        // The server now holds a newer whole list than the pending one.
        if (it != m_richieste.end()) m_richieste.erase(it);
        if (m_richieste.empty()) m_avvisato = false;
        return;
    }
    if (it != m_richieste.end())
        it->richiesta = richiesta;
    else
        m_richieste.push_back({p, richiesta, tesseraCorrente.value_or("")});
    log("Modifica non ricevuta dal server (", p, "): resta in attesa di invio");
    // The warning is shown once until the list empties through a success, svuota or a complete
    // invia.
    if (!m_avvisato) {
        m_avvisato = true;
        if (avvisa) avvisa(kTestoAvviso);
    }
}

std::vector<std::string> ScrittureInSospeso::richieste() const {
    std::vector<std::string> out;
    for (auto& r : m_richieste)
        out.push_back(r.richiesta);
    return out;
}

void ScrittureInSospeso::svuota() {
    m_richieste.clear();
    m_avvisato = false;
}

// Resends the pending writes over link one at a time, front first; the first failed send returns
// false and keeps the rest, and an emptied list returns true.
Task<bool> ScrittureInSospeso::invia(std::shared_ptr<Connessione> link) {
    while (!m_richieste.empty()) {
        std::string testo = m_richieste.front().richiesta;
        if (m_richieste.front().tessera != tesseraCorrente.value_or("")) {
            // Another member's change (assistance ended, another login): this session must not send it.
            log("Modifica locale di un'altra tessera non inviata (", parola(testo), ")");
            m_richieste.erase(m_richieste.begin());
            continue;
        }
        std::string stamp;
        // Marks the text being resent, so the observer's call to esito for it leaves the list
        // alone.
        m_inReinvio = testo;
        try {
            stamp = co_await link->send(testo);
        } catch (const std::exception& e) {
            m_inReinvio.reset();
            log("Modifiche locali non inviate: ", e.what());
            co_return false;
        }
        m_inReinvio.reset();
        // The link's observer already dropped it; without one, drop it here.
        auto it = std::find_if(m_richieste.begin(), m_richieste.end(), [&](auto& r) { return r.richiesta == testo; });
        if (it != m_richieste.end()) m_richieste.erase(it);
        // A real stamp becomes ultimaModifica, so the next get_data comparison does not take this
        // write for a change on the server.
        if (!stamp.empty() && stamp != "no") ultimaModifica = stamp;
        try {
            // A failed local save is only logged: the write has already reached the server.
            co_await DatiGlobali::salvaDatiLocale();
        } catch (const std::exception& e) {
            log("Errore salvataggio locale: ", e.what());
        }
        log("Modifica locale inviata al server (", parola(testo), ")");
    }
    m_avvisato = false;
    co_return true;
}

// Installs the observer once; an observer that is already set is left in place.
void osservaScrittureDellaSessione() {
    if (Connessione::osservaScritture) return;
    Connessione::osservaScritture = [](const std::string& richiesta, bool riuscita) {
        ScrittureInSospeso::instance().esito(richiesta, riuscita);
    };
}

// ---------------------------------------------------------------- upkeep

std::chrono::milliseconds AggiornamentoSessione::unitaAttesa = std::chrono::seconds(1);

std::chrono::milliseconds AggiornamentoSessione::attesaTentativo(int n) {
    // Units double with each attempt: n = 0…5 gives 1, 2, 4, 8, 16, 32, from 6 on it is 60, and a
    // negative n counts as 0. With the 1-second unit, attempt n = 3 waits 8 s.
    int unita = n >= 6 ? 60 : 1 << std::max(n, 0);
    return unitaAttesa * unita;
}

AggiornamentoSessione::AggiornamentoSessione(Agganci agganci) : m_agganci(std::move(agganci)) {}

AggiornamentoSessione::~AggiornamentoSessione() = default;

void AggiornamentoSessione::segui(const std::shared_ptr<Connessione>& link) {
    if (!link) return;
    // Weak references, so the link's callbacks do not keep the upkeep alive; once it is gone or
    // stopped, pushes are only logged.
    std::weak_ptr<AggiornamentoSessione> w = shared_from_this();
    link->pushHandler = [w](std::string payload) {
        auto s = w.lock();
        if (s && !s->m_fermato)
            s->notifica(std::move(payload));
        else
            log("Notifica: ", payload);
    };
    std::weak_ptr<Connessione> debole = link;
    // The link is also held weakly, so _linkPerso can tell whether it is still the session's
    // connection.
    link->onLinkPerso = [w, debole] {
        if (auto s = w.lock()) s->_linkPerso(debole);
    };
}

void AggiornamentoSessione::ferma() {
    // Only a flag: the running loops check it at their next step.
    m_fermato = true;
}

// Matched by substring: accounting pushes only bump the trigger, bulletin pushes reload the
// bulletin, and every other payload starts a data check with the payload as its reason.
void AggiornamentoSessione::notifica(std::string payload) {
    if (payload.find("Aggiornamento_contabilita") != std::string::npos) {
        DatiGlobali::incrementaTrigger();
        return;
    }
    if (payload.find("Aggiornamento_bacheca") != std::string::npos) {
        spawn(_bacheca(), "Errore caricamento ultimi messaggi bacheca: ");
        return;
    }
    spawn(controlloDati(std::move(payload)), "Errore notifica server: ");
}

Task<void> AggiornamentoSessione::_bacheca() {
    // A burst of bulletin pushes costs at most two reloads: the one running and one after it.
    if (m_bachecaInCorso) {
        m_bachecaDovuta = true;
        co_return;
    }
    auto self = shared_from_this();
    m_bachecaInCorso = true;
    do {
        m_bachecaDovuta = false;
        try {
            if (m_agganci.ricaricaBacheca) co_await m_agganci.ricaricaBacheca();
        } catch (const std::exception& e) {
            log("Errore caricamento ultimi messaggi bacheca: ", e.what());
        }
        // Once stopped, there is no trigger bump and no further reload.
        if (m_fermato) break;
        DatiGlobali::incrementaTrigger();
    } while (m_bachecaDovuta);
    m_bachecaInCorso = false;
}

Task<void> AggiornamentoSessione::controlloDati(std::string motivo) {
    // Calls made during a check ask for one more pass; that pass reuses the reason of the running
    // call, not the later one.
    if (m_controlloInCorso) {
        m_controlloDovuto = true;
        co_return;
    }
    auto self = shared_from_this();
    m_controlloInCorso = true;
    do {
        m_controlloDovuto = false;
        co_await _controllo(motivo);
    } while (m_controlloDovuto && !m_fermato);
    m_controlloInCorso = false;
}

Task<void> AggiornamentoSessione::_controllo(std::string motivo) {
    auto self = shared_from_this();
    ++m_controlliEseguiti;
    try {
        auto link = connessione;
        if (!link) co_return;
        // Changes the server lacks go first: the server's copy must never replace them.
        auto& sospese = ScrittureInSospeso::instance();
        if (!sospese.vuota()) {
            bool inviate = co_await sospese.invia(link);
            // A failed resend ends the check, so the server's record never replaces local changes
            // it does not have.
            if (!inviate) co_return;
        }
        std::string stamp = co_await link->send("get_data");
        if (stamp.empty() || stamp == "no") co_return;
        // Nothing is downloaded when the stamp is unchanged and the record belongs to the current
        // member; another member's record is downloaded even when the stamps match.
        if (stamp == ultimaModifica && tesseraDelRecord() == tesseraCorrente.value_or("")) co_return;
        log("Dati cambiati (", motivo, "): scarico il record aggiornato");
        std::string tutto = co_await link->send("get_all");
        if (tutto.empty() || tutto == "no") co_return;
        auto scaricato = co_await DatiGlobali::leggiRecordScaricato(std::move(tutto), tesseraCorrente.value_or(""));
        // A change that failed to go out while the record was downloading stays on screen.
        if (!ScrittureInSospeso::instance().vuota()) co_return;
        // Record, stamp and local copy are updated together, and only when no write is pending.
        DatiGlobali::sostituisciRecord(std::move(scaricato.record));
        ultimaModifica = stamp;
        co_await DatiGlobali::salvaDatiLocale(std::move(scaricato.testo));
        DatiGlobali::incrementaTrigger(); // the home page rebuilds with it
    } catch (const std::exception& e) {
        log("Errore durante l'aggiornamento automatico: ", e.what());
    }
}

void AggiornamentoSessione::_linkPerso(std::weak_ptr<Connessione> link) {
    // Only the current link, not yet stopped and not already reconnecting, is restored, and only
    // in the foreground when that hook is given.
    if (m_fermato || m_riconnessione) return;
    if (link.lock() != connessione) return;                          // an old link, already replaced
    if (m_agganci.inPrimoPiano && !m_agganci.inPrimoPiano()) return; // the wake-up takes over
    spawn(ripristinaLink(), "Errore riconnessione: ");
}

Task<void> AggiornamentoSessione::ripristinaLink() {
    if (m_riconnessione || m_fermato) co_return;
    auto self = shared_from_this();
    m_riconnessione = true;
    if (m_agganci.indicatoreRiconnessione) m_agganci.indicatoreRiconnessione(true);
    bool ristabilita = false;
    // A link that drops again soon after it came back (a server that closes on some request) keeps
    // the longer delay instead of starting again from the shortest.
    gint64 ora = g_get_monotonic_time();
    // A loss within two minutes of the previous one starts from the saved level. For example, a
    // link restored at n = 2 leaves m_livello = 3, so a loss one minute later first waits 8 units
    // instead of 1.
    int primo = ora - m_ultimaPerdita < 2 * 60 * G_USEC_PER_SEC ? m_livello : 0;
    m_ultimaPerdita = ora;
    for (int n = primo; !m_fermato; ++n) {
        // Capped at 6, the level whose delay is 60 units.
        m_livello = std::min(n + 1, 6);
        co_await delay(attesaTentativo(n));
        if (m_fermato) break;
        if (m_agganci.inPrimoPiano && !m_agganci.inPrimoPiano()) break;
        auto link = connessione;
        if (!link) break; // no link at all: the wake-up opens a new one
        try {
            co_await link->riconnetti();
            ristabilita = true;
            break;
        } catch (const std::exception& e) {
            log("Riconnessione non riuscita (tentativo ", n + 1, "): ", e.what());
        }
    }
    // Cleared before the check, so a loss during it can start another reconnection.
    m_riconnessione = false;
    // Once stopped, the indicator is left as it is and no check follows.
    if (m_fermato) co_return;
    if (m_agganci.indicatoreRiconnessione) m_agganci.indicatoreRiconnessione(false);
    if (!ristabilita) co_return;
    log("Connessione ristabilita con successo!");
    // Run through controlloDati, so it joins with any check already running instead of running
    // beside it.
    co_await controlloDati("Controllo dopo riconnessione");
}

} // namespace tirella
