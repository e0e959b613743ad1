/*
 * Runs the accounting years page and its dialog for creating a year. The page keeps the loaded
 * years in m_anni and rebuilds the visible cards from them in _aggiornaVista. That method reads
 * m_caricamento to choose between the spinner and the list. Creating and deleting set that flag,
 * await the service and then reload through _caricaDati, which clears it; opening a year reloads
 * once the detail page's push completes. The dialog only records a choice in m_scelta, and the
 * page reads it after the dialog closes and sends the creation request itself. Each coroutine
 * holds a shared pointer to the page and checks mounted() after its awaits before touching
 * widgets.
 */
#include "app/Contabilita/gestione_contabilita_page.h"

#include "app/Contabilita/dettaglio_anno_contabile_page.h"
#include "app/Contabilita/stile_contabilita.h"
#include "app/dati_globali.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"

namespace tirella {

// ---------------------------------------------------------------------------------------------
// "Nuovo Esercizio Contabile".

DialogNuovoEsercizio::DialogNuovoEsercizio(const std::vector<AnnoContabile>& anni) {
    installaCssContabilita();
    m_frame.get_style_context()->add_class("tirella-dialog");
    m_frame.set_border_width(20);
    m_frame.set_spacing(10);
    m_frame.set_size_request(380, -1);
    m_titolo.set_text("Nuovo Esercizio Contabile");
    m_titolo.set_xalign(0);
    m_titolo.get_style_context()->add_class("tirella-dialog-title");
    m_nome.set_placeholder_text("Nome (es. Anno 2024)");
    accessibile(m_nome, "Nome (es. Anno 2024)");
    // Enter in the name field is handled by the activate handler connected further down, which
    // calls _crea, rather than by a default button.
    m_nome.set_activates_default(false);
    m_domanda.set_text("Vuoi riportare i saldi da un registro precedente?");
    m_domanda.set_xalign(0);
    m_domanda.set_line_wrap(true);
    // Row 0 means no carry-forward, and year i of anni sits at row i+1 while m_idAnni keeps its id
    // at index i. For example, with anni {A id 7, B id 9}, row 2 maps to m_idAnni[1] = 9.
    m_riporto.append("Nessun riporto (Parti da zero)");
    for (const auto& a : anni) {
        m_riporto.append(a.nome);
        m_idAnni.push_back(a.id);
    }
    m_riporto.set_active(0);
    accessibile(m_riporto, "Registro precedente");
    // Switching rows swaps the opening-balance fields for the carry-forward note.
    m_riporto.signal_changed().connect([this] { _aggiornaRiporto(); });
    m_saldi.set_text("Inserisci i saldi iniziali:");
    m_saldi.set_xalign(0);
    // Both balance fields start at 0.0 and, like the name field, submit the dialog on Enter.
    for (auto* e : {&m_cassa, &m_banca}) {
        e->set_text("0.0");
        e->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
        e->signal_activate().connect([this] { _crea(); });
    }
    m_cassa.set_placeholder_text("Cassa (€)");
    m_banca.set_placeholder_text("Banca (€)");
    accessibile(m_cassa, "Cassa (€)");
    accessibile(m_banca, "Banca (€)");
    m_campiSaldi.set_spacing(10);
    m_campiSaldi.set_homogeneous(true);
    // Puts an entry under a small grey caption. The box is managed, so m_campiSaldi owns it, while
    // the entry itself stays a member.
    auto campo = [](const char* etichetta, Gtk::Entry& e) {
        auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        b->pack_start(*etichettaConta(etichetta, "tirella-conta-grigio"), false, false);
        b->pack_start(e, false, false);
        return b;
    };
    m_campiSaldi.pack_start(*campo("Cassa (€)", m_cassa));
    m_campiSaldi.pack_start(*campo("Banca (€)", m_banca));
    m_nota.set_text("I saldi di partenza e i debiti degli arcieri verranno calcolati e importati automaticamente "
                    "dall'anno precedente.");
    m_nota.set_xalign(0);
    m_nota.set_line_wrap(true);
    m_nota.set_max_width_chars(40);
    m_nota.get_style_context()->add_class("tirella-conta-nota");
    m_errore.set_xalign(0);
    m_errore.get_style_context()->add_class("tirella-conta-errore");
    m_nome.signal_activate().connect([this] { _crea(); });

    m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
    m_pulsanti.set_spacing(8);
    accessibile(m_annulla, "Annulla");
    accessibile(m_crea, "Crea");
    m_crea.get_style_context()->add_class("tirella-primary-button");
    m_annulla.signal_clicked().connect([this] { close(); });
    m_crea.signal_clicked().connect([this] { _crea(); });
    m_pulsanti.pack_start(m_annulla);
    m_pulsanti.pack_start(m_crea);

    // Packing order is the visual order from top to bottom.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_titolo, &m_nome, &m_domanda, &m_riporto, &m_saldi,
                                                              &m_campiSaldi, &m_nota, &m_errore, &m_pulsanti})
        m_frame.pack_start(*w, false, false);
    m_frame.show_all();
    // show_all has just revealed everything. The note and the error label are then hidden and
    // excluded from later show_all calls, so the note appears only when _aggiornaRiporto asks for
    // it.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_nota, &m_errore}) {
        w->hide();
        w->set_no_show_all(true);
    }
    setInitialFocus(m_nome);
}

void DialogNuovoEsercizio::_aggiornaRiporto() {
    // Row 0, or -1 when nothing is active, counts as no carry-forward.
    bool riporto = m_riporto.get_active_row_number() > 0;
    m_saldi.set_visible(!riporto);
    m_campiSaldi.set_visible(!riporto);
    m_nota.set_visible(riporto);
}

void DialogNuovoEsercizio::_crea() {
    // With an empty name the dialog stays open and nothing is recorded.
    if (m_nome.get_text().empty()) return;
    Scelta s;
    s.nome = m_nome.get_text();
    int r = m_riporto.get_active_row_number();
    // A carry-forward row takes the matching year id and leaves cassa and banca at 0. The range
    // check keeps a row without an id from indexing past m_idAnni.
    if (r > 0 && size_t(r) <= m_idAnni.size()) {
        s.precedente = m_idAnni[size_t(r - 1)];
    } else {
        // Unreadable balances start from zero, as the club has always done here.
        s.cassa = leggiImporto(m_cassa.get_text().raw()).value_or(0);
        s.banca = leggiImporto(m_banca.get_text().raw()).value_or(0);
    }
    // m_scelta is set only here, so closing through Annulla or any other way leaves scelta() empty
    // and the page creates nothing.
    m_scelta = std::move(s);
    close(true);
}

// ---------------------------------------------------------------------------------------------

std::function<std::shared_ptr<Page>(AnnoContabile)> GestioneContabilitaPage::creaDettaglio =
    [](AnnoContabile a) -> std::shared_ptr<Page> { return std::make_shared<DettaglioAnnoContabilePage>(std::move(a)); };

// Every request the page sends goes through the services returned by serviziContabilitaSessione,
// not through the raw ones passed in.
GestioneContabilitaPage::GestioneContabilitaPage(ServiziContabilita servizi)
    : m_servizi(serviziContabilitaSessione(std::move(servizi))) {}

GestioneContabilitaPage::~GestioneContabilitaPage() = default;

void GestioneContabilitaPage::build() {
    installaCssContabilita();
    scaffold().setTitle("Contabilità e Bilanci");

    m_attesa.set_size_request(40, 40);
    m_attesa.set_halign(Gtk::ALIGN_CENTER);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    m_attesa.start();
    accessibile(m_attesa, "Caricamento");

    m_ricerca.set_placeholder_text("Cerca un esercizio contabile...");
    accessibile(m_ricerca, "Cerca un esercizio contabile...");
    m_ricerca.set_margin_start(12);
    m_ricerca.set_margin_end(12);
    m_ricerca.set_margin_top(12);
    m_ricerca.set_margin_bottom(6);
    m_ricerca.signal_changed().connect([this] { _aggiornaVista(); });

    m_vuoto.set_spacing(8);
    m_vuoto.set_valign(Gtk::ALIGN_CENTER);
    m_vuoto.set_vexpand(true);
    m_vuotoIcona.set_pixel_size(64);
    m_vuotoTitolo.get_style_context()->add_class("tirella-conta-vuoto-titolo");
    m_vuotoTesto.get_style_context()->add_class("tirella-conta-grigio");
    m_vuotoTesto.set_justify(Gtk::JUSTIFY_CENTER);
    m_vuotoTesto.set_line_wrap(true);
    m_vuoto.pack_start(m_vuotoIcona, false, false);
    m_vuoto.pack_start(m_vuotoTitolo, false, false);
    m_vuoto.pack_start(m_vuotoTesto, false, false);

    m_lista.set_margin_bottom(88); // room for the floating button
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_vexpand(true);
    m_scorri.add(m_lista);
    m_contenuto.pack_start(m_ricerca, false, false);
    m_contenuto.pack_start(m_vuoto, true, true);
    m_contenuto.pack_start(m_scorri, true, true);
    // The stack shows either the spinner or the content, and _aggiornaVista picks which.
    m_pila.add(m_attesa, "attesa");
    m_pila.add(m_contenuto, "contenuto");
    m_pila.show_all();
    scaffold().setBody(m_pila);

    contenutoPulsante(m_nuovo, "list-add-symbolic", "Nuovo Esercizio");
    m_nuovo.signal_clicked().connect([this] { spawn(_mostraDialogNuovo(), "Errore nuovo esercizio: "); });
    scaffold().setFloatingButton(m_nuovo);

    // Any global refresh notification reloads the years. The connection is kept so that dispose
    // can cut it.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen(
        [this](const int&) { spawn(_caricaDati(), "Errore caricamento anni contabili: "); });
    // m_caricamento starts true, so this first pass only shows the spinner until _caricaDati
    // finishes.
    _aggiornaVista();
    spawn(_caricaDati(), "Errore caricamento anni contabili: ");
}

// Once disconnected, refresh notifications no longer start loads on a page that is going away.
void GestioneContabilitaPage::dispose() { m_ascoltoTrigger.disconnect(); }

// The index follows the filtered list currently shown, not m_anni. An index out of range gives
// nullptr.
Gtk::Button* GestioneContabilitaPage::cartaAnno(size_t i) { return i < m_carte.size() ? &m_carte[i]->corpo : nullptr; }
Gtk::Button* GestioneContabilitaPage::eliminaAnno(size_t i) {
    return i < m_carte.size() ? &m_carte[i]->elimina : nullptr;
}

Task<void> GestioneContabilitaPage::_caricaDati() {
    // Holding the page keeps it alive while suspended; after each await, mounted() tells whether
    // its widgets may still be touched.
    auto self = shared_from_this();
    m_caricamento = true;
    _aggiornaVista();
    try {
        auto risposta = co_await m_servizi.invia("get_anni_contabili");
        if (!mounted()) co_return;
        // The list is replaced only on success. A failed request is logged and the previously
        // loaded years stay in place.
        auto anni = leggiAnni(risposta);
        ordinaAnni(anni);
        m_anni = std::move(anni);
    } catch (const std::exception& e) {
        log("Errore caricamento anni contabili: ", e.what());
    }
    // Reached after both success and failure, so while the page is mounted the spinner always
    // gives way to the list.
    if (!mounted()) co_return;
    m_caricamento = false;
    _aggiornaVista();
}

void GestioneContabilitaPage::_aggiornaVista() {
    // The static_cast gives both branches of the conditional the same widget type.
    m_pila.set_visible_child(m_caricamento ? static_cast<Gtk::Widget&>(m_attesa) : m_contenuto);
    // While loading, the cards are left untouched; they are rebuilt on the first call after
    // loading ends.
    if (m_caricamento) return;
    m_mostrati = filtraAnni(m_anni, m_ricerca.get_text().raw());
    // Each card's row is removed from the box before the vector destroys it, and then all cards
    // are rebuilt for the current search text.
    for (auto& c : m_carte) m_lista.remove(c->riga);
    m_carte.clear();
    for (const auto& a : m_mostrati) {
        auto c = std::make_unique<Carta>();
        c->riga.get_style_context()->add_class("tirella-conta-riga");
        c->corpo.get_style_context()->add_class("tirella-conta-carta");
        accessibile(c->corpo, a.nome);
        c->icona.set_from_icon_name("folder-symbolic", Gtk::ICON_SIZE_DND);
        c->icona.get_style_context()->add_class("tirella-conta-arancio");
        c->nome.set_text(a.nome);
        c->nome.set_xalign(0);
        c->nome.set_ellipsize(Pango::ELLIPSIZE_END);
        c->nome.get_style_context()->add_class("tirella-conta-titolo");
        c->sotto.set_text(a.precedente ? "Connesso all'registro precedente" : "registro di partenza");
        c->sotto.set_xalign(0);
        c->sotto.get_style_context()->add_class("tirella-conta-grigio");
        c->testi.pack_start(c->nome, false, false);
        c->testi.pack_start(c->sotto, false, false);
        c->testi.set_valign(Gtk::ALIGN_CENTER);
        c->contenuto.set_spacing(14);
        c->contenuto.pack_start(c->icona, false, false);
        c->contenuto.pack_start(c->testi, true, true);
        c->corpo.add(c->contenuto);
        c->elimina.set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
        c->elimina.set_tooltip_text("Elimina Anno");
        accessibile(c->elimina, "Elimina Anno " + a.nome);
        c->elimina.get_style_context()->add_class("tirella-conta-elimina");
        c->elimina.set_valign(Gtk::ALIGN_CENTER);
        c->elimina.set_margin_end(8);
        c->riga.pack_start(c->corpo, true, true);
        c->riga.pack_start(c->elimina, false, false);
        // The handlers capture a copy of the year, so a click acts on the year as it was when its
        // card was built.
        c->corpo.signal_clicked().connect([this, a] { spawn(_apriAnno(a), "Errore apertura anno: "); });
        c->elimina.signal_clicked().connect([this, a] { spawn(_mostraDialogElimina(a), "Errore eliminazione anno: "); });
        m_lista.pack_start(c->riga, false, false);
        c->riga.show_all();
        m_carte.push_back(std::move(c));
    }
    bool vuoto = m_mostrati.empty();
    m_vuoto.set_visible(vuoto);
    m_scorri.set_visible(!vuoto);
    // The empty-state text depends on m_anni rather than on the filtered list. With no years at
    // all it invites creating the first one; otherwise it says the search matched nothing.
    if (m_anni.empty()) {
        m_vuotoIcona.set_from_icon_name("wallet-symbolic", Gtk::ICON_SIZE_DIALOG);
        m_vuotoTitolo.set_text("Nessun esercizio contabile");
        m_vuotoTesto.set_text("Premi il tasto in basso per creare il primo.");
    } else {
        m_vuotoIcona.set_from_icon_name("edit-find-symbolic", Gtk::ICON_SIZE_DIALOG);
        m_vuotoTitolo.set_text("Nessun risultato trovato");
        m_vuotoTesto.set_text("Nessuna contabilità corrisponde alla tua ricerca.");
    }
    m_vuotoIcona.set_pixel_size(64);
}

Task<void> GestioneContabilitaPage::_mostraDialogNuovo() {
    auto self = shared_from_this();
    // The dialog offers the years as last loaded. m_dialogNuovo exposes it while it is open and is
    // cleared once it closes.
    auto dialog = std::make_shared<DialogNuovoEsercizio>(m_anni);
    m_dialogNuovo = dialog;
    co_await Overlay::instance().showDialog(dialog);
    // If the page went away while the dialog was open, nothing is sent.
    if (!mounted()) co_return;
    m_dialogNuovo.reset();
    if (!dialog->scelta()) co_return;
    // s refers into the dialog, which the local shared pointer keeps alive for the rest of the
    // coroutine.
    const auto& s = *dialog->scelta();
    m_caricamento = true;
    _aggiornaVista();
    try {
        co_await m_servizi.invia(richiestaCreaAnno(s.nome, s.precedente, s.cassa, s.banca));
        if (!mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore creazione anno contabile: ", e.what());
        if (!mounted()) co_return;
        Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
    }
    // The list is reloaded whether creation succeeded or failed, and _caricaDati also clears the
    // loading flag set above.
    co_await _caricaDati();
}

Task<void> GestioneContabilitaPage::_mostraDialogElimina(AnnoContabile anno) {
    auto self = shared_from_this();
    bool conferma = co_await chiediConferma(
        "ATTENZIONE!",
        "Sei sicuro di voler eliminare l'intero esercizio '" + anno.nome +
            "'?\n\nVerranno cancellati TUTTI i movimenti, gli scontrini e le quote assegnate. L'operazione è "
            "IRREVERSIBILE.",
        "Elimina Definitivamente", true);
    // Nothing is deleted unless the user confirmed and the page is still mounted.
    if (!mounted() || !conferma) co_return;
    m_caricamento = true;
    _aggiornaVista();
    try {
        co_await m_servizi.invia(richiestaEliminaAnno(anno.id));
        if (!mounted()) co_return;
        Overlay::instance().showMessage("Esercizio Contabile eliminato.", MessageKind::Error);
    } catch (const std::exception& e) {
        log("Errore eliminazione anno contabile: ", e.what());
        if (!mounted()) co_return;
        Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
    }
    // The reload runs after both success and failure, and it ends the loading state.
    co_await _caricaDati();
}

Task<void> GestioneContabilitaPage::_apriAnno(AnnoContabile anno) {
    auto self = shared_from_this();
    // After the push completes, the list is reloaded whatever the detail page returned, so changes
    // made there appear here.
    co_await navigator().pushAny(creaDettaglio(std::move(anno)));
    if (!mounted()) co_return;
    co_await _caricaDati();
}

} // namespace tirella
