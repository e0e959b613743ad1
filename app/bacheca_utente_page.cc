/*
 * Shows the board to members: BachecaUtentePage connects a ListaBacheca to itself and to a sending
 * function, then opens a message page when a card is activated. DettaglioMessaggioUtentePage lays
 * out title, date and text in a scrolling card and passes the message's attachment paths to
 * AllegatiMessaggio, which fetches and shows them.
 */
#include "app/bacheca_utente_page.h"

#include "app/widget_comuni.h"
#include "engine/ui/navigator.h"

namespace tirella {

BachecaUtentePage::BachecaUtentePage() : m_lista("Cerca in bacheca...", "La bacheca è vuota.", true) {}

void BachecaUtentePage::build() {
    scaffold().setTitle("Bacheca");
    // A link set beforehand through impostaInvio is kept; otherwise the session's link is used.
    if (!m_invia) m_invia = invioSessione();
    // The list holds the page weakly, so its loads and searches stop once the page is gone.
    m_lista.collega(weak_from_this(), m_invia);
    m_lista.onApri = [this](std::size_t i) { spawn(_apriMessaggio(i), "Errore apertura messaggio: "); };
    scaffold().setBody(m_lista);
    // The first load is a refresh, which resets paging before the first request.
    spawn(m_lista.carica(true), "Errore caricamento bacheca: ");
}

Task<void> BachecaUtentePage::_apriMessaggio(std::size_t indice) {
    // The strong reference keeps the page alive across the navigation await.
    auto self = shared_from_this();
    // The list may have been reloaded between the tap and this task running; an index past the end
    // opens nothing.
    if (indice >= m_lista.stato().messaggi.size()) co_return;
    // The detail works on its own copy: a reload of the list does not touch it.
    co_await navigator().pushAny(
        std::make_shared<DettaglioMessaggioUtentePage>(m_lista.stato().messaggi[indice], m_invia));
}

DettaglioMessaggioUtentePage::DettaglioMessaggioUtentePage(MessaggioBacheca messaggio, InviaRichiesta invia)
    : m_messaggio(std::move(messaggio)), m_invia(std::move(invia)) {}

void DettaglioMessaggioUtentePage::build() {
    scaffold().setTitle("Comunicazione");
    classe(m_carta, "tirella-bacheca-carta");
    m_titolo.set_text(m_messaggio.titoloMostrato());
    classe(m_titolo, "tirella-bacheca-titolo-grande");
    m_data.set_text("Pubblicato il: " + m_messaggio.dataCreazione);
    classe(m_data, "tirella-bacheca-data");
    m_testo.set_text(m_messaggio.testo);
    m_testo.set_selectable(true);
    // Word-or-char wrapping lets a long unbroken word break instead of widening the page.
    for (auto* l : {&m_titolo, &m_data, &m_testo}) {
        l->set_xalign(0);
        l->set_line_wrap(true);
        l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    }
    m_carta.pack_start(m_titolo, false, false);
    m_carta.pack_start(m_data, false, false);
    m_carta.pack_start(m_divisore, false, false);
    m_carta.pack_start(m_testo, false, false);
    m_colonna.set_border_width(16);
    m_colonna.pack_start(m_carta, false, false);
    m_colonna.pack_start(m_allegati, false, false);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
    // The page is passed strongly so the attachment loader can check after each await that the
    // page is still mounted.
    spawn(m_allegati.costruisci(shared_from_this(), m_invia, m_messaggio.pathsAllegati), "Errore allegati: ");
}

} // namespace tirella
