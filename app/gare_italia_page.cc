/*
 * Builds a nationwide race search: a collapsible advanced panel with period, region, type and
 * class filters, and a grid of region buttons for a quick search. DialogScelta is a searchable
 * checklist dialog that hands back the ticked keys through close(std::any). GareItaliaPage keeps
 * the current choices in its m_scelta fields, and each change ends in _aggiorna, which rewrites
 * the labels, accessible names and clear buttons from them. Both searches push a GareRegionePage
 * with an address built on the support site; that page downloads the text, turns it into rows and,
 * for a quick search, scrolls smoothly to the current month once the list is laid out.
 */
#include "app/gare_italia_page.h"

#include <algorithm>

#include "app/dettaglio_gara.h"
#include "app/gestore_rete.h"
#include "app/lista_gare.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

// Style classes shared by all three screens; each adds them with addScreenCss before using them.
const char* const kCss = R"(
.tirella-calend-colonna { padding: 12px; }
.tirella-calend-avanzata { padding: 12px 14px; }
.tirella-calend-avanzata-titolo { font-weight: bold; font-size: 16px; }
.tirella-calend-sottotitolo { color: alpha(@t_on_surface, 0.7); }
.tirella-calend-filtro { background-image: none; background-color: alpha(@t_on_surface, 0.05); border: none;
                         box-shadow: none; text-shadow: none; border-radius: 10px; padding: 10px 12px; }
.tirella-calend-filtro-elenco { color: alpha(@t_on_surface, 0.7); font-size: 12px; }
.tirella-calend-pulisci { background: none; border: none; box-shadow: none; padding: 4px; }
.tirella-calend-titolo-rapida { font-weight: bold; font-size: 17px; margin: 18px 4px 8px 4px; }
.tirella-calend-regione { background-image: none; background-color: @t_card; border-radius: 12px; border: none;
                          box-shadow: none; text-shadow: none; padding: 4px 8px; }
.tirella-calend-regione label { font-weight: bold; }
.tirella-calend-regione-estero { color: @t_primary; }
.tirella-calend-mappa { opacity: 0.5; }
.tirella-calend-vuoto { font-weight: bold; font-size: 16px; padding: 24px; }
.tirella-calend-dialogo { padding: 18px; min-width: 320px; }
.tirella-calend-dialogo-titolo { font-weight: bold; font-size: 18px; }
.tirella-calend-avvia { font-weight: bold; }
)";

// Widest the content column grows, in pixels; wider allocations become equal side margins.
constexpr int kLarghezzaMassima = 900;

// The region picture drawn in the theme's primary colour: the files hold only their alpha.
Glib::RefPtr<Gdk::Pixbuf> immagineTinta(const std::string& percorso, int lato) {
    Glib::RefPtr<Gdk::Pixbuf> pb;
    try {
        // Loaded already scaled to lato by lato; add_alpha guarantees an alpha channel, so the
        // per-pixel loop below can index channels 0 to 2 and leave the alpha untouched.
        pb = Gdk::Pixbuf::create_from_file(percorso, lato, lato)->add_alpha(false, 0, 0, 0);
    } catch (const Glib::Error&) {
        return {};
    }
    // Falls back to a fixed colour when the palette has no primary colour.
    Gdk::RGBA c(currentPalette().primary.empty() ? "#ff7f2a" : currentPalette().primary);
    // Channels go from 0..1 to 0..255 by truncation, for example 0.5 becomes 127.
    auto r = guint8(c.get_red() * 255), g = guint8(c.get_green() * 255), b = guint8(c.get_blue() * 255);
    guint8* px = pb->get_pixels();
    int n = pb->get_n_channels(), stride = pb->get_rowstride();
    // Every pixel's RGB is overwritten and its alpha kept, so the picture's shape comes from alpha
    // alone; rows are stepped by rowstride because rows may be padded beyond width times channels.
    for (int y = 0; y < pb->get_height(); ++y)
        for (int x = 0; x < pb->get_width(); ++x) {
            guint8* p = px + y * stride + x * n;
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return pb;
}

// Three outcomes: no region file gives a travel icon styled as abroad, an unloadable picture gives
// a faded location icon, otherwise the tinted picture, all 34 pixels.
Gtk::Widget* iconaRegione(const std::string& nome) {
    auto* img = Gtk::make_managed<Gtk::Image>();
    auto file = immagineRegione(nome);
    if (!file) {
        img->set_from_icon_name("emoji-travel-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        img->set_pixel_size(34);
        classe(*img, "tirella-calend-regione-estero");
        return img;
    }
    std::string relativo = "assets/icone/regioni/" + *file + ".png";
    // The asset path goes through the engine view when one exists, else stays relative.
    auto pb = immagineTinta(EngineView::exists() ? EngineView::instance().assetPath(relativo) : relativo, 34);
    if (pb) {
        img->set(pb);
    } else {
        img->set_from_icon_name("mark-location-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        img->set_pixel_size(34);
        classe(*img, "tirella-calend-mappa");
    }
    return img;
}

// Converts between Glib::Date and Giorno field by field; Glib months count January as 1.
Giorno giornoDa(const Glib::Date& d) { return {int(d.get_year()), int(d.get_month()), int(d.get_day())}; }
Glib::Date dataDa(const Giorno& g) { return Glib::Date(Glib::Date::Day(g.giorno), Glib::Date::Month(g.mese), g.anno); }

// A filter row: the button with its texts, and a clear button beside it.
void preparaFiltro(Gtk::Box& contenitore, Gtk::Button& pulsante, Gtk::Label& testo, Gtk::Label* elenco,
                   Gtk::Button& pulisci, const char* icona, const std::string& nomePulisci) {
    // The optional list label and the clear button are set no-show-all, so a show_all on the row
    // never reveals them; _aggiorna alone decides their visibility.
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* dentro = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    dentro->pack_start(*Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_BUTTON), false, false);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    testo.set_xalign(0);
    testi->pack_start(testo, false, false);
    if (elenco) {
        elenco->set_xalign(0);
        elenco->set_ellipsize(Pango::ELLIPSIZE_END);
        elenco->set_no_show_all(true);
        classe(*elenco, "tirella-calend-filtro-elenco");
        testi->pack_start(*elenco, false, false);
    }
    dentro->pack_start(*testi, true, true);
    pulsante.add(*dentro);
    classe(pulsante, "tirella-calend-filtro");
    riga->pack_start(pulsante, true, true);
    pulisci.set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_BUTTON);
    pulisci.set_no_show_all(true);
    pulisci.set_valign(Gtk::ALIGN_CENTER);
    classe(pulisci, "tirella-calend-pulisci");
    accessibile(pulisci, nomePulisci);
    riga->pack_start(pulisci, false, false);
    contenitore.pack_start(*riga, false, false);
}

} // namespace

// ---- Chooser -----------------------------------------------------------------------------------

DialogScelta::DialogScelta(std::string titolo, const std::vector<VoceScelta>& voci, std::vector<std::string> scelte)
    : m_voci(voci), m_scelte(std::move(scelte)) {
    // m_voci is a copy of the items and m_scelte starts from the keys passed in.
    addScreenCss(kCss);
    setTitle(titolo);
    m_cornice.set_spacing(10);
    classe(m_cornice, "tirella-calend-dialogo");
    m_titolo.set_text(titolo);
    m_titolo.set_xalign(0);
    classe(m_titolo, "tirella-calend-dialogo-titolo");
    m_cornice.pack_start(m_titolo, false, false);
    m_cerca.set_placeholder_text("Cerca...");
    accessibile(m_cerca, "Cerca...");
    m_cerca.signal_search_changed().connect([this] { _filtra(); });
    m_cornice.pack_start(m_cerca, false, false);
    for (const auto& v : m_voci) {
        Riga r{v, std::make_unique<Gtk::CheckButton>(v.etichetta)};
        accessibile(*r.check, v.etichetta);
        // A box starts ticked only when its key is already among the choices.
        r.check->set_active(std::find(m_scelte.begin(), m_scelte.end(), v.chiave) != m_scelte.end());
        // Keeps m_scelte in step with the boxes: a key is added only if missing and removed only
        // if present, so it never repeats, and the vector keeps toggle order. The raw pointer
        // stays valid because each check lives in its own unique_ptr, unmoved by moving the Riga.
        r.check->signal_toggled().connect([this, chiave = v.chiave, c = r.check.get()] {
            auto it = std::find(m_scelte.begin(), m_scelte.end(), chiave);
            if (c->get_active() && it == m_scelte.end()) m_scelte.push_back(chiave);
            if (!c->get_active() && it != m_scelte.end()) m_scelte.erase(it);
        });
        m_lista.pack_start(*r.check, false, false);
        m_righe.push_back(std::move(r));
    }
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_min_content_height(300);
    m_scorri.set_max_content_height(420);
    m_scorri.set_propagate_natural_height(true);
    m_scorri.add(m_lista);
    m_cornice.pack_start(m_scorri, true, true);
    m_pulsanti.set_spacing(8);
    m_pulsanti.set_halign(Gtk::ALIGN_END);
    m_pulsanti.pack_start(m_annulla, false, false);
    m_pulsanti.pack_start(m_conferma, false, false);
    classe(m_conferma, "tirella-primary-button");
    // Closing with no value leaves the result empty, which callers read as no change.
    m_annulla.signal_clicked().connect([this] { close(); });
    // Confirm hands back the current key vector inside a std::any.
    m_conferma.signal_clicked().connect([this] { close(std::any(m_scelte)); });
    m_cornice.pack_start(m_pulsanti, false, false);
    m_cornice.show_all();
    setInitialFocus(m_cerca);
}

// Shows a row only when its key appears among filtraVoci's matches for the search text; matching
// is by key, not by label.
void DialogScelta::_filtra() {
    auto visibili = filtraVoci(m_voci, m_cerca.get_text().raw());
    for (auto& r : m_righe) {
        bool vis = std::any_of(visibili.begin(), visibili.end(), [&](const VoceScelta& v) { return v.chiave == r.voce.chiave; });
        r.check->set_visible(vis);
    }
}

// Returns just the rows the search currently shows, in item order.
std::vector<Gtk::CheckButton*> DialogScelta::righe() {
    std::vector<Gtk::CheckButton*> v;
    for (auto& r : m_righe)
        if (r.check->get_visible()) v.push_back(r.check.get());
    return v;
}

// ---- Search page -------------------------------------------------------------------------------

GareItaliaPage::GareItaliaPage(bool lite) : m_lite(lite) {}
GareItaliaPage::~GareItaliaPage() = default;

void GareItaliaPage::build() {
    // The lite variant hides the title bar instead of setting a title.
    if (m_lite)
        scaffold().setTitleBarVisible(false);
    else
        scaffold().setTitle("Gare d'Italia");
    scaffold().setBody(contenuto());
}

// Builds the widgets once on first use, so the content can be asked for without build().
Gtk::Widget& GareItaliaPage::contenuto() {
    if (!m_costruita) _costruisci();
    return m_scorri;
}

void GareItaliaPage::_costruisci() {
    // Set first so any reentrant call to contenuto during building does not build again.
    m_costruita = true;
    addScreenCss(kCss);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_vexpand(true);
    m_colonna.set_spacing(6);
    m_colonna.set_valign(Gtk::ALIGN_START);
    classe(m_colonna, "tirella-calend-colonna");

    // Advanced search, collapsed at first.
    auto* titolo = Gtk::make_managed<Gtk::Label>("Ricerca Avanzata (Filtri)");
    titolo->set_xalign(0);
    classe(*titolo, "tirella-calend-avanzata-titolo");
    auto* sotto = Gtk::make_managed<Gtk::Label>("Cerca per date, tipologie e classi...");
    sotto->set_xalign(0);
    classe(*sotto, "tirella-calend-sottotitolo");
    m_testaAvanzata.pack_start(*titolo, false, false);
    m_testaAvanzata.pack_start(*sotto, false, false);
    m_testaAvanzata.show_all();
    m_avanzata.set_label_widget(m_testaAvanzata);
    accessibile(m_avanzata, "Ricerca Avanzata (Filtri)");
    classe(m_avanzata, "tirella-card");
    classe(m_avanzata, "tirella-calend-avanzata");
    m_filtri.set_spacing(8);
    m_filtri.set_margin_top(10);

    // The period row has no list label, hence the null pointer.
    preparaFiltro(m_filtri, m_periodo, m_testoPeriodo, nullptr, m_pulisciPeriodo, "x-office-calendar-symbolic",
                  "Cancella periodo");
    preparaFiltro(m_filtri, m_regioni, m_testoRegioni, &m_elencoRegioni, m_pulisciRegioni, "mark-location-symbolic",
                  "Cancella regioni");
    preparaFiltro(m_filtri, m_tipi, m_testoTipi, &m_elencoTipi, m_pulisciTipi, "view-list-symbolic",
                  "Cancella tipologie");
    // Each filter button runs its chooser as a coroutine; errors are reported with the given
    // prefix.
    m_periodo.signal_clicked().connect([this] { spawn(_scegliPeriodo(), "Errore scelta periodo: "); });
    m_regioni.signal_clicked().connect([this] { spawn(_scegliRegioni(), "Errore scelta regioni: "); });
    m_tipi.signal_clicked().connect([this] { spawn(_scegliTipi(), "Errore scelta tipologie: "); });
    // Each clear button drops only its own choice, then refreshes the texts.
    m_pulisciPeriodo.signal_clicked().connect([this] {
        m_sceltaPeriodo.reset();
        _aggiorna();
    });
    m_pulisciRegioni.signal_clicked().connect([this] {
        m_sceltaRegioni.clear();
        _aggiorna();
    });
    m_pulisciTipi.signal_clicked().connect([this] {
        m_sceltaTipi.clear();
        _aggiorna();
    });

    auto* rigaClasse = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* etichettaClasse = Gtk::make_managed<Gtk::Label>("Classe Evento");
    rigaClasse->pack_start(*etichettaClasse, false, false);
    // The first entry has an empty id standing for every class.
    m_classe.append("", "Tutte le classi");
    for (const auto& c : classiEvento())
        m_classe.append(c.chiave, c.etichetta);
    m_classe.set_active(0);
    accessibile(m_classe, "Classe Evento");
    m_classe.signal_changed().connect([this] {
        // Ignores the change _aggiorna itself causes through set_active_id, so refreshing never
        // feeds back into the choice.
        if (m_aggiornando) return;
        std::string id = m_classe.get_active_id();
        // An empty id means no class filter.
        m_sceltaClasse = id.empty() ? std::nullopt : std::optional<std::string>(id);
        _aggiorna();
    });
    rigaClasse->pack_start(m_classe, true, true);
    m_pulisciClasse.set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_pulisciClasse.set_no_show_all(true);
    classe(m_pulisciClasse, "tirella-calend-pulisci");
    accessibile(m_pulisciClasse, "Cancella classe");
    m_pulisciClasse.signal_clicked().connect([this] {
        m_sceltaClasse.reset();
        _aggiorna();
    });
    rigaClasse->pack_start(m_pulisciClasse, false, false);
    m_filtri.pack_start(*rigaClasse, false, false);

    auto* pulsanti = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    pulsanti->set_homogeneous(false);
    accessibile(m_resetta, "Resetta");
    accessibile(m_avvia, "Avvia Ricerca");
    classe(m_avvia, "tirella-primary-button");
    classe(m_avvia, "tirella-calend-avvia");
    m_resetta.signal_clicked().connect([this] { _resetta(); });
    m_avvia.signal_clicked().connect([this] { _apriRicercaAvanzata(); });
    pulsanti->pack_start(m_resetta, true, true);
    pulsanti->pack_start(m_avvia, true, true);
    // "Avvia Ricerca" twice as wide as "Resetta".
    pulsanti->signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // Allocation minus the 8 pixel spacing, in thirds: 308 wide gives 100 for Resetta; the
        // request is only touched when it differs, avoiding a resize on every allocation.
        int w = (a.get_width() - 8) / 3;
        if (m_resetta.get_width() != w) m_resetta.set_size_request(w, -1);
    });
    m_filtri.pack_start(*pulsanti, false, false);
    m_filtri.show_all();
    // Hidden while the panel is closed: a closed panel's controls would still take Tab.
    m_filtri.set_no_show_all(true);
    m_filtri.hide();
    m_avanzata.property_expanded().signal_changed().connect(
        [this] { m_filtri.set_visible(m_avanzata.get_expanded()); });
    m_avanzata.add(m_filtri);
    m_colonna.pack_start(m_avanzata, false, false);

    m_titoloRapida.set_text("Ricerca Rapida: Seleziona Regione");
    m_titoloRapida.set_xalign(0);
    classe(m_titoloRapida, "tirella-calend-titolo-rapida");
    m_colonna.pack_start(m_titoloRapida, false, false);

    // One button per region in regioniGare order; pulsanteRegione relies on the same index order.
    // The buttons are owned by the vector so they survive being removed from the grid when columns
    // change.
    for (const auto& r : regioniGare()) {
        auto b = std::make_unique<Gtk::Button>();
        auto* dentro = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        dentro->set_halign(Gtk::ALIGN_CENTER);
        dentro->pack_start(*iconaRegione(r.chiave), false, false);
        auto* nome = Gtk::make_managed<Gtk::Label>(r.chiave);
        nome->set_ellipsize(Pango::ELLIPSIZE_END);
        dentro->pack_start(*nome, false, true);
        b->add(*dentro);
        classe(*b, "tirella-calend-regione");
        accessibile(*b, r.chiave);
        b->set_hexpand(true);
        b->signal_clicked().connect([this, nome = r.chiave] { _apriRicercaRapida(nome); });
        m_pulsantiRegioni.push_back(std::move(b));
    }
    m_griglia.set_row_spacing(10);
    m_griglia.set_column_spacing(10);
    m_griglia.set_column_homogeneous(true);
    m_colonna.pack_start(m_griglia, false, false);

    m_scorri.add(m_colonna);
    // The content is at most 900 wide, centred; the grid's columns follow the width.
    m_scorri.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        int w = a.get_width();
        // Margins and grid layout change at idle rather than inside size-allocate, which would
        // otherwise change sizes mid-allocation; the weak pointer skips the work if the page is
        // gone. With 1100 wide the margins are (1100 - 900) / 2 = 100 each and the grid gets
        // min(1100, 900) - 24 = 876.
        Glib::signal_idle().connect_once(
            [p = std::weak_ptr<Page>(shared_from_this()), this, w] {
                if (!p.lock()) return;
                int margine = std::max(0, (w - kLarghezzaMassima) / 2);
                if (m_colonna.get_margin_start() != margine) {
                    m_colonna.set_margin_start(margine);
                    m_colonna.set_margin_end(margine);
                }
                _disponiRegioni(std::min(w, kLarghezzaMassima) - 24);
            },
            Glib::PRIORITY_HIGH_IDLE);
    });
    // Until a real allocation arrives, the layout uses the engine view's width, or 400 without
    // one.
    int iniziale = EngineView::exists() ? EngineView::instance().get_allocated_width() : 400;
    _disponiRegioni(std::min(iniziale, kLarghezzaMassima) - 24);
    _aggiorna();
    m_scorri.show_all();
}

void GareItaliaPage::_disponiRegioni(int larghezza) {
    int colonne = colonneRegioni(larghezza);
    // Button height is the cell width over 2.5, at least 40: 876 wide in 3 columns gives (876 -
    // 20) / 3 = 285, then 114.
    int altezza = std::max(40, int(((larghezza - 10 * (colonne - 1)) / colonne) / 2.5));
    // Nothing to redo when the column count is unchanged and the first button already has that
    // height.
    if (colonne == m_colonne && !m_pulsantiRegioni.empty() && m_pulsantiRegioni[0]->get_height() == altezza) return;
    m_colonne = colonne;
    // Every button is detached and reattached row by row: index i goes to column i % colonne, row
    // i / colonne.
    for (auto& b : m_pulsantiRegioni)
        if (b->get_parent()) m_griglia.remove(*b);
    for (size_t i = 0; i < m_pulsantiRegioni.size(); ++i) {
        m_pulsantiRegioni[i]->set_size_request(-1, altezza);
        m_griglia.attach(*m_pulsantiRegioni[i], int(i) % colonne, int(i) / colonne);
    }
    m_griglia.show_all();
}

// Rebuilds every filter text from the choices; for example two regions read "2 Regioni
// selezionate" with the list under it, and the accessible name joins the two.
void GareItaliaPage::_aggiorna() {
    m_testoPeriodo.set_text(testoPeriodo(m_sceltaPeriodo));
    accessibile(m_periodo, testoPeriodo(m_sceltaPeriodo));
    m_pulisciPeriodo.set_visible(m_sceltaPeriodo.has_value());

    std::string regioni = m_sceltaRegioni.empty() ? "Tutte le Regioni"
                                                  : std::to_string(m_sceltaRegioni.size()) + " Regioni selezionate";
    m_testoRegioni.set_text(regioni);
    m_elencoRegioni.set_text(etichetteScelte({}, m_sceltaRegioni));
    m_elencoRegioni.set_visible(!m_sceltaRegioni.empty());
    accessibile(m_regioni, m_sceltaRegioni.empty() ? regioni : regioni + ": " + etichetteScelte({}, m_sceltaRegioni));
    m_pulisciRegioni.set_visible(!m_sceltaRegioni.empty());

    std::string tipi = m_sceltaTipi.empty() ? "Tutte le Tipologie"
                                            : std::to_string(m_sceltaTipi.size()) + " Tipologie selezionate";
    m_testoTipi.set_text(tipi);
    m_elencoTipi.set_text(etichetteScelte(tipiGare(), m_sceltaTipi));
    m_elencoTipi.set_visible(!m_sceltaTipi.empty());
    accessibile(m_tipi, m_sceltaTipi.empty() ? tipi : tipi + ": " + etichetteScelte(tipiGare(), m_sceltaTipi));
    m_pulisciTipi.set_visible(!m_sceltaTipi.empty());

    // The flag stops the combo's changed handler from treating this programmatic selection as a
    // user choice.
    m_aggiornando = true;
    m_classe.set_active_id(m_sceltaClasse.value_or(""));
    m_aggiornando = false;
    m_pulisciClasse.set_visible(m_sceltaClasse.has_value());
}

void GareItaliaPage::_resetta() {
    m_sceltaPeriodo.reset();
    m_sceltaRegioni.clear();
    m_sceltaTipi.clear();
    m_sceltaClasse.reset();
    _aggiorna();
}

void GareItaliaPage::impostaPeriodo(std::optional<Periodo> p) {
    m_sceltaPeriodo = p;
    _aggiorna();
}

// Finds the button by its index in regioniGare; null for an unknown name.
Gtk::Button* GareItaliaPage::pulsanteRegione(const std::string& nome) {
    const auto& r = regioniGare();
    for (size_t i = 0; i < r.size() && i < m_pulsantiRegioni.size(); ++i)
        if (r[i].chiave == nome) return m_pulsantiRegioni[i].get();
    return nullptr;
}

// The advanced address joins the support site with a path built from all four filters.
std::string GareItaliaPage::indirizzoAvanzato() const {
    return Settings::get().supportSite + percorsoRicercaAvanzata(m_sceltaPeriodo, m_sceltaRegioni, m_sceltaTipi,
                                                                  m_sceltaClasse);
}

Task<void> GareItaliaPage::_scegliPeriodo() {
    auto self = shared_from_this();
    // The picker opens on the current period, or from today to 60 days on; choices are bounded to
    // 2020 through 2030.
    std::optional<DateRange> iniziale;
    if (m_sceltaPeriodo) {
        iniziale = DateRange{dataDa(m_sceltaPeriodo->dal), dataDa(m_sceltaPeriodo->al)};
    } else {
        Glib::Date oggi;
        oggi.set_time_current();
        Glib::Date fine = oggi;
        fine.add_days(60);
        iniziale = DateRange{oggi, fine};
    }
    auto scelto = co_await pickDateRange(iniziale, Glib::Date(1, Glib::Date::JANUARY, 2020),
                                         Glib::Date(1, Glib::Date::JANUARY, 2030));
    // A cancelled picker or an inactive page leaves the period as it was.
    if (!_attiva() || !scelto) co_return;
    m_sceltaPeriodo = Periodo{giornoDa(scelto->start), giornoDa(scelto->end)};
    _aggiorna();
}

Task<void> GareItaliaPage::_scegliRegioni() {
    auto self = shared_from_this();
    // The dialog starts from the current regions; the page is kept alive across the await.
    auto d = std::make_shared<DialogScelta>("Scegli Regioni", vociRegioni(), m_sceltaRegioni);
    std::any r = co_await Overlay::instance().showDialog(d, true);
    if (!_attiva()) co_return;
    // Only a confirmed dialog holds a key vector; an empty result keeps the choices.
    if (auto* v = std::any_cast<std::vector<std::string>>(&r)) {
        m_sceltaRegioni = *v;
        _aggiorna();
    }
}

Task<void> GareItaliaPage::_scegliTipi() {
    auto self = shared_from_this();
    // Same flow as the regions, over the race types.
    auto d = std::make_shared<DialogScelta>("Tipo di Gara", tipiGare(), m_sceltaTipi);
    std::any r = co_await Overlay::instance().showDialog(d, true);
    if (!_attiva()) co_return;
    if (auto* v = std::any_cast<std::vector<std::string>>(&r)) {
        m_sceltaTipi = *v;
        _aggiorna();
    }
}

void GareItaliaPage::_apriRicercaRapida(const std::string& regione) {
    if (!EngineView::exists()) return;
    // A quick search titles the results after the region, builds its address from the region and
    // the current local time, and asks for the scroll to the current month.
    EngineView::instance().navigator().show(std::make_shared<GareRegionePage>(
        regione, Settings::get().supportSite + percorsoRicercaRapida(regione, oraLocale()), "", true, m_lite));
}

void GareItaliaPage::_apriRicercaAvanzata() {
    if (!EngineView::exists()) return;
    // An advanced search has no region, a fixed title and no scroll.
    EngineView::instance().navigator().show(
        std::make_shared<GareRegionePage>("", indirizzoAvanzato(), "Risultati Ricerca", false, m_lite));
}

// ---- Results -----------------------------------------------------------------------------------

GareRegionePage::GareRegionePage(std::string regione, std::string indirizzo, std::string titolo, bool scorri, bool lite)
    : m_regione(std::move(regione)), m_indirizzo(std::move(indirizzo)), m_titolo(std::move(titolo)),
      m_scorriAlMese(scorri), m_lite(lite) {}

GareRegionePage::~GareRegionePage() = default;

void GareRegionePage::build() {
    addScreenCss(kCss);
    // Title is "Gare" plus the region unless an explicit title was given.
    scaffold().setTitle(m_titolo.empty() ? "Gare " + m_regione : m_titolo);
    m_attesa.set_size_request(40, 40);
    m_attesa.set_halign(Gtk::ALIGN_CENTER);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    m_attesa.start();
    m_vuoto.set_text("Nessuna gara trovata per questi criteri.");
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    m_vuoto.set_line_wrap(true);
    classe(m_vuoto, "tirella-calend-vuoto");
    m_lista = std::make_unique<ListaGare>();
    m_lista->setBottomSpace(16);
    m_lista->onApri = [this](const Json& gara) { spawn(_apriDettaglio(gara), "Errore apertura gara: "); };
    // The stack starts on the spinner; _mostra later switches to the empty message or the list.
    m_stato.add(m_attesa, "attesa");
    m_stato.add(m_vuoto, "vuoto");
    m_stato.add(*m_lista, "lista");
    m_stato.show_all();
    m_stato.set_visible_child("attesa");
    scaffold().setBody(m_stato);
    spawn(_scaricaGareRegione(), "Errore calendario gare: ");
}

Task<void> GareRegionePage::_scaricaGareRegione() {
    auto self = shared_from_this();
    std::string testo;
    try {
        // A failed download is only logged: the rows are then built from whatever text arrived,
        // empty on failure.
        testo = co_await GestoreRete::scaricaTesto(m_indirizzo);
    } catch (const std::exception& e) {
        log("Errore scaricamento gare: ", e.what());
    }
    // The page may have been closed during the download.
    if (!mounted()) co_return;
    auto ora = oraLocale();
    m_righe = righeGare(leggiCalendario(testo), ora, RegolaData::DettaglioCalendario);
    // m_bersaglio is the row of the current month, the scroll target.
    m_bersaglio = rigaMeseCorrente(m_righe, ora);
    m_caricamento = false;
    _mostra();
}

void GareRegionePage::_mostra() {
    m_attesa.stop();
    // No rows shows the empty message and skips the list.
    if (m_righe.empty()) {
        m_stato.set_visible_child("vuoto");
        return;
    }
    m_lista->mostra(m_righe);
    m_stato.set_visible_child("lista");
    // Scrolls at most once, only when asked for and a target row exists.
    if (!m_scorriAlMese || !m_bersaglio || m_scorrimentoFatto) return;
    // After the first allocation: the lines' heights are measured then, and with them the header's place.
    auto attesa = std::make_shared<sigc::connection>();
    *attesa = m_lista->layout().signal_size_allocate().connect([this, attesa](Gtk::Allocation&) {
        attesa->disconnect();
        Glib::signal_idle().connect_once([p = std::weak_ptr<Page>(shared_from_this()), this] {
            if (p.lock() && mounted()) _scorriAlMese();
        });
    });
}

void GareRegionePage::_scorriAlMese() {
    if (m_scorrimentoFatto || !m_bersaglio) return;
    m_scorrimentoFatto = true;
    auto adj = m_lista->get_vadjustment();
    double da = adj->get_value();
    // The target is clamped into the scrollable range: lower 0, upper 5000 and page 800 allow at
    // most 4200, so a row at 4500 scrolls to 4200.
    double a = std::clamp(double(m_lista->cima(*m_bersaglio)), adj->get_lower(),
                          std::max(adj->get_lower(), adj->get_upper() - adj->get_page_size()));
    // A move under one pixel is not animated.
    if (std::abs(a - da) < 1) return;
    // 600 ms, ease in and out, on the frame clock.
    gint64 inizio = -1;
    // Frame times are in microseconds, so 600000 is 600 ms; the first frame fixes the start. The
    // ease is quadratic in and out: f 0.25 gives 0.125, f 0.75 gives 0.875. Returning false at f
    // equal to 1 removes the callback.
    m_lista->add_tick_callback([adj, da, a, inizio](const Glib::RefPtr<Gdk::FrameClock>& orologio) mutable {
        gint64 t = orologio->get_frame_time();
        if (inizio < 0) inizio = t;
        double f = std::min(1.0, double(t - inizio) / 600000.0);
        double e = f < 0.5 ? 2 * f * f : 1 - (-2 * f + 2) * (-2 * f + 2) / 2;
        adj->set_value(da + (a - da) * e);
        return f < 1.0;
    });
}

Task<void> GareRegionePage::_apriDettaglio(Json gara) {
    auto self = shared_from_this();
    // Pushes the race detail, keeping this page alive while it is shown.
    co_await navigator().pushAny(std::make_shared<DettaglioGaraPage>(std::move(gara), m_lite));
}

} // namespace tirella
