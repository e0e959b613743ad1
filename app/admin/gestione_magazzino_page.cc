/*
 * Shows the warehouse in two tabs, the inventory and the loans with their history, and runs
 * lending, returns, the article detail and the new-article editor. _caricaDati fetches both lists,
 * parses them and builds the loan search index on a worker, then installs all three at once. The
 * recycled lists bind cards to lines through _mostraArticolo and _mostraPrestito. _applicaFiltro
 * turns the search text and state filter into m_mostrati, the loan indexes shown, which the loan
 * cards and the Ritira handler read. Each action ends with a reload, and a generation counter lets
 * only the latest reload touch the page.
 */
#include "app/admin/gestione_magazzino_page.h"

#include <algorithm>
#include <stdexcept>

#include "app/admin/dettaglio_articolo_magazzino_page.h"
#include "app/admin/editor_articolo_magazzino_page.h"
#include "app/admin/magazzino_widget.h"
#include "app/dati_globali.h"
#include "app/dati_personali_regole.h"
#include "app/salvataggio_score.h"
#include "app/tessere.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// The session's link, looked up at each request: a wake-up may have replaced it.
Task<std::string> inviaDiSessione(std::string testo) {
    auto invia = serviziSalvataggioSessione().invia;
    // Throws when the session has no link; each caller catches it as a connection error.
    if (!invia) throw std::runtime_error("nessuna connessione al server");
    co_return co_await invia(std::move(testo));
}

Task<std::optional<Glib::Date>> scegliDataDiSistema(Glib::Date iniziale, Glib::Date primo, Glib::Date ultimo) {
    co_return co_await pickDate(iniziale, primo, ultimo);
}

} // namespace

ServiziMagazzino serviziMagazzinoCompleti(ServiziMagazzino s) {
    // invia is filled first because the detail and editor factories below capture it, so the pages
    // they open use the same link as the list.
    if (!s.invia) s.invia = inviaDiSessione;
    if (!s.scegliData) s.scegliData = scegliDataDiSistema;
    if (!s.apriDettaglio)
        s.apriDettaglio = [invia = s.invia](const ArticoloMagazzino& a) -> std::shared_ptr<Page> {
            return std::make_shared<DettaglioArticoloMagazzinoPage>(a, ServiziFotoArticolo{invia, {}});
        };
    if (!s.apriEditor)
        s.apriEditor = [invia = s.invia]() -> std::shared_ptr<Page> {
            return std::make_shared<EditorArticoloMagazzinoPage>(ServiziFotoArticolo{invia, {}});
        };
    return s;
}

GestioneMagazzinoPage::GestioneMagazzinoPage(ServiziMagazzino servizi)
    : m_servizi(serviziMagazzinoCompleti(std::move(servizi))) {
    // From creation to disposal: a change elsewhere reloads both lists.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen([this](const int&) {
        // The listener only schedules work: the reload runs at the next idle moment, after the
        // trigger's call has returned.
        std::weak_ptr<Page> debole = weak_from_this();
        Glib::signal_idle().connect_once([debole] {
            // If the page is gone by then, the weak pointer fails to lock and nothing runs; an
            // unmounted page is skipped as well.
            auto p = debole.lock();
            if (p && p->mounted()) spawn(static_cast<GestioneMagazzinoPage&>(*p)._caricaDati(), "Errore magazzino: ");
        });
    });
}

void GestioneMagazzinoPage::build() {
    installaCssMagazzino();
    scaffold().setTitle("Gestione Magazzino");

    m_attesa.set_size_request(32, 32);
    m_attesa.set_halign(Gtk::ALIGN_CENTER);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_attesa, "Caricamento");
    m_stack.add(m_attesa, "attesa");

    m_nessunArticolo.set_text("Nessun articolo in magazzino.");
    m_nessunArticolo.set_xalign(0);
    m_nessunArticolo.set_line_wrap(true);
    classe(m_nessunArticolo, "tirella-mag-vuoto");
    // set_no_show_all keeps show_all from revealing the label; only set_visible in _caricaDati
    // does.
    m_nessunArticolo.set_no_show_all(true);
    m_testaInventario.pack_start(m_nessunArticolo, false, false);
    m_testaInventario.set_margin_start(14);
    m_testaInventario.set_margin_end(14);
    // One card kind for the inventory: a factory for new cards and a binder that fills a recycled
    // card for line i.
    m_listaInventario.addKind(
        {[this] { return _nuovaCartaArticolo(); }, [this](Gtk::Widget& w, std::size_t i) { _mostraArticolo(w, i); }});
    m_listaInventario.setHeader(m_testaInventario);
    m_listaInventario.setTopSpace(14);
    m_listaInventario.setBottomSpace(4);
    // Most of a page of cards below the view: a short inventory is whole at once.
    m_listaInventario.setOverscan(480);

    m_ricerca.set_placeholder_text("Cerca...");
    m_ricerca.set_icon_from_icon_name("system-search-symbolic");
    accessibile(m_ricerca, "Cerca...");
    m_ricerca.signal_changed().connect([this] { _applicaFiltro(); });
    for (const char* n : kNomiFiltro)
        m_filtro.append(n);
    m_filtro.set_active(0);
    accessibile(m_filtro, "Stato prestito");
    m_filtro.signal_changed().connect([this] { _applicaFiltro(); });
    m_barraRicerca.set_spacing(8);
    m_barraRicerca.pack_start(m_ricerca, true, true);
    m_barraRicerca.pack_start(m_filtro, false, false);
    m_nessunPrestito.set_text("Nessun prestito trovato.");
    classe(m_nessunPrestito, "tirella-mag-vuoto");
    // Hidden from show_all as well; _applicaFiltro alone decides when it appears.
    m_nessunPrestito.set_no_show_all(true);
    m_colonnaPrestiti.set_spacing(10);
    classe(m_colonnaPrestiti, "tirella-mag-colonna");
    m_colonnaPrestiti.pack_start(m_barraRicerca, false, false);
    m_colonnaPrestiti.pack_start(m_nessunPrestito, false, false);
    // Kind 0 is an open-loan card with Ritira, kind 1 a closed one with "Chiuso"; _applicaFiltro
    // picks the kind per line in this same order.
    m_listaPrestiti.addKind({[this] { return _nuovaCartaPrestito(true); },
                             [this](Gtk::Widget& w, std::size_t l) { _mostraPrestito(w, l); }});
    m_listaPrestiti.addKind({[this] { return _nuovaCartaPrestito(false); },
                             [this](Gtk::Widget& w, std::size_t l) { _mostraPrestito(w, l); }});
    m_listaPrestiti.setHeader(m_colonnaPrestiti);
    m_listaPrestiti.setBottomSpace(4);

    m_schede.append_page(m_listaInventario, "Inventario");
    m_schede.append_page(m_listaPrestiti, "Prestiti & Storico");
    m_schede.set_show_border(false);
    m_stack.add(m_schede, "schede");
    m_stack.show_all();
    scaffold().setBody(m_stack);

    auto* contenuto = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    contenuto->pack_start(*Gtk::make_managed<Gtk::Image>("list-add-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
    contenuto->pack_start(*Gtk::make_managed<Gtk::Label>("Nuovo Articolo"), false, false);
    m_nuovo.add(*contenuto);
    classe(m_nuovo, "tirella-fab");
    accessibile(m_nuovo, "Nuovo Articolo");
    m_nuovo.signal_clicked().connect([this] { spawn(_apriEditor(), "Errore nuovo articolo: "); });
    m_nuovo.show_all();
    scaffold().setFloatingButton(m_nuovo);

    // The spinner stays until the first load installs data or fails.
    _mostraCaricamento(true);
    spawn(_caricaDati(), "Errore caricamento magazzino: ");
}

void GestioneMagazzinoPage::dispose() {
    // Ends the trigger subscription taken in the constructor, so no further reloads are scheduled.
    m_ascoltoContatore.disconnect();
}

GestioneMagazzinoPage::~GestioneMagazzinoPage() = default;

// m_caricamento follows the visible child: true while the spinner page "attesa" is shown.
void GestioneMagazzinoPage::_mostraCaricamento(bool si) {
    m_caricamento = si;
    if (si) {
        m_attesa.start();
        m_stack.set_visible_child("attesa");
    } else {
        m_attesa.stop();
        m_stack.set_visible_child("schede");
    }
}

Task<void> GestioneMagazzinoPage::_caricaDati() {
    auto self = shared_from_this();
    // Example: load A takes generation 1, then a trigger starts load B with 2; when A finishes it
    // sees 1 ≠ 2, drops its lists and leaves the spinner to B.
    const unsigned generazione = ++m_generazione;
    _mostraCaricamento(true);
    try {
        // The two requests run one after the other; a failure in either skips the whole update.
        std::string inventario = co_await m_servizi.invia("get_inventario");
        if (!mounted()) co_return;
        std::string prestiti = co_await m_servizi.invia("get_prestiti_magazzino");
        if (!mounted()) co_return;
        // Both lists or neither: a half-applied load would show counts from one moment and loans
        // from another. Thousands of records are read, and their search keys made, off the main loop.
        auto lette = co_await runInWorker([inventario = std::move(inventario), prestiti = std::move(prestiti)] {
            auto elenco = leggiPrestitiMagazzino(prestiti);
            IndicePrestiti indice(elenco);
            return std::make_tuple(leggiInventario(inventario), std::move(elenco), std::move(indice));
        });
        if (!mounted()) co_return;
        auto& [articoli, elenco, indice] = lette;
        if (generazione != m_generazione) co_return; // a newer load is running
        m_articoli = std::move(articoli);
        m_prestiti = std::move(elenco);
        m_indicePrestiti = std::move(indice);
        m_nessunArticolo.set_visible(m_articoli.empty());
        // Every inventory line has kind 0; only the count matters, since the binder reads
        // m_articoli.
        m_listaInventario.setLines(std::vector<int>(m_articoli.size(), 0));
        // Rebuilds the loan lines through the filter, so the current search and state still apply
        // to the new data.
        _applicaFiltro();
    } catch (const std::exception& e) {
        // On failure the previous lists stay on screen.
        log("Errore caricamento magazzino: ", e.what());
        if (!mounted()) co_return;
    }
    // Only the latest load hides the spinner, after success or failure.
    if (generazione == m_generazione) _mostraCaricamento(false);
}

// The card's parts are its members, so one object holds the whole card and the binder reaches each
// part by name.
struct GestioneMagazzinoPage::CartaArticolo : Gtk::Box {
    CartaArticolo() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {}
    Gtk::Button apri, presta{"Presta"};
    Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Image badge;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Label titolo, disponibilita;
};

struct GestioneMagazzinoPage::CartaPrestito : Gtk::Box {
    CartaPrestito() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {}
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Label titolo, righe;
    Gtk::Button ritira{"Ritira"};
};

namespace {
// One line each, cut with an ellipsis: every card of a kind has the same height.
void rigaDiTesto(Gtk::Label& l, const char* stile) {
    l.set_xalign(0);
    l.set_ellipsize(Pango::ELLIPSIZE_END);
    classe(l, stile);
}

void cartaMagazzino(Gtk::Widget& carta) {
    classe(carta, "tirella-card");
    classe(carta, "tirella-mag-carta");
    carta.set_margin_start(14);
    carta.set_margin_end(14);
    carta.set_margin_bottom(10);
}
} // namespace

std::unique_ptr<Gtk::Widget> GestioneMagazzinoPage::_nuovaCartaArticolo() {
    // The list takes ownership of the returned card and reuses it for other lines.
    auto c = std::make_unique<CartaArticolo>();
    cartaMagazzino(*c);
    c->apri.set_relief(Gtk::RELIEF_NONE);
    classe(c->apri, "tirella-mag-apri");
    c->riga.pack_start(c->badge, false, false);
    rigaDiTesto(c->titolo, "tirella-mag-titolo");
    rigaDiTesto(c->disponibilita, "tirella-mag-grigio");
    c->testi.pack_start(c->titolo, false, false);
    c->testi.pack_start(c->disponibilita, false, false);
    c->riga.pack_start(c->testi, true, true);
    c->apri.add(c->riga);
    classe(c->presta, "tirella-mag-tonale");
    c->presta.set_valign(Gtk::ALIGN_CENTER);
    c->pack_start(c->apri, true, true);
    c->pack_start(c->presta, false, false);
    // The handlers read the article the card shows when pressed: cards move as the list scrolls.
    c->apri.signal_clicked().connect([this, c = c.get()] {
        // lineOf is empty when the card is not bound to a line, and then the press does nothing.
        if (auto i = m_listaInventario.lineOf(*c)) spawn(_apriDettaglio(*i), "Errore dettaglio articolo: ");
    });
    c->presta.signal_clicked().connect([this, c = c.get()] {
        if (auto i = m_listaInventario.lineOf(*c)) spawn(_presta(*i), "Errore prestito: ");
    });
    return c;
}

void GestioneMagazzinoPage::_mostraArticolo(Gtk::Widget& w, std::size_t i) {
    auto& c = static_cast<CartaArticolo&>(w);
    const auto& a = m_articoli[i];
    // The badge and the Presta button both follow prestabile(), so an article that cannot be lent
    // shows a greyed button.
    impostaBadgeDisponibilita(c.badge, a.prestabile());
    c.titolo.set_text(titoloArticolo(a));
    c.disponibilita.set_text(testoDisponibilita(a));
    accessibile(c.apri, titoloArticolo(a));
    // A button hides its labels from the screen reader: the availability is its description.
    c.apri.get_accessible()->set_description(testoDisponibilita(a));
    c.presta.set_sensitive(a.prestabile());
    accessibile(c.presta, "Presta " + a.nome);
}

std::unique_ptr<Gtk::Widget> GestioneMagazzinoPage::_nuovaCartaPrestito(bool aperto) {
    auto c = std::make_unique<CartaPrestito>();
    cartaMagazzino(*c);
    c->pack_start(iconaStatoPrestito(aperto), false, false);
    rigaDiTesto(c->titolo, "tirella-mag-titolo");
    rigaDiTesto(c->righe, "tirella-mag-grigio");
    c->testi.pack_start(c->titolo, false, false);
    c->testi.pack_start(c->righe, false, false);
    c->pack_start(c->testi, true, true);
    if (aperto) {
        classe(c->ritira, "tirella-mag-tonale");
        c->ritira.set_valign(Gtk::ALIGN_CENTER);
        c->ritira.signal_clicked().connect([this, c = c.get()] {
            // The line is checked against m_mostrati, and the loan index it holds, not the line,
            // is passed to _ritira.
            auto linea = m_listaPrestiti.lineOf(*c);
            if (linea && *linea < m_mostrati.size()) spawn(_ritira(m_mostrati[*linea]), "Errore restituzione: ");
        });
        c->pack_start(c->ritira, false, false);
    } else {
        auto& chiuso = etichettaMagazzino("Chiuso", {"tirella-mag-chiuso"});
        chiuso.set_valign(Gtk::ALIGN_CENTER);
        c->pack_start(chiuso, false, false);
    }
    return c;
}

void GestioneMagazzinoPage::_mostraPrestito(Gtk::Widget& w, std::size_t linea) {
    auto& c = static_cast<CartaPrestito&>(w);
    // Line l shows loan m_mostrati[l].
    const auto& p = m_prestiti[m_mostrati[linea]];
    c.titolo.set_text(p.nomeArciere + " -> " + p.nomeArticolo);
    // A closed loan reads its return date, so every closed loan must carry one.
    c.righe.set_text("Qta: " + std::to_string(p.quantita) + " | Prestato il: " + testoDataPrestito(p.dataPrestito) +
                     "\n" +
                     (p.aperto() ? "Scadenza: " + testoDataPrestito(p.dataScadenza)
                                 : "Restituito il: " + testoDataPrestito(*p.dataRestituzione)));
    if (p.aperto()) accessibile(c.ritira, "Ritira " + p.nomeArticolo + " da " + p.nomeArciere);
}

GestioneMagazzinoPage::CartaArticolo& GestioneMagazzinoPage::_cartaArticolo(std::size_t i) {
    // Throws out_of_range when i is past the inventory or its card is not currently built.
    auto* w = i < m_articoli.size() ? m_listaInventario.widgetFor(i) : nullptr;
    if (!w) throw std::out_of_range("articolo non in vista");
    return static_cast<CartaArticolo&>(*w);
}

Gtk::Button& GestioneMagazzinoPage::pulsantePresta(std::size_t i) {
    return _cartaArticolo(i).presta;
}

Gtk::Button& GestioneMagazzinoPage::cartaArticolo(std::size_t i) {
    return _cartaArticolo(i).apri;
}

Gtk::Label& GestioneMagazzinoPage::disponibilita(std::size_t i) {
    return _cartaArticolo(i).disponibilita;
}

Gtk::Button* GestioneMagazzinoPage::pulsanteRitira(std::size_t prestito) {
    auto it = std::lower_bound(m_mostrati.begin(), m_mostrati.end(), prestito);
    // Null when the loan is not shown or is closed, having no Ritira.
    if (it == m_mostrati.end() || *it != prestito || !m_prestiti[prestito].aperto()) return nullptr;
    auto* w = m_listaPrestiti.widgetFor(std::size_t(it - m_mostrati.begin()));
    // Null too when the line's card is not currently built.
    return w ? &static_cast<CartaPrestito*>(w)->ritira : nullptr;
}

FiltroPrestiti GestioneMagazzinoPage::_filtroScelto() const {
    // get_active_row_number gives -1 with no selection; the clamp turns that into 0, the first
    // filter.
    return FiltroPrestiti(std::clamp(m_filtro.get_active_row_number(), 0, 2));
}

// A keystroke compares the keys made at the load and binds the few cards in view.
void GestioneMagazzinoPage::_applicaFiltro() {
    m_mostrati = m_indicePrestiti.filtra(m_ricerca.get_text().raw(), _filtroScelto());
    std::vector<int> tipi(m_mostrati.size());
    for (std::size_t l = 0; l < m_mostrati.size(); ++l)
        tipi[l] = m_prestiti[m_mostrati[l]].aperto() ? 0 : 1;
    m_nessunPrestito.set_visible(m_mostrati.empty());
    m_listaPrestiti.setLines(std::move(tipi));
}

Task<void> GestioneMagazzinoPage::_presta(std::size_t indice) {
    auto self = shared_from_this();
    if (indice >= m_articoli.size()) co_return;
    // Copied, because a reload during the awaits below replaces m_articoli.
    ArticoloMagazzino articolo = m_articoli[indice];
    if (!articolo.prestabile()) {
        Overlay::instance().showMessage("Articolo esaurito, impossibile prestare.", MessageKind::Error);
        co_return;
    }
    std::optional<std::vector<VoceArciere>> arcieri;
    try {
        // The ProgressScope lives inside the try, so it ends on both paths before any message.
        ProgressScope attesa;
        std::string r = co_await m_servizi.invia("get_tessere");
        if (!mounted()) co_return;
        arcieri = decodificaTessere(r);
        // A reply that cannot be decoded is handled like a connection failure.
        if (!arcieri) throw std::runtime_error("elenco soci non leggibile");
    } catch (const std::exception& e) {
        log("Errore caricamento soci: ", e.what());
        if (mounted()) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (!mounted()) co_return;
    ordinaTessere(*arcieri);
    m_dialogPresta = std::make_shared<DialogPresta>(articolo, std::move(*arcieri), m_servizi.scegliData);
    auto dialogo = m_dialogPresta;
    std::any r = co_await Overlay::instance().showDialog(dialogo);
    if (!mounted()) co_return;
    // Cleared only if no later _presta has replaced it meanwhile.
    if (m_dialogPresta == dialogo) m_dialogPresta.reset();
    // Only a NuovoPrestito result sends a request; any other result ends here.
    auto* esito = std::any_cast<NuovoPrestito>(&r);
    if (!esito) co_return;
    // The spinner stays until the reload below; a failed request is only logged and the reload
    // still runs.
    _mostraCaricamento(true);
    try {
        co_await m_servizi.invia(richiestaCreaPrestito(articolo.id, esito->tessera, esito->quantita, esito->scadenza));
        if (!mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore creazione prestito: ", e.what());
        if (!mounted()) co_return;
    }
    co_await _caricaDati();
}

Task<void> GestioneMagazzinoPage::_ritira(std::size_t indice) {
    auto self = shared_from_this();
    if (indice >= m_prestiti.size()) co_return;
    // Copied for the same reason as in _presta: the reload replaces m_prestiti.
    PrestitoMagazzino prestito = m_prestiti[indice];
    m_dialogRestituzione = std::make_shared<DialogRestituzione>(prestito);
    auto dialogo = m_dialogRestituzione;
    std::any r = co_await Overlay::instance().showDialog(dialogo);
    if (!mounted()) co_return;
    if (m_dialogRestituzione == dialogo) m_dialogRestituzione.reset();
    // The dialog's quantity, as long long, is sent with the loan id; any other result sends
    // nothing.
    auto* quantita = std::any_cast<long long>(&r);
    if (!quantita) co_return;
    _mostraCaricamento(true);
    try {
        co_await m_servizi.invia(richiestaChiudiPrestito(prestito.id, *quantita));
        if (!mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore chiusura prestito: ", e.what());
        if (!mounted()) co_return;
    }
    co_await _caricaDati();
}

Task<void> GestioneMagazzinoPage::_apriDettaglio(std::size_t indice) {
    auto self = shared_from_this();
    if (indice >= m_articoli.size() || !mounted()) co_return;
    std::any r = co_await navigator().pushAny(m_servizi.apriDettaglio(m_articoli[indice]));
    if (!mounted()) co_return;
    auto* cambiato = std::any_cast<bool>(&r);
    // Reloads only when the detail page returns true.
    if (cambiato && *cambiato) co_await _caricaDati();
}

Task<void> GestioneMagazzinoPage::_apriEditor() {
    auto self = shared_from_this();
    if (!mounted()) co_return;
    co_await navigator().pushAny(m_servizi.apriEditor());
    if (!mounted()) co_return;
    // Reloads after the editor closes, whatever it returned.
    co_await _caricaDati();
}

} // namespace tirella
