/*
 * Builds two coach pages: a searchable athlete picker and one athlete's training hub. The picker
 * loads the club's members with "get_tessere" and indexes them. Each keystroke re-filters the
 * index into m_visibili, which a VirtualList shows as cards, binding widgets only near the view. A
 * tapped card passes its entry to the subclass's _apriAtleta, which here pushes a hub page sharing
 * the picker's sender. The hub loads "get_allenamenti||<tessera>", rebuilds the chart and a flat
 * list of month-header and row lines, and keeps Assign and the rows disabled until a load has
 * succeeded and none is running. It reloads on the global update trigger and when a child page
 * returns true.
 */
#include "app/admin/gestione_allenamenti_admin_page.h"

#include "app/admin/allenamenti_admin_regole.h"
#include "app/admin/allenamento_assegnato_pages.h"
#include "app/admin/profili_atleti_istruttore_page.h"
#include "app/dati_globali.h"
#include "app/grafico_allenamenti.h"
#include "app/score_link.h"
#include "app/score_page.h"
#include "app/score_visuale_paggina.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {
// Style classes for both pages in this file: picker cards, error text, the orange notes button,
// month headers and the floating button. Each page's build adds the sheet with addScreenCss before
// creating widgets.
const char* const kCss = R"(
.tirella-atleti-pannello { padding: 14px; }
.tirella-atleti-intro { color: alpha(@t_on_surface, 0.8); }
.tirella-atleti-carta { background: none; border: none; box-shadow: none; padding: 10px 14px; border-radius: 12px; }
.tirella-atleti-carta:hover { background-color: alpha(@t_on_surface, 0.05); }
.tirella-atleti-avatar { background-color: alpha(@t_primary, 0.15); border-radius: 22px; min-width: 44px;
                         min-height: 44px; color: @t_primary; }
.tirella-atleti-nome { font-weight: bold; font-size: 15px; }
.tirella-atleti-sotto { color: alpha(@t_on_surface, 0.7); font-size: 13px; }
.tirella-atleti-vuoto { color: alpha(@t_on_surface, 0.65); padding: 24px; font-size: 15px; }
.tirella-atleti-errore { color: #d32f2f; padding: 12px; font-size: 15px; }
button.tirella-hub-note { background-image: none; background-color: #FFA000; border: none; padding: 12px; }
button.tirella-hub-note label { color: black; font-weight: bold; }
.tirella-hub-sezione { font-weight: bold; font-size: 16px; }
.tirella-hub-mese { color: @t_primary; font-weight: bold; font-size: 16px; }
.tirella-hub-icona { color: #1E88E5; }
.tirella-hub-grigio { color: alpha(@t_on_surface, 0.55); }
.tirella-hub-fab { margin: 20px; padding: 8px 22px; border-radius: 24px; }
)";

constexpr const char* kErroreConnessione = "Errore di connessione.";

// Makes a managed, left-aligned label that ellipsizes at its end. The container it is packed into
// owns it. A null stile adds no class.
Gtk::Label* etichetta(const std::string& testo, const char* stile) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    if (stile) classe(*l, stile);
    return l;
}
} // namespace

// The page type depends only on the link: isLinkVisuale picks the visual page, anything else gets
// the table page. All other arguments are fixed here.
std::shared_ptr<Page> paginaScoreSolaLettura(const std::string& link) {
    if (isLinkVisuale(link)) return std::make_shared<NativeVisualScorePage>(link, 0, 0, 0, true);
    return std::make_shared<NativeTableScorePage>(link, 0, 0, 0, true, false);
}

// ---------------------------------------------------------------- athlete picker

SelettoreAtletaPage::SelettoreAtletaPage(std::string titolo, std::string introduzione, std::string icona,
                                         std::string prefissoLog)
    : m_invia(inviaSessione()), m_titolo(std::move(titolo)), m_introduzione(std::move(introduzione)),
      m_icona(std::move(icona)), m_prefissoLog(std::move(prefissoLog)) {}

// The stack gets its three children, "attesa", "errore" and "lista", before the load is spawned at
// the end. _caricaDati switches between them by these names, so they must exist when it runs.
void SelettoreAtletaPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle(m_titolo);
    m_progresso.set_size_request(36, 36);
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_progresso, "Caricamento");
    m_pila.add(m_progresso, "attesa");

    m_stato.set_line_wrap(true);
    m_stato.set_justify(Gtk::JUSTIFY_CENTER);
    classe(m_stato, "tirella-atleti-errore");
    // The error child always says connection error; a load that fails for any reason shows this
    // same text.
    m_stato.set_text(kErroreConnessione);
    m_riprova.set_label("Riprova");
    m_riprova.set_halign(Gtk::ALIGN_CENTER);
    // Retry starts a whole new load, which puts the spinner child back in front until the reply
    // arrives.
    m_riprova.signal_clicked().connect([this] { spawn(_caricaDati(), m_prefissoLog); });
    m_boxStato.set_spacing(8);
    m_boxStato.set_valign(Gtk::ALIGN_CENTER);
    m_boxStato.pack_start(m_stato, false, false);
    m_boxStato.pack_start(m_riprova, false, false);
    m_pila.add(m_boxStato, "errore");

    classe(m_pannello, "tirella-card");
    classe(m_pannello, "tirella-atleti-pannello");
    m_pannello.set_spacing(10);
    // The intro label is packed only when the subclass passed non-empty text, so an empty
    // introduction leaves no gap above the search field.
    if (!m_introduzione.empty()) {
        m_intro.set_text(m_introduzione);
        m_intro.set_xalign(0);
        m_intro.set_line_wrap(true);
        classe(m_intro, "tirella-atleti-intro");
        m_pannello.pack_start(m_intro, false, false);
    }
    m_ricerca.set_placeholder_text("Cerca atleta...");
    m_ricerca.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
    accessibile(m_ricerca, "Cerca atleta...");
    m_ricerca.signal_changed().connect([this] {
        // The clear button shows only while there is text.
        m_ricerca.set_icon_from_icon_name(m_ricerca.get_text().empty() ? "" : "edit-clear-symbolic",
                                          Gtk::ENTRY_ICON_SECONDARY);
        _filtra();
    });
    // Releasing the secondary icon empties the entry. That fires signal_changed, which hides the
    // icon again and re-filters with an empty query.
    m_ricerca.signal_icon_release().connect([this](Gtk::EntryIconPosition pos, const GdkEventButton*) {
        if (pos == Gtk::ENTRY_ICON_SECONDARY) m_ricerca.set_text("");
    });
    m_pannello.pack_start(m_ricerca, false, false);
    m_pagina.pack_start(m_pannello, false, false);
    // The list has one kind (0): _nuovaCarta creates unbound cards and _mostraCarta fills one for
    // a given line. This matches the all-zero kinds that _filtra passes to setLines.
    m_lista.addKind({[this] { return _nuovaCarta(); }, [this](Gtk::Widget& w, size_t r) { _mostraCarta(w, r); }});
    m_lista.setTopSpace(8);
    m_lista.setBottomSpace(8);
    m_pagina.pack_start(m_lista, true, true);
    m_pila.add(m_pagina, "lista");
    scaffold().setBody(m_pila);
    spawn(_caricaDati(), m_prefissoLog);
}

// self keeps the page alive across the await. Both an exception and a reply that
// leggiArcieriPicker rejects leave voci empty and show the error child. On success, entries and
// index are replaced before the list is shown.
Task<void> SelettoreAtletaPage::_caricaDati() {
    auto self = shared_from_this();
    m_caricamento = true;
    m_progresso.start();
    m_pila.set_visible_child("attesa");
    std::optional<std::vector<VoceArciere>> voci;
    try {
        voci = leggiArcieriPicker(co_await m_invia("get_tessere"));
    } catch (const std::exception& e) {
        log(m_prefissoLog, e.what());
    }
    // If the page was dismissed while the request ran, it returns without touching any widget.
    if (!mounted()) co_return;
    m_caricamento = false;
    m_progresso.stop();
    if (!voci) {
        m_pila.set_visible_child("errore");
        co_return;
    }
    m_voci = std::move(*voci);
    // The index must be rebuilt from the new entries before _filtra, because m_visibili holds
    // positions into m_voci.
    m_indice = IndiceArcieri(m_voci);
    _filtra();
    m_pila.set_visible_child("lista");
}

// A reusable card button holding an avatar, a column with name and membership number, and an
// arrow. The child widgets are members, so they live exactly as long as the card.
struct SelettoreAtletaPage::Carta : Gtk::Button {
    Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL, 14};
    Gtk::Image avatar, freccia;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label nome, sotto;
};

// Creates a card with no athlete; text and accessible name arrive later through _mostraCarta. The
// avatar icon is the one the subclass passed to the constructor.
std::unique_ptr<Gtk::Widget> SelettoreAtletaPage::_nuovaCarta() {
    auto c = std::make_unique<Carta>();
    classe(*c, "tirella-card");
    classe(*c, "tirella-atleti-carta");
    // The list's border and spacing, on each card.
    c->set_margin_start(8);
    c->set_margin_end(8);
    c->set_margin_top(1);
    c->set_margin_bottom(1);
    c->avatar.set_from_icon_name(m_icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    classe(c->avatar, "tirella-atleti-avatar");
    // Name and subtitle get the same alignment and ellipsizing, with different style classes,
    // stacked in that order.
    for (auto [l, stile] : {std::pair{&c->nome, "tirella-atleti-nome"}, {&c->sotto, "tirella-atleti-sotto"}}) {
        l->set_xalign(0);
        l->set_ellipsize(Pango::ELLIPSIZE_END);
        classe(*l, stile);
        c->testi.pack_start(*l, false, false);
    }
    c->freccia.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    c->riga.pack_start(c->avatar, false, false);
    c->riga.pack_start(c->testi, true, true);
    c->riga.pack_start(c->freccia, false, false);
    c->add(c->riga);
    // The card reads its athlete when pressed: cards move between athletes as the list scrolls.
    c->signal_clicked().connect([this, c = c.get()] {
        // The click is dropped when the card has no line or its line is past the filtered count,
        // as after a re-filter shortened the list. The entry is passed by value to _apriAtleta.
        auto riga = m_lista.lineOf(*c);
        if (!riga || *riga >= m_visibili.size()) return;
        spawn(_apriAtleta(m_voci[m_visibili[*riga]]), "Errore apertura atleta: ");
    });
    return c;
}

void SelettoreAtletaPage::_mostraCarta(Gtk::Widget& w, size_t riga) {
    auto& c = static_cast<Carta&>(w);
    const auto& v = m_voci[m_visibili[riga]];
    c.nome.set_text(v.nomeCompleto());
    c.sotto.set_text("Tessera: " + v.tessera);
    accessibile(c, v.nomeCompleto());
    c.get_accessible()->set_description("Tessera: " + v.tessera);
}

// Throws std::out_of_range both when i is past the filtered count and when the list has no widget
// for that line because it is scrolled away.
Gtk::Button& SelettoreAtletaPage::carta(size_t i) {
    auto* w = i < m_visibili.size() ? m_lista.widgetFor(i) : nullptr;
    if (!w) throw std::out_of_range("carta non in vista");
    return static_cast<Carta&>(*w);
}

// A keystroke compares the keys kept from the load and binds the few cards in view.
void SelettoreAtletaPage::_filtra() {
    // setLines gets one kind-0 line per match, so an empty match leaves an empty list. Cards in
    // view are rebound to the new positions.
    m_visibili = m_indice.filtra(m_ricerca.get_text().raw());
    m_lista.setLines(std::vector<int>(m_visibili.size(), 0));
}

// Supplies the picker's title, intro, card icon and log prefix. The hub rows use the same icon
// name.
GestioneAllenamentiAdminPage::GestioneAllenamentiAdminPage()
    : SelettoreAtletaPage("Gestione Allenamenti", "Seleziona un atleta per gestirne gli allenamenti e le note.",
                          "find-location-symbolic", "Errore caricamento arcieri per allenamenti: ") {}

// The hub gets this picker's m_invia, replacing the inviaSessione sender it set up in its own
// constructor. self holds the picker while the push is awaited.
Task<void> GestioneAllenamentiAdminPage::_apriAtleta(VoceArciere voce) {
    auto self = shared_from_this();
    auto hub = std::make_shared<HubAllenamentiAtletaPage>(voce.tessera, voce.nome, voce.cognome);
    hub->impostaInvia(m_invia);
    co_await navigator().pushAny(hub);
}

// ---------------------------------------------------------------- hub

HubAllenamentiAtletaPage::HubAllenamentiAtletaPage(std::string tessera, std::string nome, std::string cognome)
    : m_tessera(std::move(tessera)), m_nome(std::move(nome)), m_cognome(std::move(cognome)), m_invia(inviaSessione()) {}

// Defined here, where GraficoAtletaAdminWidget is a complete type, because deleting it through
// m_grafico's unique_ptr needs the full type.
HubAllenamentiAtletaPage::~HubAllenamentiAtletaPage() = default;

// Reads month headers from m_righe, not from widgets, so it includes headers of rows scrolled out
// of view, in row order.
std::vector<std::string> HubAllenamentiAtletaPage::intestazioni() const {
    std::vector<std::string> out;
    for (auto& r : m_righe)
        if (r.intestazione) out.push_back(*r.intestazione);
    return out;
}

// Row i sits at a later line because headers take lines too. For rows A (header), B, C (header),
// the lines are H, A, B, H, C and m_lineaPerRiga is {1, 2, 4}. Throws when i is too large or the
// row has no widget.
Gtk::Button& HubAllenamentiAtletaPage::riga(size_t i) {
    auto* w = i < m_lineaPerRiga.size() ? m_elenco.widgetFor(m_lineaPerRiga[i]) : nullptr;
    if (!w) throw std::out_of_range("riga non in vista");
    return static_cast<Gtk::Button&>(*w);
}

void HubAllenamentiAtletaPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle(m_cognome + " " + m_nome);

    m_progresso.set_size_request(32, 32);
    m_progresso.set_margin_top(8);
    accessibile(m_progresso, "Caricamento");
    m_pagina.pack_start(m_progresso, false, false);
    m_errore.set_text(kErroreConnessione);
    m_errore.set_xalign(0);
    classe(m_errore, "tirella-atleti-errore");
    m_riprova.set_label("Riprova");
    m_riprova.set_valign(Gtk::ALIGN_CENTER);
    m_riprova.signal_clicked().connect([this] { spawn(_caricaDati(), "Errore caricamento allenamenti: "); });
    m_rigaErrore.set_spacing(12);
    m_rigaErrore.set_margin_end(12);
    m_rigaErrore.pack_start(m_errore, true, true);
    m_rigaErrore.pack_start(m_riprova, false, false);
    // With no_show_all, showing the page leaves the error row hidden. Its two children are shown
    // one by one here, so a later m_rigaErrore.show() alone makes them appear.
    m_rigaErrore.set_no_show_all(true);
    m_errore.show();
    m_riprova.show();
    m_pagina.pack_start(m_rigaErrore, false, false);

    m_colonna.set_spacing(10);
    m_note.set_label("Note sull'atleta");
    classe(m_note, "tirella-hub-note");
    accessibile(m_note, "Note sull'atleta");
    m_note.signal_clicked().connect([this] { spawn(_apriNote(), "Errore apertura note: "); });
    m_colonna.pack_start(m_note, false, false);
    m_condivisi.set_label("Vedi Allenamenti Personali (Condivisi)");
    accessibile(m_condivisi, "Vedi Allenamenti Personali (Condivisi)");
    m_condivisi.signal_clicked().connect([this] { spawn(_apriCondivisi(), "Errore apertura condivisi: "); });
    m_colonna.pack_start(m_condivisi, false, false);

    classe(m_cartaGrafico, "tirella-card");
    m_cartaGrafico.set_border_width(6);
    m_titoloGrafico.set_text("Rendimento Atleta:");
    m_titoloGrafico.set_xalign(0);
    m_titoloGrafico.set_margin_start(8);
    m_titoloGrafico.set_margin_top(8);
    classe(m_titoloGrafico, "tirella-hub-sezione");
    m_cartaGrafico.pack_start(m_titoloGrafico, false, false);
    m_colonna.pack_start(m_cartaGrafico, false, false);

    m_titoloLista.set_text("Lista Allenamenti Assegnati:");
    m_titoloLista.set_xalign(0);
    classe(m_titoloLista, "tirella-hub-sezione");
    m_colonna.pack_start(m_titoloLista, false, false);
    m_vuoto.set_text("Nessun allenamento assegnato.");
    m_vuoto.set_xalign(0);
    classe(m_vuoto, "tirella-hub-grigio");
    // Hidden until _mostra sets it visible for an empty list.
    m_vuoto.set_no_show_all(true);
    m_colonna.pack_start(m_vuoto, false, false);
    m_colonna.set_margin_bottom(10);
    m_colonna.set_margin_start(14);
    m_colonna.set_margin_end(14);

    // Kind 0 is a month header: a label packed first, then a separator. The binder below relies on
    // the label being child 0.
    m_elenco.addKind({[] {
                          auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
                          box->set_margin_top(10);
                          box->set_margin_start(14);
                          box->set_margin_end(14);
                          box->pack_start(*etichetta("", "tirella-hub-mese"), false, false);
                          box->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
                          return std::unique_ptr<Gtk::Widget>(std::move(box));
                      },
                      [this](Gtk::Widget& w, size_t linea) {
                          // m_linee maps the line to its row. A header line exists only for rows
                          // with a header, so value_or("") never shows for those.
                          auto* mese = static_cast<Gtk::Label*>(static_cast<Gtk::Box&>(w).get_children()[0]);
                          mese->set_text(m_righe[m_linee[linea].riga].intestazione.value_or(""));
                      }});
    // Kind 1 is a training row; the kinds must follow the order of these addKind calls, matching
    // the 0/1 values _mostra writes.
    m_elenco.addKind({[this] { return _nuovaRiga(); }, [this](Gtk::Widget& w, size_t l) { _mostraRiga(w, l); }});
    // The buttons, chart and titles in m_colonna are the list's header, so they scroll together
    // with the rows.
    m_elenco.setHeader(m_colonna);
    m_elenco.setTopSpace(14);
    m_elenco.setBottomSpace(84); // room for the floating button
    m_pagina.pack_start(m_elenco, true, true);
    scaffold().setBody(m_pagina);

    m_assegna.set_label("Assegna");
    m_assegna.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_assegna.set_always_show_image(true);
    classe(m_assegna, "suggested-action");
    classe(m_assegna, "tirella-hub-fab");
    accessibile(m_assegna, "Assegna");
    m_assegna.signal_clicked().connect([this] { spawn(_apriNuovo(), "Errore apertura assegnazione: "); });
    scaffold().setFloatingButton(m_assegna);

    // Runs before the first load: m_caricato is false, so Assign starts disabled and the spinner
    // starts running.
    _aggiornaAbilitati();
    // Each fire of the global trigger reloads this athlete's list. The connection is kept so
    // dispose can drop it once the page is gone.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen(
        [this](const int&) { spawn(_caricaDati(), "Errore caricamento allenamenti: "); });
    spawn(_caricaDati(), "Errore caricamento allenamenti: ");
}

void HubAllenamentiAtletaPage::dispose() {
    m_ascoltoContatore.disconnect();
}

void HubAllenamentiAtletaPage::_aggiornaAbilitati() {
    // A list sent back must be built on the server's: nothing is assigned before a load succeeded.
    bool pronto = m_caricato && !m_caricamento;
    m_assegna.set_sensitive(pronto);
    m_elenco.rebind(); // the rows take the same sensitivity
    if (m_caricamento) {
        m_progresso.show();
        m_progresso.start();
    } else {
        m_progresso.stop();
        m_progresso.hide();
    }
}

// A load that throws shows the error row and leaves m_caricato as it was, so an earlier list stays
// usable. If leggiAllenamentiAssegnati returns nothing without throwing, the previous m_lista is
// kept, yet the load still counts as a success.
Task<void> HubAllenamentiAtletaPage::_caricaDati() {
    auto self = shared_from_this();
    m_caricamento = true;
    m_rigaErrore.hide();
    _aggiornaAbilitati();
    bool ok = false;
    try {
        auto lista = leggiAllenamentiAssegnati(co_await m_invia("get_allenamenti||" + m_tessera), oraLocale());
        // This check comes right after the await, before the reply replaces m_lista on a page that
        // may already be gone.
        if (!mounted()) co_return;
        if (lista) m_lista = std::move(*lista);
        ok = true;
    } catch (const std::exception& e) {
        log("Errore caricamento allenamenti: ", e.what());
    }
    if (!mounted()) co_return;
    m_caricamento = false;
    if (ok) {
        m_caricato = true;
        _mostra();
    } else {
        m_rigaErrore.show();
    }
    _aggiornaAbilitati();
}

// Rebuilds the chart from the current list, then flattens the rows into lines. Each row with a
// month header gets a header line (kind 0) before its row line (kind 1). For three rows with
// headers on rows 0 and 2, the kinds are {0, 1, 1, 0, 1} and m_lineaPerRiga is {1, 2, 4}.
void HubAllenamentiAtletaPage::_mostra() {
    // The old chart is removed from its box before make_unique replaces and destroys it, so the
    // box never holds a destroyed widget.
    if (m_grafico) m_cartaGrafico.remove(*m_grafico);
    m_grafico = std::make_unique<GraficoAtletaAdminWidget>(m_tessera, m_lista, m_invia);
    m_cartaGrafico.pack_start(*m_grafico, false, false);
    m_grafico->show_all();

    m_righe = righeAssegnati(m_lista, oraLocale());
    m_vuoto.set_visible(m_righe.empty());
    m_linee.clear();
    m_lineaPerRiga.clear();
    std::vector<int> tipi;
    for (size_t i = 0; i < m_righe.size(); ++i) {
        if (m_righe[i].intestazione) {
            m_linee.push_back({true, i});
            tipi.push_back(0);
        }
        m_lineaPerRiga.push_back(m_linee.size());
        m_linee.push_back({false, i});
        tipi.push_back(1);
    }
    m_elenco.setLines(std::move(tipi));
}

// A reusable row button. Its two labels come from etichetta as managed widgets and belong to testi
// once packed.
struct HubAllenamentiAtletaPage::RigaVista : Gtk::Button {
    Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL, 14};
    Gtk::Image icona, freccia;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label* data = etichetta("", "tirella-atleti-nome");
    Gtk::Label* tipo = etichetta("", "tirella-atleti-sotto");
};

// Creates an unbound row; _mostraRiga sets the texts and sensitivity each time it is bound to a
// line.
std::unique_ptr<Gtk::Widget> HubAllenamentiAtletaPage::_nuovaRiga() {
    auto b = std::make_unique<RigaVista>();
    classe(*b, "tirella-card");
    classe(*b, "tirella-atleti-carta");
    b->set_margin_start(14);
    b->set_margin_end(14);
    b->set_margin_top(1);
    b->set_margin_bottom(1);
    b->icona.set_from_icon_name("find-location-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    classe(b->icona, "tirella-hub-icona");
    b->testi.pack_start(*b->data, false, false);
    b->testi.pack_start(*b->tipo, false, false);
    b->freccia.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    b->riga.pack_start(b->icona, false, false);
    b->riga.pack_start(b->testi, true, true);
    b->riga.pack_start(b->freccia, false, false);
    b->add(b->riga);
    // The row reads its training when pressed: rows move between trainings as the list scrolls.
    b->signal_clicked().connect([this, b = b.get()] {
        // Header lines never get these buttons. The training index comes from the row's indice,
        // not from the line number.
        auto linea = m_elenco.lineOf(*b);
        if (!linea || *linea >= m_linee.size()) return;
        spawn(_apriDettaglio(m_righe[m_linee[*linea].riga].indice), "Errore apertura allenamento: ");
    });
    return b;
}

// Sensitivity is recomputed on every bind, which is why _aggiornaAbilitati calls rebind to update
// rows already in view.
void HubAllenamentiAtletaPage::_mostraRiga(Gtk::Widget& w, size_t linea) {
    auto& b = static_cast<RigaVista&>(w);
    const auto& r = m_righe[m_linee[linea].riga];
    b.data->set_text(r.data);
    b.tipo->set_text(r.tipo);
    accessibile(b, r.data + " " + r.tipo);
    b.set_sensitive(m_caricato && !m_caricamento);
}

// The guard repeats the Assign button's state. The new page gets the current list. Only a true
// result reloads; an empty or false result does not.
Task<void> HubAllenamentiAtletaPage::_apriNuovo() {
    auto self = shared_from_this();
    if (!m_caricato || m_caricamento) co_return;
    auto pagina = std::make_shared<NuovoAllenamentoAdminPage>(m_tessera, m_lista);
    pagina->impostaInvia(m_invia);
    auto esito = co_await navigator().push<bool>(pagina);
    if (!mounted()) co_return;
    if (esito.value_or(false)) co_await _caricaDati();
}

// indice comes from m_righe and is checked against m_lista's size before it is used as an index.
Task<void> HubAllenamentiAtletaPage::_apriDettaglio(size_t indice) {
    auto self = shared_from_this();
    if (!m_caricato || m_caricamento || indice >= m_lista.size()) co_return;
    // The page gets its own copy and index: a reload here never moves it onto another training.
    auto pagina = std::make_shared<DettaglioAllenamentoAdminPage>(m_tessera, m_lista[indice], m_lista, indice);
    pagina->impostaInvia(m_invia);
    auto esito = co_await navigator().push<bool>(pagina);
    if (!mounted()) co_return;
    if (esito.value_or(false)) co_await _caricaDati();
}

// The notes page's result is ignored, so returning from it never reloads the hub.
Task<void> HubAllenamentiAtletaPage::_apriNote() {
    auto self = shared_from_this();
    auto pagina = std::make_shared<NotaIstruttoreAdminPage>(m_tessera);
    pagina->impostaInvia(m_invia);
    co_await navigator().pushAny(pagina);
}

// The shared-trainings page is titled with surname then name, the same order as this hub's title.
Task<void> HubAllenamentiAtletaPage::_apriCondivisi() {
    auto self = shared_from_this();
    auto pagina = std::make_shared<AllenamentiPersonaliAtletaPage>(m_tessera, m_cognome + " " + m_nome);
    pagina->impostaInvia(m_invia);
    co_await navigator().pushAny(pagina);
}

} // namespace tirella
