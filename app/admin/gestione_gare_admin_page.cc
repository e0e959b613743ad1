/*
 * Builds the competitions page: three card buttons that open an add dialog, a delete sheet listing
 * the club calendar, and the registrations page. DialogAggiungiGara collects a federation code and
 * a number of turns and closes with them as a pair, which _mostraDialogAggiungi sends as a
 * request. _mostraFoglioElimina loads the base record, takes the calendar out of it and shows
 * FoglioEliminaGara. The sheet's bins call _confermaElimina, which asks for confirmation, sends
 * the delete request and closes the sheet. m_dialog and m_foglio hold the open dialog or sheet, so
 * a press while one is open does nothing.
 */
#include "app/admin/gestione_gare_admin_page.h"

#include "app/admin/iscritti_gare_admin_page.h"
#include "app/gare_regole.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

const char* const kCss = R"(
.tirella-gestgare-colonna { padding: 12px; }
.tirella-gestgare-carta { padding: 14px 16px; background-image: none; background-color: @t_card; border: none;
                          box-shadow: none; text-shadow: none; border-radius: 12px; margin: 6px; }
.tirella-gestgare-titolo { font-weight: bold; font-size: 16px; }
.tirella-gestgare-sotto { color: alpha(@t_on_surface, 0.7); }
.tirella-gestgare-dialogo { padding: 18px; min-width: 300px; }
.tirella-gestgare-dialogo-titolo { font-weight: bold; font-size: 18px; }
.tirella-gestgare-numero { font-weight: bold; font-size: 16px; min-width: 32px; }
.tirella-gestgare-riga { padding: 8px 4px; }
.tirella-gestgare-cestino { background: none; border: none; box-shadow: none; }
.tirella-gestgare-cestino image { color: #d32f2f; }
.tirella-gestgare-rosso { background-image: none; background-color: #d32f2f; border: none; }
.tirella-gestgare-rosso label { color: white; }
)";

// Left-aligned, wrapping label with one style class; created managed, so the container it is
// packed into owns it.
Gtk::Label* etichetta(const std::string& t, const char* c) {
    auto* l = Gtk::make_managed<Gtk::Label>(t);
    l->set_xalign(0);
    l->set_line_wrap(true);
    classe(*l, c);
    return l;
}

void messaggio(const std::string& testo, MessageKind tipo) {
    if (Overlay::exists()) Overlay::instance().showMessage(testo, tipo);
}

} // namespace

DialogAggiungiGara::DialogAggiungiGara() {
    addScreenCss(kCss);
    m_cornice.set_spacing(10);
    classe(m_cornice, "tirella-gestgare-dialogo");
    m_cornice.pack_start(*etichetta("Aggiungi Gara", "tirella-gestgare-dialogo-titolo"), false, false);
    m_codice.set_placeholder_text("Codice FITARCO della gara");
    accessibile(m_codice, "Codice FITARCO della gara");
    // Enter in the code field acts as a click on Aggiungi, so the same blank check applies.
    m_codice.signal_activate().connect([this] { m_aggiungi.clicked(); });
    m_cornice.pack_start(m_codice, false, false);
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    riga->pack_start(*etichetta("Numero Turni:", "tirella-gestgare-titolo"), true, true);
    m_meno.set_image_from_icon_name("list-remove-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_piu.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    accessibile(m_meno, "Meno turni");
    accessibile(m_piu, "Più turni");
    m_numero.set_justify(Gtk::JUSTIFY_CENTER);
    classe(m_numero, "tirella-gestgare-numero");
    riga->pack_start(m_meno, false, false);
    riga->pack_start(m_numero, false, false);
    riga->pack_start(m_piu, false, false);
    m_meno.signal_clicked().connect([this] {
        // The count never drops below 1; _aggiorna also greys out the minus button at 1.
        if (m_turni > 1) --m_turni;
        _aggiorna();
    });
    m_piu.signal_clicked().connect([this] {
        ++m_turni;
        _aggiorna();
    });
    m_cornice.pack_start(*riga, false, false);
    auto* pulsanti = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    pulsanti->set_halign(Gtk::ALIGN_END);
    accessibile(m_annulla, "Annulla");
    accessibile(m_aggiungi, "Aggiungi");
    classe(m_aggiungi, "tirella-primary-button");
    pulsanti->pack_start(m_annulla, false, false);
    pulsanti->pack_start(m_aggiungi, false, false);
    // Annulla closes with no value, which the page's cast treats as "do nothing".
    m_annulla.signal_clicked().connect([this] { close(); });
    m_aggiungi.signal_clicked().connect([this] {
        // Spaces around the code are trimmed; a blank code leaves the dialog open.
        std::string codice(senzaSpaziEsterni(m_codice.get_text().raw()));
        if (codice.empty()) return;
        // The result is a std::pair<std::string, int>; _mostraDialogAggiungi casts to exactly that
        // type, so the two must change together.
        close(std::any(std::make_pair(codice, m_turni)));
    });
    m_cornice.pack_start(*pulsanti, false, false);
    m_cornice.show_all();
    _aggiorna();
    setInitialFocus(m_codice);
}

// Keeps the label, its accessible name and the minus button's state in step with m_turni; it runs
// after each change and once at construction.
void DialogAggiungiGara::_aggiorna() {
    m_numero.set_text(std::to_string(m_turni));
    accessibile(m_numero, "Numero Turni: " + std::to_string(m_turni));
    m_meno.set_sensitive(m_turni > 1);
}

FoglioEliminaGara::FoglioEliminaGara(const Json& calendario) {
    addScreenCss(kCss);
    m_cornice.set_spacing(8);
    classe(m_cornice, "tirella-gestgare-dialogo");
    m_cornice.pack_start(*etichetta("Elimina Gara", "tirella-gestgare-dialogo-titolo"), false, false);
    // A calendar that is not an array gives an empty list; entries that are not objects are
    // skipped.
    if (calendario.is_array())
        for (const auto& g : calendario) {
            if (!g.is_object()) continue;
            std::string luogo = campoGara(g, "luogo"), codice = campoGara(g, "codice");
            // A competition without a place is listed as "Sconosciuto", also in the bin's
            // accessible name.
            if (luogo.empty()) luogo = "Sconosciuto";
            auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
            classe(*riga, "tirella-gestgare-riga");
            auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
            testi->pack_start(*etichetta(luogo, "tirella-gestgare-titolo"), false, false);
            testi->pack_start(*etichetta(campoGara(g, "data") + " • " + campoGara(g, "tipo") + "\nCod: " + codice,
                                         "tirella-gestgare-sotto"),
                              false, false);
            riga->pack_start(*testi, true, true);
            auto* cestino = Gtk::make_managed<Gtk::Button>();
            cestino->set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
            cestino->set_valign(Gtk::ALIGN_CENTER);
            classe(*cestino, "tirella-gestgare-cestino");
            accessibile(*cestino, "Elimina " + luogo + " " + codice);
            // The code is copied into the handler, and onElimina is read at click time, so the
            // page can set it after construction.
            cestino->signal_clicked().connect([this, codice] {
                if (onElimina) onElimina(codice);
            });
            riga->pack_end(*cestino, false, false);
            // m_cestini keeps plain pointers to the managed bins, returned by cestini().
            m_cestini.push_back(cestino);
            m_lista.pack_start(*riga, false, false);
            m_lista.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
        }
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_vexpand(true);
    m_scorri.add(m_lista);
    m_cornice.pack_start(m_scorri, true, true);
    m_cornice.show_all();
    setTitle("Elimina Gara");
}

GestioneGareAdminPage::GestioneGareAdminPage() = default;

void GestioneGareAdminPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Gestione Gare");
    classe(m_colonna, "tirella-gestgare-colonna");
    // One entry per card: the button it fills, its two texts and its icon; the loop below gives
    // each the same layout.
    struct Carta {
        Gtk::Button* b;
        const char* titolo;
        const char* sotto;
        const char* icona;
    } carte[] = {
        {&m_aggiungi, "Aggiungi Gara", "Inserisci il codice FITARCO per aggiungere una gara a calendario",
         "list-add-symbolic"},
        {&m_elimina, "Elimina Gara", "Rimuovi una gara dal calendario della società", "user-trash-symbolic"},
        {&m_conferma, "Conferma Iscrizioni", "Gestisci le richieste di iscrizione degli atleti ai turni di gara",
         "object-select-symbolic"},
    };
    for (auto& c : carte) {
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
        riga->pack_start(*Gtk::make_managed<Gtk::Image>(c.icona, Gtk::ICON_SIZE_LARGE_TOOLBAR), false, false);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        testi->pack_start(*etichetta(c.titolo, "tirella-gestgare-titolo"), false, false);
        testi->pack_start(*etichetta(c.sotto, "tirella-gestgare-sotto"), false, false);
        riga->pack_start(*testi, true, true);
        c.b->add(*riga);
        classe(*c.b, "tirella-gestgare-carta");
        accessibile(*c.b, c.titolo);
        m_colonna.pack_start(*c.b, false, false);
    }
    m_aggiungi.signal_clicked().connect([this] { spawn(_mostraDialogAggiungi(), "Errore aggiunta gara: "); });
    m_elimina.signal_clicked().connect([this] { spawn(_mostraFoglioElimina(), "Errore eliminazione gara: "); });
    // Pushes a new registrations page at each press; no request is sent from here.
    m_conferma.signal_clicked().connect([this] { navigator().show(std::make_shared<IscrittiGareAdminPage>()); });
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
}

Task<void> GestioneGareAdminPage::_mostraDialogAggiungi() {
    auto self = shared_from_this();
    // With a dialog already open the press is ignored.
    if (m_dialog) co_return;
    m_dialog = std::make_shared<DialogAggiungiGara>();
    std::any r = co_await Overlay::instance().showDialog(m_dialog, true);
    // Cleared before the mounted check, so a later press can open a new dialog.
    m_dialog.reset();
    if (!mounted()) co_return;
    auto* scelta = std::any_cast<std::pair<std::string, int>>(&r);
    // Annulla or a dismissal yields no pair, and nothing is sent.
    if (!scelta) co_return;
    std::string risposta;
    {
        ProgressScope progresso;
        try {
            auto invia = _invia();
            // Without a link the failure is logged and ends in the same error message as a network
            // error.
            if (!invia) throw std::runtime_error("connessione assente");
            risposta = co_await invia(richiestaAggiungiGara(scelta->first, scelta->second));
        } catch (const std::exception& e) {
            log("Errore aggiunta gara: ", e.what());
        }
    }
    // The progress scope has ended at the block's close, before any message is shown.
    if (!mounted()) co_return;
    // Only the exact reply "ok" counts as added; any other text, or the empty string left after an
    // exception, gives the error message.
    if (risposta == "ok")
        messaggio("Gara aggiunta con successo!", MessageKind::Success);
    else
        messaggio("Gara non trovata o errore!", MessageKind::Error);
}

Task<void> GestioneGareAdminPage::_mostraFoglioElimina() {
    auto self = shared_from_this();
    // One sheet at a time: a press while it is open does nothing.
    if (m_foglio) co_return;
    std::string risposta;
    bool errore = false;
    {
        ProgressScope progresso;
        try {
            auto invia = _invia();
            if (!invia) throw std::runtime_error("connessione assente");
            risposta = co_await invia("get_base");
        } catch (const std::exception& e) {
            log("Errore caricamento calendario: ", e.what());
            errore = true;
        }
    }
    if (!mounted()) co_return;
    // A connection error shows a message, while a reply of "no" or an empty one silently opens
    // nothing.
    if (errore) {
        messaggio("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (risposta.empty() || risposta == "no") co_return;
    Json calendario = Json::array();
    if (auto base = leggiJsonSeValido(risposta); base && base->is_object()) {
        auto vet = base->find("vet");
        // The calendar is the first element of the "vet" array when that element is itself an
        // array; any other shape leaves an empty list and the sheet opens empty.
        if (vet != base->end() && vet->is_array() && !vet->empty() && (*vet)[0].is_array()) calendario = (*vet)[0];
    }
    m_foglio = std::make_shared<FoglioEliminaGara>(calendario);
    // Each bin press spawns its own confirmation coroutine for that code.
    m_foglio->onElimina = [this](std::string codice) {
        spawn(_confermaElimina(std::move(codice)), "Errore eliminazione gara: ");
    };
    // Waits until the sheet closes, then drops it so the next press can open a fresh one.
    co_await Overlay::instance().showBottomSheet(m_foglio, 0.7, 0.9);
    m_foglio.reset();
}

Task<void> GestioneGareAdminPage::_confermaElimina(std::string codice) {
    auto self = shared_from_this();
    auto d = std::make_shared<SimpleDialog>("Conferma", "Vuoi davvero eliminare la gara " + codice + "?",
                                            std::vector<std::string>{"No", "Elimina"});
    // Button 1 is "Elimina"; only that choice, returned as int 1, goes on.
    classe(d->button(1), "tirella-gestgare-rosso");
    std::any r = co_await Overlay::instance().showDialog(d, true);
    auto* scelta = std::any_cast<int>(&r);
    // Any other answer, a result that is not an int, or an unmounted page stops here.
    if (!mounted() || !scelta || *scelta != 1) co_return;
    bool errore = false;
    {
        ProgressScope progresso;
        try {
            auto invia = _invia();
            if (!invia) throw std::runtime_error("connessione assente");
            // The code passes through senzaSeparatore before being joined with "||"; the reply
            // text is not read, so only a thrown exception counts as an error.
            co_await invia("elimina_gara||" + senzaSeparatore(codice));
        } catch (const std::exception& e) {
            log("Errore eliminazione gara: ", e.what());
            errore = true;
        }
    }
    if (!mounted()) co_return;
    // Closes the sheet after the request on either outcome; opening it again loads a fresh
    // calendar.
    if (m_foglio) m_foglio->close();
    if (errore)
        messaggio("Errore di connessione.", MessageKind::Error);
    else
        messaggio("Gara eliminata", MessageKind::Success);
}

} // namespace tirella
