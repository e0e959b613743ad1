/*
 * Builds the home screen's tool tiles: each tool becomes a button with a coloured round icon and a
 * wrapped title, and a click builds a URL and hands it to the apri callback. The Regola callback
 * maps a width to a layout: either two rows that scroll sideways in a grid, or centred rows of
 * perRiga square tiles of side lato. The tiles are owned through unique_ptr, so they can be
 * detached and re-parented whenever the layout changes. Every size allocation schedules disponi,
 * which rebuilds only when the layout key changes, and the weak m_vivo guard keeps a late callback
 * from touching a destroyed grid.
 */
#include "app/griglia_strumenti.h"

#include "app/widget_comuni.h"
#include "engine/settings.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Icons and colours of the tools, in the order of the tools list.
struct AspettoStrumento {
    const char* icona;
    const char* colore;
};
// Tiles take icon and colour by index modulo the 10 entries, so the eleventh tool looks like the
// first.
const AspettoStrumento kAspetti[] = {
    {"starred-symbolic", "#FFA000"},           {"find-location-symbolic", "#43A047"},
    {"media-record-symbolic", "#E53935"},      {"camera-video-symbolic", "#8E24AA"},
    {"accessories-calculator-symbolic", "#1E88E5"}, {"alarm-symbolic", "#00897B"},
    {"object-flip-horizontal-symbolic", "#6D4C41"}, {"view-refresh-symbolic", "#3949AB"},
    {"view-grid-symbolic", "#00ACC1"},         {"x-office-calendar-symbolic", "#F4511E"},
};

// The static flag installs the screen CSS once per process; it defines one class per palette
// index, .tirella-home-tool-0 to .tirella-home-tool-9.
void installaStile() {
    static bool fatto = false;
    if (fatto) return;
    fatto = true;
    std::string css =
        ".tirella-home-tool { background: none; border: none; box-shadow: none; padding: 0; }\n"
        ".tirella-home-tool-icon { border-radius: 999px; min-width: 52px; min-height: 52px; color: white; }\n"
        ".tirella-home-tool-label { font-size: 11px; }\n";
    for (size_t i = 0; i < std::size(kAspetti); ++i)
        css += ".tirella-home-tool-" + std::to_string(i) + " { background-color: " + kAspetti[i].colore + "; }\n";
    addScreenCss(css);
}

// Removing the tiles, which are owned by unique_ptr and not managed, detaches them without
// destroying them, so disponi can place them again.
void stacca(Gtk::Widget& w) {
    if (auto* p = w.get_parent()) p->remove(w);
}

} // namespace

GrigliaStrumenti::GrigliaStrumenti(std::vector<Strumento> strumenti, Regola regola,
                                   std::function<void(const std::string&)> apri)
    : m_lista(std::move(strumenti)), m_regola(std::move(regola)), m_apri(std::move(apri)) {
    installaStile();
    m_strumenti.set_spacing(10);
    // Lends its width to the tiles, never takes theirs.
    set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    set_propagate_natural_height(true);
    add(m_strumenti);
    signal_size_allocate().connect([this](Gtk::Allocation&) {
        // Re-laid out after the allocation settles (a change of the tiles re-allocates again), before
        // the next frame is drawn rather than whenever the loop is idle.
        Glib::signal_idle().connect_once(
            [vivo = std::weak_ptr<bool>(m_vivo), this] {
                if (vivo.lock()) disponi();
            },
            Glib::PRIORITY_HIGH_IDLE);
    });
    _costruisci();
}

// The guard is reset first so any queued idle callback is neutralised; the tiles are then detached
// from their current parents before the members holding them are destroyed.
GrigliaStrumenti::~GrigliaStrumenti() {
    m_vivo.reset();
    for (auto& t : m_tessere) stacca(*t);
}

void GrigliaStrumenti::_costruisci() {
    for (size_t i = 0; i < m_lista.size(); ++i) {
        const auto& s = m_lista[i];
        auto b = std::make_unique<Gtk::Button>();
        classe(*b, "tirella-home-tool");
        auto* col = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
        col->set_valign(Gtk::ALIGN_CENTER);
        auto* cerchio = Gtk::make_managed<Gtk::Box>();
        classe(*cerchio, "tirella-home-tool-icon");
        cerchio->get_style_context()->add_class("tirella-home-tool-" + std::to_string(i % std::size(kAspetti)));
        cerchio->set_halign(Gtk::ALIGN_CENTER);
        auto* icona =
            Gtk::make_managed<Gtk::Image>(kAspetti[i % std::size(kAspetti)].icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
        icona->set_hexpand(true);
        icona->set_vexpand(true);
        cerchio->pack_start(*icona, true, true);
        auto* l = Gtk::make_managed<Gtk::Label>(s.titolo);
        classe(*l, "tirella-home-tool-label");
        l->set_justify(Gtk::JUSTIFY_CENTER);
        l->set_line_wrap(true);
        l->set_max_width_chars(10);
        col->pack_start(*cerchio, false, false);
        col->pack_start(*l, false, false);
        b->add(*col);
        accessibile(*b, s.titolo);
        // The tool is copied into the handler so a click does not depend on m_lista. When apri is
        // empty, a click builds the URL and does nothing else.
        Strumento copia = s;
        b->signal_clicked().connect([this, copia] {
            std::string base = copia.federazione ? Settings::get().federationSite : Settings::get().supportSite;
            std::string url = base + copia.percorso;
            if (copia.parametroTema) url = conParametroTema(url, currentPalette().dark);
            if (m_apri) m_apri(url);
        });
        b->show_all();
        // Tiles are only created here; the first disponi call places them.
        m_tessere.push_back(std::move(b));
    }
    m_griglia.set_row_spacing(10);
    m_griglia.set_column_spacing(10);
    m_griglia.set_margin_start(10);
    m_griglia.set_margin_end(10);
    // The scroller for the two-row mode has a fixed height of 210 and scrolls only sideways.
    m_scorri.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    m_scorri.set_size_request(-1, 210);
    m_scorri.add(m_griglia);
}

// A width of 1 or less means there is no real allocation yet, so nothing is done. The key packs
// the layout into one integer: lato 88.5 and perRiga 4 give 8850·100 + 4 = 885004, and the two-row
// mode always uses 0. An unchanged key returns early, which ends the allocate→idle→disponi cycle
// once the layout is stable.
void GrigliaStrumenti::disponi(int larghezza) {
    int w = larghezza > 0 ? larghezza : get_allocated_width();
    if (w <= 1) return;
    auto l = m_regola(w);
    std::pair<bool, int> chiave{l.grigliaDueRighe, l.grigliaDueRighe ? 0 : int(l.lato * 100) * 100 + l.perRiga};
    if (m_chiave == chiave) return;
    m_chiave = chiave;
    m_layout = l;
    // All tiles, rows and the scroller are taken down before rebuilding, so no tile ever has two
    // parents.
    for (auto& t : m_tessere) stacca(*t);
    for (auto* c : m_strumenti.get_children())
        if (c != &m_scorri) m_strumenti.remove(*c); // managed rows go with it
    stacca(m_scorri);
    if (l.grigliaDueRighe) {
        // Two rows that scroll sideways, filled column by column.
        for (size_t i = 0; i < m_tessere.size(); ++i) {
            m_tessere[i]->set_size_request(100, 100);
            // Tile i goes to column i/2 and row i%2, so tile 5 lands in column 2, row 1.
            m_griglia.attach(*m_tessere[i], int(i / 2), int(i % 2));
        }
        m_strumenti.pack_start(m_scorri, false, false);
        m_scorri.show_all();
    } else {
        int lato = int(l.lato);
        // The tiles are cut into rows of perRiga; 10 tiles with perRiga 4 give rows of 4, 4 and 2,
        // each centred.
        for (size_t i = 0; i < m_tessere.size(); i += size_t(l.perRiga)) {
            auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
            riga->set_halign(Gtk::ALIGN_CENTER);
            for (size_t j = i; j < std::min(m_tessere.size(), i + size_t(l.perRiga)); ++j) {
                m_tessere[j]->set_size_request(lato, lato);
                riga->pack_start(*m_tessere[j], false, false);
            }
            m_strumenti.pack_start(*riga, false, false);
            riga->show_all();
        }
    }
}

} // namespace tirella
