/*
 * Builds the page for one accounting year and the sheet that edits its movement filters. build()
 * creates the three tabs, the pooled movement list, the shared row menu and the floating button,
 * then starts _caricaDati. _caricaDati runs the movement, fee and archer loads one after another,
 * and _aggiornaTutto then repaints the balances, the list and both tabs. aggiornaMovimenti
 * refilters m_movimenti into m_mostrati, and the VirtualList rebinds pooled rows made by _creaRiga
 * through _mostraRiga. The filter sheet writes straight into the page's FiltriMovimenti and calls
 * back aggiornaMovimenti. Opening, editing, deleting and changing initial balances all end in a
 * fresh _caricaDati when something changed.
 */
#include "app/Contabilita/dettaglio_anno_contabile_page.h"

#include "app/Contabilita/dialogo_importi.h"
#include "app/Contabilita/editor_movimento_page.h"
#include "app/Contabilita/visualizza_movimento_page.h"
#include "app/Contabilita/quote_tab.h"
#include "app/Contabilita/resoconto_tab.h"
#include "app/Contabilita/stile_contabilita.h"
#include "app/dati_globali.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/navigator.h"
#include "engine/ui/relayout.h"

namespace tirella {

namespace {

// Height handed to the VirtualList for its single row kind, so every pooled row is laid out at
// this size.
constexpr int kAltezzaRiga = 84;

// Giorno and Glib::Date conversions for the date picker; Glib::Date::Month counts from 1
// (JANUARY), so the month number passes through unchanged.
Glib::Date dataGlib(const Giorno& g) { return Glib::Date(Glib::Date::Day(g.giorno), Glib::Date::Month(g.mese), g.anno); }
Giorno giornoDa(const Glib::Date& d) { return {d.get_year(), int(d.get_month()), int(d.get_day())}; }

// One movement row of the pooled list.
struct RigaMovimento : Gtk::Box {
    RigaMovimento() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {}
    Gtk::Button corpo;
    Gtk::Box contenuto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::EventBox badge;
    Gtk::Image freccia;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label categoria, dettaglio, importo;
    Gtk::Button menu;
    int64_t id = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// "Filtri e Ordinamento".

SheetFiltriMovimenti::SheetFiltriMovimenti(FiltriMovimenti& filtri, std::function<void()> cambiati)
    : m_filtri(filtri), m_cambiati(std::move(cambiati)) {
    installaCssContabilita();
    m_frame.get_style_context()->add_class("tirella-sheet");
    m_frame.set_border_width(20);
    m_frame.set_spacing(10);
    m_frame.pack_start(*etichettaConta("Filtri e Ordinamento", "tirella-dialog-title"), false, false);
    // Each filter row puts its expanding label on the left and the control on the right.
    auto riga = [this](const char* etichetta, Gtk::Widget& w) {
        auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
        b->pack_start(*etichettaConta(etichetta), true, true);
        b->pack_start(w, false, false);
        m_frame.pack_start(*b, false, false);
    };
    // Each combo id equals its label, so m_filtri.tipo and m_filtri.metodo hold these texts and
    // set_active_id in _aggiorna selects them again.
    for (const char* t : {"Tutti", "Entrata", "Uscita"}) m_tipo.append(t, t);
    for (const char* t : {"Tutti", "Contanti", "Telematico"}) m_metodo.append(t, t);
    accessibile(m_tipo, "Tipo");
    accessibile(m_metodo, "Metodo");
    accessibile(m_recenti, "Più recenti in alto");
    accessibile(m_resetta, "Resetta Filtri");
    riga("Tipo", m_tipo);
    riga("Metodo", m_metodo);
    riga("Più recenti in alto", m_recenti);
    auto* date = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    date->set_homogeneous(true);
    date->pack_start(m_da);
    date->pack_start(m_a);
    m_frame.pack_start(*date, false, false);
    m_resetta.set_label("Resetta Filtri");
    m_resetta.get_style_context()->add_class("tirella-conta-pulsante-rosso");
    m_frame.pack_start(m_resetta, false, false);

    // Every handler returns early while m_aggiornando is set, because _aggiorna's set_active_id
    // and set_active fire these same signals; without the guard they would write the filters back
    // and re-enter _aggiorna.
    m_tipo.signal_changed().connect([this] {
        if (m_aggiornando) return;
        m_filtri.tipo = m_tipo.get_active_id();
        _aggiorna();
    });
    m_metodo.signal_changed().connect([this] {
        if (m_aggiornando) return;
        m_filtri.metodo = m_metodo.get_active_id();
        _aggiorna();
    });
    m_recenti.property_active().signal_changed().connect([this] {
        if (m_aggiornando) return;
        m_filtri.recentiPrima = m_recenti.get_active();
        _aggiorna();
    });
    m_da.signal_clicked().connect([this] { spawn(_scegliData(true), "Errore scelta data: "); });
    m_a.signal_clicked().connect([this] { spawn(_scegliData(false), "Errore scelta data: "); });
    // Reset clears every filter but the search text, which belongs to the page's search entry and
    // not to this sheet.
    m_resetta.signal_clicked().connect([this] {
        std::string ricerca = m_filtri.ricerca;
        m_filtri = FiltriMovimenti{};
        m_filtri.ricerca = ricerca;
        _aggiorna();
    });
    m_frame.show_all();
    // Set before the first _aggiorna so the initial fill sees eraAggiornando true and skips
    // m_cambiati; _aggiorna clears the flag on the way out.
    m_aggiornando = true;
    _aggiorna();
}

// Copies m_filtri into the widgets under the guard and calls m_cambiati only from the outermost
// call, so one user change refreshes the list once. Resetta shows only while some filter is
// active.
void SheetFiltriMovimenti::_aggiorna() {
    bool eraAggiornando = m_aggiornando;
    m_aggiornando = true;
    m_tipo.set_active_id(m_filtri.tipo);
    m_metodo.set_active_id(m_filtri.metodo);
    m_recenti.set_active(m_filtri.recentiPrima);
    m_da.set_label(m_filtri.da ? giornoBreve(*m_filtri.da) : "Da data");
    m_a.set_label(m_filtri.a ? giornoBreve(*m_filtri.a) : "A data");
    accessibile(m_da, "Da data " + (m_filtri.da ? giornoBreve(*m_filtri.da) : std::string()));
    accessibile(m_a, "A data " + (m_filtri.a ? giornoBreve(*m_filtri.a) : std::string()));
    m_resetta.set_visible(m_filtri.attivi());
    m_aggiornando = false;
    if (!eraAggiornando && m_cambiati) m_cambiati();
}

// The picker opens on today and is limited to 2000–2100. A cancelled pick, or a sheet closed while
// the picker was up, leaves the filters untouched, since this coroutine resumes after the await.
Task<void> SheetFiltriMovimenti::_scegliData(bool inizio) {
    auto scelta = co_await pickDate(dataGlib(oggi()), Glib::Date(1, Glib::Date::JANUARY, 2000),
                                    Glib::Date(1, Glib::Date::JANUARY, 2100));
    if (!scelta || !isOpen()) co_return;
    (inizio ? m_filtri.da : m_filtri.a) = giornoDa(*scelta);
    _aggiorna();
}

// ---------------------------------------------------------------------------------------------

std::function<std::shared_ptr<Page>(int64_t)> DettaglioAnnoContabilePage::creaEditor =
    [](int64_t idAnno) -> std::shared_ptr<Page> { return std::make_shared<EditorMovimentoPage>(idAnno); };
// Default viewer factory; tests swap this and creaEditor to observe navigation.
std::function<std::shared_ptr<Page>(Movimento, std::optional<std::string>)> DettaglioAnnoContabilePage::creaVisualizza =
    [](Movimento m, std::optional<std::string> etichetta) -> std::shared_ptr<Page> {
    return std::make_shared<VisualizzaMovimentoPage>(std::move(m), std::move(etichetta));
};

DettaglioAnnoContabilePage::DettaglioAnnoContabilePage(AnnoContabile anno, ServiziContabilita servizi)
    : m_anno(std::move(anno)), m_servizi(serviziContabilitaSessione(std::move(servizi))) {}

DettaglioAnnoContabilePage::~DettaglioAnnoContabilePage() = default;

// Builds every widget once. Tab state and the first load are started at the end, after the
// floating button exists.
void DettaglioAnnoContabilePage::build() {
    installaCssContabilita();
    scaffold().setTitle(m_anno.nome);
    if (!m_anno.precedente) {
        // A carried-forward year takes its opening balances from the server.
        m_modificaSaldi.set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
        m_modificaSaldi.set_tooltip_text("Modifica Saldi Iniziali");
        m_modificaSaldi.set_relief(Gtk::RELIEF_NONE);
        accessibile(m_modificaSaldi, "Modifica Saldi Iniziali");
        m_modificaSaldi.signal_clicked().connect([this] { spawn(_mostraDialogSaldi(), "Errore saldi iniziali: "); });
        // Adding the button gives it a parent, which is what makes modificaSaldi() return it; for
        // a year with a previous one it stays unparented and that accessor returns null.
        scaffold().addAction(m_modificaSaldi);
    }

    // Balances.
    auto riquadro = [this](const char* titolo, Gtk::Label& valore) {
        auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        b->get_style_context()->add_class("tirella-conta-saldo");
        b->pack_start(*etichettaConta(titolo, "tirella-conta-grigio"), false, false);
        valore.set_xalign(0);
        valore.get_style_context()->add_class("tirella-conta-grande");
        b->pack_start(valore, false, false);
        m_saldiBox.pack_start(*b, true, true);
    };
    m_saldiBox.set_homogeneous(true);
    m_saldiBox.set_margin_start(6);
    m_saldiBox.set_margin_end(6);
    riquadro("Cassa (Contanti)", m_cassa);
    riquadro("Banca (Telematico)", m_banca);

    m_conteggio.set_xalign(0);
    m_conteggio.get_style_context()->add_class("tirella-conta-grassetto");
    contenutoPulsante(m_filtra, "view-list-symbolic", "Filtra / Ordina");
    m_filtra.signal_clicked().connect([this] { spawn(_mostraFiltri(), "Errore filtri: "); });
    m_rigaConteggio.set_spacing(8);
    m_rigaConteggio.set_margin_start(14);
    m_rigaConteggio.set_margin_end(14);
    m_rigaConteggio.pack_start(m_conteggio, true, true);
    m_rigaConteggio.pack_start(m_filtra, false, false);

    m_ricerca.set_placeholder_text("Cerca categoria o descrizione...");
    accessibile(m_ricerca, "Cerca categoria o descrizione...");
    m_ricerca.set_margin_start(12);
    m_ricerca.set_margin_end(12);
    // The search re-filters on every keystroke; m_filtri.ricerca is the only filter set from the
    // page rather than the sheet.
    m_ricerca.signal_changed().connect([this] {
        m_filtri.ricerca = m_ricerca.get_text();
        aggiornaMovimenti();
    });

    m_rigaErrore.set_spacing(10);
    m_rigaErrore.set_margin_start(14);
    m_rigaErrore.pack_start(*etichettaConta("Errore caricamento movimenti.", "tirella-conta-errore"), false, false);
    accessibile(m_riprova, "Riprova");
    m_riprova.signal_clicked().connect([this] { spawn(_caricaDati(), "Errore caricamento movimenti: "); });
    m_rigaErrore.pack_start(m_riprova, false, false);

    // One row kind only: the factory makes RigaMovimento and the binder casts back to it, and
    // setLines marks every line as kind 0.
    m_lista.addKind(
        {[this] { return _creaRiga(); }, [this](Gtk::Widget& w, size_t i) { _mostraRiga(w, i); }, kAltezzaRiga});
    m_lista.setBottomSpace(96); // the last row clears the floating button
    m_nessuno.set_text("Nessun movimento trovato con questi filtri.");
    m_nessuno.get_style_context()->add_class("tirella-conta-grigio");
    m_attesaMovimenti.set_size_request(40, 40);
    m_attesaMovimenti.start();
    m_pilaMovimenti.add(m_lista, "lista");
    m_pilaMovimenti.add(m_nessuno, "nessuno");
    m_pilaMovimenti.add(m_attesaMovimenti, "attesa");

    m_movimentiBox.set_spacing(6);
    m_movimentiBox.set_margin_top(6);
    m_movimentiBox.pack_start(m_saldiBox, false, false);
    keepResizeWithin(m_rigaConteggio); // the count changes on each keystroke, its row's height never
    m_movimentiBox.pack_start(m_rigaConteggio, false, false);
    m_movimentiBox.pack_start(m_ricerca, false, false);
    m_movimentiBox.pack_start(m_rigaErrore, false, false);
    m_movimentiBox.pack_start(m_pilaMovimenti, true, true);

    // The one row menu.
    m_voceElimina.set_label("Elimina");
    m_voceElimina.set_relief(Gtk::RELIEF_NONE);
    m_voceElimina.get_style_context()->add_class("tirella-conta-rosso");
    accessibile(m_voceElimina, "Elimina");
    // Deletes the movement whose row button last opened the menu. The menu is closed first so it
    // does not stay over the confirmation dialog.
    m_voceElimina.signal_clicked().connect([this] {
        m_menu.popdown();
        spawn(_mostraDialogElimina(m_idMenu), "Errore eliminazione movimento: ");
    });
    m_voceElimina.show();
    m_menu.add(m_voceElimina);

    m_schedaQuote = std::make_unique<QuoteTab>(*this);
    m_schedaResoconto = std::make_unique<ResocontoTab>(*this);
    m_schede.append_page(m_movimentiBox, "Movimenti");
    m_schede.append_page(m_schedaQuote->widget(), "Quote");
    m_schede.append_page(m_schedaResoconto->widget(), "Resoconto");
    // The floating "Registra" button is visible only while tab 0, "Movimenti", is current.
    m_schede.signal_switch_page().connect(
        [this](Gtk::Widget*, guint n) { m_registra.set_visible(n == 0); });
    m_schede.show_all();
    // Shown only after a failed load; the frame's later show_all must leave it alone.
    m_rigaErrore.set_no_show_all(true);
    m_rigaErrore.hide();
    // The notebook made the first page visible at append time current: "Movimenti" comes first.
    m_schede.set_current_page(0);
    scaffold().setBody(m_schede);

    contenutoPulsante(m_registra, "list-add-symbolic", "Registra");
    m_registra.signal_clicked().connect([this] { spawn(_apriEditor(), "Errore nuovo movimento: "); });
    scaffold().setFloatingButton(m_registra);
    // Only the "Movimenti" tab records movements; a later show_all of the frame must not bring it back.
    m_registra.set_no_show_all(true);
    m_schede.set_current_page(0);
    // no_show_all keeps show_all from touching the button, so it has to be shown explicitly once
    // here; the tab handler toggles it afterwards.
    m_registra.set_visible(true);

    // Every change-counter event reloads the year; the connection is dropped in dispose so no load
    // starts once the page is gone.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen(
        [this](const int&) { spawn(_caricaDati(), "Errore caricamento anno contabile: "); });
    // Paints once before any reply: with m_caricamentoMovimenti true and nothing loaded yet, the
    // list shows the spinner.
    _aggiornaTutto();
    spawn(_caricaDati(), "Errore caricamento anno contabile: ");
}

// Stops the reload listener and closes the shared row menu when the page goes away.
void DettaglioAnnoContabilePage::dispose() {
    m_ascoltoTrigger.disconnect();
    m_menu.popdown();
}

// ---------------------------------------------------------------------------------------------
// Loading.

Task<void> DettaglioAnnoContabilePage::_caricaDati() {
    // self keeps the page alive across every await below.
    auto self = shared_from_this();
    // Overlapping calls coalesce: a call during a load only sets m_ricaricaDopo, and the running
    // loop makes one more full pass. For example, three triggers during one load give exactly one
    // extra pass.
    if (m_caricando) {
        m_ricaricaDopo = true;
        co_return;
    }
    m_caricando = true;
    do {
        m_ricaricaDopo = false;
        // Both flags go up before painting so the list and the fee tab show their loading states
        // for this pass.
        m_caricamentoMovimenti = m_caricamentoQuote = true;
        _aggiornaTutto();
        // The three requests queue on the one link; each keeps its own failure.
        co_await _caricaMovimenti();
        // Each await may outlast the page; after unmount nothing more is touched.
        if (!mounted()) co_return;
        co_await _caricaQuote();
        if (!mounted()) co_return;
        co_await _caricaArcieri();
        if (!mounted()) co_return;
    } while (m_ricaricaDopo);
    // The final repaint comes after all three loads, so balances, list and tabs refresh once per
    // finished pass.
    m_caricando = false;
    _aggiornaTutto();
}

// Fetches the year's movements and, on a reply, rebuilds the search texts and balances together
// with them. On failure the old data stays and only the error flag is set.
Task<void> DettaglioAnnoContabilePage::_caricaMovimenti() {
    auto self = shared_from_this();
    m_caricamentoMovimenti = true;
    try {
        auto risposta = co_await m_servizi.invia(richiestaMovimenti(m_anno.id));
        if (!mounted()) co_return;
        // Replaced only with a reply: a failed load keeps what was shown.
        m_movimenti = leggiMovimenti(risposta);
        // Must be rebuilt whenever m_movimenti is replaced: filtraMovimenti reads these texts
        // alongside the movements.
        m_testiRicerca = testiRicerca(m_movimenti);
        m_saldi = calcolaSaldi(m_anno, m_movimenti);
        m_erroreMovimenti = false;
        m_movimentiCaricati = true;
    } catch (const std::exception& e) {
        log("Errore caricamento movimenti: ", e.what());
        if (!mounted()) co_return;
        m_erroreMovimenti = true;
    }
    // Cleared on both success and failure, so the error row can appear and the spinner can give
    // way.
    m_caricamentoMovimenti = false;
}

// Refreshes the fee tab before the request, to show it loading, and again after, with the fees or
// the error.
Task<void> DettaglioAnnoContabilePage::_caricaQuote() {
    auto self = shared_from_this();
    m_caricamentoQuote = true;
    if (m_schedaQuote) m_schedaQuote->aggiorna();
    try {
        auto risposta = co_await m_servizi.invia(richiestaQuote(m_anno.id));
        if (!mounted()) co_return;
        m_quote = leggiQuote(risposta);
        m_erroreQuote = false;
    } catch (const std::exception& e) {
        log("Errore caricamento quote: ", e.what());
        if (!mounted()) co_return;
        m_erroreQuote = true;
    }
    m_caricamentoQuote = false;
    if (m_schedaQuote) m_schedaQuote->aggiorna();
}

// The archer list is best effort: a failure is only logged and sets no error flag, and an
// undecodable reply keeps the previous list.
Task<void> DettaglioAnnoContabilePage::_caricaArcieri() {
    auto self = shared_from_this();
    try {
        auto risposta = co_await m_servizi.invia("get_tessere");
        if (!mounted()) co_return;
        if (auto voci = decodificaTessere(risposta)) {
            ordinaTessere(*voci);
            m_arcieri = std::move(*voci);
        }
    } catch (const std::exception& e) {
        log("Errore caricamento tessere: ", e.what());
    }
}

// Repaints everything that depends on loaded state; the sign of each balance picks its colour.
void DettaglioAnnoContabilePage::_aggiornaTutto() {
    coloreSegno(m_cassa, m_saldi.cassa >= 0);
    coloreSegno(m_banca, m_saldi.banca >= 0);
    m_cassa.set_text(testoEuroSpaziato(m_saldi.cassa));
    m_banca.set_text(testoEuroSpaziato(m_saldi.banca));
    // The error row shows only when the last load failed and none is running, so it hides while
    // Riprova retries.
    m_rigaErrore.set_visible(m_erroreMovimenti && !m_caricamentoMovimenti);
    aggiornaMovimenti();
    if (m_schedaQuote) m_schedaQuote->aggiorna();
    if (m_schedaResoconto) m_schedaResoconto->aggiorna();
}

// ---------------------------------------------------------------------------------------------
// The movements list.

void DettaglioAnnoContabilePage::aggiornaMovimenti() {
    // The shared menu is closed because its anchor row may be rebound to another movement below.
    m_menu.popdown();
    // m_mostrati holds pointers into m_movimenti and is rebuilt here from the current filters and
    // search texts.
    m_mostrati = filtraMovimenti(m_movimenti, m_filtri, &m_testiRicerca);
    setTextIfChanged(m_conteggio, std::to_string(m_mostrati.size()) + " Movimenti");
    // The spinner appears only before the first successful load; later reloads leave the old list
    // on screen.
    if (m_caricamentoMovimenti && !m_movimentiCaricati) {
        m_pilaMovimenti.set_visible_child("attesa");
    } else if (m_mostrati.empty()) {
        m_pilaMovimenti.set_visible_child("nessuno");
    } else {
        m_pilaMovimenti.set_visible_child("lista");
    }
    // One line per movement shown, all of kind 0; the list then rebinds rows through _mostraRiga.
    m_lista.setLines(std::vector<int>(m_mostrati.size(), 0));
}

// Makes one pooled row: a card button holding the coloured arrow badge, category and detail texts
// and the amount, plus a menu button.
std::unique_ptr<Gtk::Widget> DettaglioAnnoContabilePage::_creaRiga() {
    auto r = std::make_unique<RigaMovimento>();
    r->get_style_context()->add_class("tirella-conta-riga");
    r->corpo.get_style_context()->add_class("tirella-conta-carta");
    r->freccia.set_pixel_size(20);
    r->badge.add(r->freccia);
    r->badge.set_valign(Gtk::ALIGN_CENTER);
    r->badge.set_size_request(40, 40);
    r->freccia.set_size_request(40, 40);
    r->categoria.set_xalign(0);
    r->categoria.set_ellipsize(Pango::ELLIPSIZE_END);
    r->categoria.get_style_context()->add_class("tirella-conta-grassetto");
    r->dettaglio.set_xalign(0);
    r->dettaglio.set_lines(3);
    r->dettaglio.set_line_wrap(true);
    r->dettaglio.set_ellipsize(Pango::ELLIPSIZE_END);
    r->dettaglio.get_style_context()->add_class("tirella-conta-grigio");
    r->testi.set_valign(Gtk::ALIGN_CENTER);
    r->testi.pack_start(r->categoria, false, false);
    r->testi.pack_start(r->dettaglio, false, false);
    r->importo.get_style_context()->add_class("tirella-conta-grassetto");
    r->contenuto.set_spacing(12);
    r->contenuto.pack_start(r->badge, false, false);
    r->contenuto.pack_start(r->testi, true, true);
    r->contenuto.pack_start(r->importo, false, false);
    r->corpo.add(r->contenuto);
    r->menu.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
    r->menu.set_relief(Gtk::RELIEF_NONE);
    r->menu.set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(r->corpo, true, true);
    r->pack_start(r->menu, false, false);
    // A raw pointer is enough: both handlers belong to this row's own buttons and are destroyed
    // with it.
    auto* riga = r.get();
    r->corpo.signal_clicked().connect([this, riga] { spawn(_apriMovimento(riga->id), "Errore apertura movimento: "); });
    r->menu.signal_clicked().connect([this, riga] {
        m_idMenu = riga->id;
        m_menu.set_relative_to(riga->menu);
        m_menu.popup();
    });
    r->show_all();
    return r;
}

// Binds row w to the i-th movement shown. The cast holds because the list's only factory is
// _creaRiga.
void DettaglioAnnoContabilePage::_mostraRiga(Gtk::Widget& w, size_t i) {
    auto& r = static_cast<RigaMovimento&>(w);
    const Movimento& m = *m_mostrati[i];
    r.id = m.id;
    bool entrata = m.entrata();
    // Rows are rebound on every keystroke: only what changed is restyled or re-laid out.
    if (entrata)
        chooseClass(r.badge, "tirella-conta-badge-verde", "tirella-conta-badge-rosso");
    else
        chooseClass(r.badge, "tirella-conta-badge-rosso", "tirella-conta-badge-verde");
    // Income shows a down arrow and expense an up arrow; the icon is replaced only when it
    // differs.
    const char* icona = entrata ? "go-down-symbolic" : "go-up-symbolic";
    if (r.freccia.get_icon_name() != icona) r.freccia.set_from_icon_name(icona, Gtk::ICON_SIZE_BUTTON);
    setTextIfChanged(r.categoria, m.categoria.value_or("Categoria"));
    setTextIfChanged(r.dettaglio, m.giornoTesto() + " • " + m.metodo + "\n" + m.descrizione.value_or(""));
    // The sign comes from the movement's type, and the amount text from testoImporto with a
    // decimal comma: 1250 cents gives "+ €12,50".
    setTextIfChanged(r.importo, std::string(entrata ? "+" : "-") + " €" + testoImporto(m.importo));
    coloreSegno(r.importo, entrata);
    accessibile(r.corpo, m.categoria.value_or("Categoria") + " " + m.giornoTesto() + " " + (entrata ? "+" : "-") +
                             " €" + testoImporto(m.importo));
    accessibile(r.menu, "Opzioni movimento " + m.categoria.value_or("Categoria") + " " + m.giornoTesto());
}

// The sheet edits m_filtri by reference, and its callback refilters the list live behind it.
Task<void> DettaglioAnnoContabilePage::_mostraFiltri() {
    auto self = shared_from_this();
    auto sheet = std::make_shared<SheetFiltriMovimenti>(m_filtri, [this] { aggiornaMovimenti(); });
    co_await Overlay::instance().showBottomSheet(sheet, 0.6, 0.9);
}

// Finds the archer label for a card number by linear search; the first matching entry wins, and no
// card or no match gives none.
std::optional<std::string> DettaglioAnnoContabilePage::_etichettaArciere(const std::optional<std::string>& t) const {
    if (!t) return std::nullopt;
    for (const auto& a : m_arcieri)
        if (a.tessera == *t) return etichettaArciere(a);
    return std::nullopt;
}

// Looks the movement up by id in m_movimenti, so a row rebound meanwhile cannot open the wrong
// one; an id gone after a reload does nothing. Only a bool true result reloads.
Task<void> DettaglioAnnoContabilePage::_apriMovimento(int64_t id) {
    auto self = shared_from_this();
    if (!creaVisualizza) co_return;
    auto it = std::find_if(m_movimenti.begin(), m_movimenti.end(), [&](const Movimento& m) { return m.id == id; });
    if (it == m_movimenti.end()) co_return;
    std::any r = co_await navigator().pushAny(creaVisualizza(*it, _etichettaArciere(it->tessera)));
    if (!mounted()) co_return;
    if (auto* cambiato = std::any_cast<bool>(&r); cambiato && *cambiato) co_await _caricaDati();
}

Task<void> DettaglioAnnoContabilePage::_apriEditor() {
    auto self = shared_from_this();
    if (!creaEditor) co_return;
    std::any r = co_await navigator().pushAny(creaEditor(m_anno.id));
    if (!mounted()) co_return;
    if (auto* cambiato = std::any_cast<bool>(&r); cambiato && *cambiato) co_await _caricaDati();
}

// Asks for confirmation, then deletes the movement. ProgressScope sits in its own block so the
// progress indicator ends before the reload, and the reload runs whether or not the delete
// succeeded.
Task<void> DettaglioAnnoContabilePage::_mostraDialogElimina(int64_t id) {
    auto self = shared_from_this();
    bool conferma = co_await chiediConferma("Elimina Movimento", "Sei sicuro di voler eliminare questa registrazione?",
                                            "Elimina", true);
    if (!mounted() || !conferma) co_return;
    bool ok = true;
    {
        ProgressScope attesa;
        try {
            co_await m_servizi.invia(richiestaEliminaMovimento(id));
        } catch (const std::exception& e) {
            log("Errore eliminazione movimento: ", e.what());
            ok = false;
        }
    }
    if (!mounted()) co_return;
    co_await _caricaDati();
    if (!mounted()) co_return;
    Overlay::instance().showMessage(ok ? "Movimento eliminato." : "Errore di connessione.",
                                    ok ? MessageKind::Success : MessageKind::Error);
}

} // namespace tirella

namespace tirella {

// Prefills the two fields in server form: 1250 cents reads "12.5". A null importi() means the
// dialog was dismissed.
Task<void> DettaglioAnnoContabilePage::_mostraDialogSaldi() {
    auto self = shared_from_this();
    auto d = std::make_shared<DialogImporti>(
        "Modifica Saldi Iniziali", std::vector<std::string>{"Modifica le cifre di partenza di questo esercizio:"},
        std::vector<DialogImporti::Campo>{{"Cassa Iniziale (€)", importoPerServer(m_anno.cassaIniziale)},
                                          {"Banca Iniziale (€)", importoPerServer(m_anno.bancaIniziale)}});
    co_await Overlay::instance().showDialog(d);
    if (!mounted() || !d->importi()) co_return;
    // Indices 0 and 1 follow the field order above, cash then bank.
    Centesimi cassa = (*d->importi())[0], banca = (*d->importi())[1];
    bool ok = true;
    {
        ProgressScope attesa;
        try {
            co_await m_servizi.invia(richiestaSaldiIniziali(m_anno.id, cassa, banca));
        } catch (const std::exception& e) {
            log("Errore modifica saldi iniziali: ", e.what());
            ok = false;
        }
    }
    if (!mounted()) co_return;
    // The local year is updated only on success, before the reload, so the balance computation
    // picks up the new opening amounts.
    if (ok) {
        m_anno.cassaIniziale = cassa;
        m_anno.bancaIniziale = banca;
    }
    co_await _caricaDati();
    if (!mounted()) co_return;
    Overlay::instance().showMessage(ok ? "Saldi iniziali aggiornati!" : "Errore di connessione.",
                                    ok ? MessageKind::Success : MessageKind::Error);
}

} // namespace tirella
