/*
 * Builds the statistics card of one training as a vertical GTK box. The constructor gets its
 * summary from riepilogoStatistiche; if that summary is not visible the box hides itself,
 * otherwise it builds the card. The card stacks a header with a drawn icon and title, a row of
 * average tiles, the breakdown title, a proportional bar drawn with Cairo, and a flow box with one
 * coloured chip per segment. The bar and the chips read the same segment list, so their counts and
 * colours match. Styling comes from CSS added with addScreenCss, including one generated class per
 * chip colour.
 */
#include "app/statistiche_allenamento.h"

#include <cmath>
#include <cstdio>

#include "app/visuali.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Stylesheet shared by every card. The @t_primary and @t_on_surface names are GTK named colours
// and must be defined wherever the sheet is applied; alpha() makes translucent tile backgrounds
// and label text from them.
const char* const kStile = R"(
.tirella-stat-card { padding: 16px; }
.tirella-stat-titolo { font-size: 17px; font-weight: bold; }
.tirella-stat-tessera { background-color: alpha(@t_primary, 0.10); border-radius: 10px; padding: 10px 6px; }
.tirella-stat-tessera-valore { font-size: 20px; font-weight: bold; color: @t_primary; }
.tirella-stat-tessera-nome { font-size: 12px; color: alpha(@t_on_surface, 0.7); }
.tirella-stat-sottotitolo { font-size: 14px; font-weight: 600; }
.tirella-stat-chip { border-radius: 14px; padding: 4px 10px; font-size: 13px; }
.tirella-stat-chip-bordo { border: 1px solid rgba(0, 0, 0, 0.26); }
flowboxchild.tirella-stat-chip-cella { padding: 0; }
)";

// Sets an opaque Cairo source from the low 24 bits of a packed ARGB value and ignores the alpha
// byte, so 0x80FF0000 paints solid red.
void rgb(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
    cr->set_source_rgb(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

// One CSS class per chip colour, with the text black or white on it as its luminance asks.
std::string classeChip(uint32_t colore) {
    // Forty bytes hold the 18-character prefix, six hex digits and the terminator, with room to
    // spare.
    char nome[40];
    // Masking drops the alpha byte, so colours that differ only in alpha share one class;
    // 0xFF4CAF50 gives tirella-stat-chip-4caf50.
    std::snprintf(nome, sizeof nome, "tirella-stat-chip-%06x", colore & 0xFFFFFFu);
    // A luminance above 0.5 picks black text and anything else white, so the count stays readable
    // on light and dark chips.
    std::string testo = luminanza(colore) > 0.5 ? "#000000" : "#ffffff";
    // The rule text depends only on the colour, so a repeated colour yields identical CSS under
    // the same class name.
    addScreenCss(std::string(".") + nome + " { background-color: " + cssColor(colore) + "; color: " + testo + "; }\n");
    return nome;
}

// Adds a closed rounded-rectangle sub-path without filling or stroking it, so the caller chooses
// clip, fill or stroke. The corners run clockwise from the top right, and with r equal to h/2 the
// short ends become semicircles.
void arrotondato(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

}  // namespace

// The summary is computed once, in the initialiser, before any child widget exists; riepilogo()
// then returns it unchanged.
StatisticheAllenamentoWidget::StatisticheAllenamentoWidget(std::vector<std::string> links, std::string tipo)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_riepilogo(riepilogoStatistiche(links, tipo)) {
    if (!m_riepilogo.visibile) {
        // Nothing to summarise: an empty, hidden box that takes no room.
        set_no_show_all(true);
        // Because no_show_all is set first, a parent's later show_all leaves this box hidden.
        hide();
        return;
    }
    // Only a visible summary reaches this, so the CSS, the children and the draw handlers exist
    // only for a card that shows something.
    _costruisci();
}

void StatisticheAllenamentoWidget::_costruisci() {
    addScreenCss(kStile);
    get_style_context()->add_class("tirella-card");
    get_style_context()->add_class("tirella-stat-card");
    set_spacing(12);
    // The accessible name matches the visible title, so screen readers announce the card the way
    // it reads.
    get_accessible()->set_name("Statistiche Sessione");

    m_icona.set_size_request(24, 24);
    m_icona.set_valign(Gtk::ALIGN_CENTER);
    m_icona.signal_draw().connect(sigc::mem_fun(*this, &StatisticheAllenamentoWidget::_disegnaIcona));
    m_titolo.set_text("Statistiche Sessione");
    m_titolo.set_xalign(0);
    m_titolo.get_style_context()->add_class("tirella-stat-titolo");
    m_testata.set_spacing(8);
    m_testata.pack_start(m_icona, false, false);
    m_testata.pack_start(m_titolo, true, true);
    pack_start(m_testata, false, false);

    m_tessere.set_spacing(8);
    // Homogeneous tiles split the row width equally, whether two or three are shown.
    m_tessere.set_homogeneous(true);
    m_tessere.pack_start(_tessera("Media/Freccia", m_riepilogo.mediaFreccia), true, true);
    m_tessere.pack_start(_tessera("Media/Volée", m_riepilogo.mediaVolee), true, true);
    // The score average is optional; without it the row holds only the arrow and volley tiles.
    if (m_riepilogo.mediaScore) m_tessere.pack_start(_tessera("Media/Score", *m_riepilogo.mediaScore), true, true);
    pack_start(m_tessere, false, false);

    m_titoloRipartizione.set_text(m_riepilogo.titoloRipartizione);
    m_titoloRipartizione.set_xalign(0);
    m_titoloRipartizione.get_style_context()->add_class("tirella-stat-sottotitolo");
    pack_start(m_titoloRipartizione, false, false);

    // A width of -1 lets the bar stretch across the card. Only the 16 px height is fixed, and
    // _disegnaBarra uses half of it as the radius of the ends.
    m_barra.set_size_request(-1, 16);
    m_barra.signal_draw().connect(sigc::mem_fun(*this, &StatisticheAllenamentoWidget::_disegnaBarra));
    std::string descrizione;
    // The bar's accessible description lists each segment as value and count. Segments 10 and X
    // with counts 4 and 2 give "10: 4, X: 2".
    for (const auto& s : m_riepilogo.segmenti)
        descrizione += (descrizione.empty() ? "" : ", ") + s.valore + ": " + std::to_string(s.conteggio);
    m_barra.get_accessible()->set_name(m_riepilogo.titoloRipartizione);
    m_barra.get_accessible()->set_description(descrizione);
    pack_start(m_barra, false, false);

    m_chip.set_selection_mode(Gtk::SELECTION_NONE);
    m_chip.set_column_spacing(8);
    m_chip.set_row_spacing(8);
    // At most 12 chips share a line; any further chips wrap onto the next lines.
    m_chip.set_max_children_per_line(12);
    m_chip.set_homogeneous(false);
    for (const auto& s : m_riepilogo.segmenti) {
        auto* chip = Gtk::make_managed<Gtk::Label>();
        // The value is escaped because it goes into Pango markup; only the count is bold.
        chip->set_markup(Glib::Markup::escape_text(s.valore) + ": <b>" + std::to_string(s.conteggio) + "</b>");
        auto stile = chip->get_style_context();
        stile->add_class("tirella-stat-chip");
        stile->add_class(classeChip(s.colore));
        // Only chips of exactly this RGB, whatever their alpha, get the thin dark border class.
        if ((s.colore & 0xFFFFFFu) == 0xE0E0E0u) stile->add_class("tirella-stat-chip-bordo");
        chip->get_accessible()->set_name(s.valore + ": " + std::to_string(s.conteggio));
        auto* cella = Gtk::make_managed<Gtk::FlowBoxChild>();
        cella->get_style_context()->add_class("tirella-stat-chip-cella");
        cella->set_halign(Gtk::ALIGN_CENTER); // a line's spare width falls evenly around its chips
        // Nothing in the flow box is selectable, so its cells take no keyboard focus.
        cella->set_can_focus(false);
        cella->add(*chip);
        m_chip.add(*cella);
    }
    pack_start(m_chip, false, false);
    // The children were added after the box was constructed, so show_all is needed to make them
    // visible.
    show_all();
}

// Returns a managed tile that belongs to the container it is packed into. Its accessible name
// joins title and value, for example "Media/Freccia: 8.7".
Gtk::Widget& StatisticheAllenamentoWidget::_tessera(const std::string& titolo, const std::string& valore) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    box->get_style_context()->add_class("tirella-stat-tessera");
    auto* v = Gtk::make_managed<Gtk::Label>(valore);
    v->get_style_context()->add_class("tirella-stat-tessera-valore");
    auto* t = Gtk::make_managed<Gtk::Label>(titolo);
    t->get_style_context()->add_class("tirella-stat-tessera-nome");
    box->pack_start(*v, false, false);
    box->pack_start(*t, false, false);
    box->get_accessible()->set_name(titolo + ": " + valore);
    return *box;
}

bool StatisticheAllenamentoWidget::_disegnaBarra(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = m_barra.get_allocated_width(), h = m_barra.get_allocated_height();
    int totale = 0;
    for (const auto& s : m_riepilogo.segmenti) totale += s.conteggio;
    // With no counts or no width, returning before drawing avoids dividing by a zero total below;
    // returning true still marks the draw as handled.
    if (totale <= 0 || w <= 0) return true;
    // Rounded ends: the segments are clipped to one pill.
    arrotondato(cr, 0, 0, w, h, h / 2);
    cr->clip();
    double x = 0;
    for (const auto& s : m_riepilogo.segmenti) {
        // Each segment's width is its share of the total count. Counts 3 and 1 on a 200 px bar
        // give 150 px and 50 px.
        double larghezza = w * s.conteggio / totale;
        rgb(cr, s.colore);
        cr->rectangle(x, 0, larghezza + 0.5, h);  // overlap half a pixel: no seams between segments
        cr->fill();
        x += larghezza;
    }
    return true;
}

bool StatisticheAllenamentoWidget::_disegnaIcona(const Cairo::RefPtr<Cairo::Context>& cr) {
    // An "analytics" glyph: three rising bars in a rounded square, in the primary colour.
    Gdk::RGBA primario(currentPalette().primary.empty() ? "#ff7f2a" : currentPalette().primary);
    // When the palette has a primary colour, only its RGB is used; alpha is always forced to 1.
    cr->set_source_rgba(primario.get_red(), primario.get_green(), primario.get_blue(), 1);
    arrotondato(cr, 2, 2, 20, 20, 3);
    cr->set_line_width(2);
    cr->stroke();
    double altezze[] = {5, 11, 8};
    // Three bars 4.5 px apart start at x = 6.5, all with bottoms at y = 18 and heights 5, 11 and
    // 8. They form one path that a single fill paints.
    for (int i = 0; i < 3; ++i) {
        cr->rectangle(6.5 + i * 4.5, 18 - altezze[i], 2.5, altezze[i]);
    }
    cr->fill();
    return true;
}

}  // namespace tirella
