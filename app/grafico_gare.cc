/*
 * Shows the member's competitions by type: it downloads a JSON reply for the card number, parses
 * it with leggiGraficoGare, and fills a Gtk::Stack whose pages are a spinner, a message, or a
 * title with a stacked bar and a clickable legend. The shared Ancora links a pending download to
 * the widget; each new download raises its generation, and only the latest one, arriving while the
 * widget still exists, writes its result back. Drawing and tapping the bar split the width the
 * same way, in proportion to the counts clamped at zero, so a tap lands on the segment drawn under
 * it. Bar segments and legend entries both open the by-type web page through apriTipo.
 */
#include "app/grafico_gare.h"

#include <glib.h>

#include "app/gestore_rete.h"
#include "app/web_view_page.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {
// Drops the alpha byte and scales each 8-bit channel to 0…1; for example 0xFF336699 gives red 0.2,
// green 0.4, blue 0.6.
void rgb(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
    cr->set_source_rgb(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

// With allow_utf8 FALSE, every non-ASCII byte is percent-encoded as well, and a space becomes
// "%20", so "18 m" is sent as "18%20m".
std::string codificaComponente(const std::string& s) {
    // As a URI component: only the unreserved characters and !~*'() stay as they are.
    gchar* e = g_uri_escape_string(s.c_str(), "!~*'()", FALSE);
    // The GLib string is copied into the std::string first, then released with g_free.
    std::string out = e;
    g_free(e);
    return out;
}
}  // namespace

// The widget registers itself in the anchor before the first download starts, so that download can
// find it; the spinner page is showing from construction onwards.
GraficoMieGare::GraficoMieGare(std::string tessera)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_tessera(std::move(tessera)) {
    m_ancora->grafico = this;
    m_spinner.set_size_request(28, 28);
    m_spinner.set_halign(Gtk::ALIGN_CENTER);
    m_spinner.get_accessible()->set_name("Caricamento statistiche gare");
    m_messaggio.set_line_wrap(true);
    m_messaggio.set_justify(Gtk::JUSTIFY_CENTER);
    m_titolo.set_xalign(0);
    m_barra.set_size_request(-1, 35);
    // Without the button-press mask the drawing area receives no clicks, and _toccoBarra would
    // never run.
    m_barra.add_events(Gdk::BUTTON_PRESS_MASK);
    m_barra.set_can_focus(false);
    m_barra.get_accessible()->set_name("Grafico gare per tipo");
    m_barra.signal_draw().connect(sigc::mem_fun(*this, &GraficoMieGare::_disegnaBarra));
    m_barra.signal_button_press_event().connect(sigc::mem_fun(*this, &GraficoMieGare::_toccoBarra));
    m_legenda.set_selection_mode(Gtk::SELECTION_NONE);
    m_legenda.set_column_spacing(4);
    m_legenda.set_row_spacing(0);
    m_legenda.set_max_children_per_line(20);
    m_contenuto.set_spacing(8);
    m_contenuto.pack_start(m_titolo, false, false);
    m_contenuto.pack_start(m_barra, false, false);
    m_contenuto.pack_start(m_legenda, false, false);
    m_stack.add(m_spinner, "attesa");
    m_stack.add(m_messaggio, "messaggio");
    m_stack.add(m_contenuto, "grafico");
    pack_start(m_stack, false, false);
    show_all();
    _avviaDownload();
}

// A download that finishes later finds a null pointer and returns without touching the widget; the
// Ancora itself stays alive through the coroutine's own shared_ptr.
GraficoMieGare::~GraficoMieGare() { m_ancora->grafico = nullptr; }

void GraficoMieGare::impostaTessera(const std::string& tessera) {
    if (tessera == m_tessera) return;
    m_tessera = tessera;
    _avviaDownload();
}

void GraficoMieGare::_avviaDownload() {
    // One pending download: a newer one makes the older one's result stale.
    int gen = ++m_ancora->generazione;
    // inCaricamento() reports true until the reply for this generation has been applied in
    // _scarica.
    m_caricamento = true;
    m_stack.set_visible_child("attesa");
    m_spinner.start();
    // The coroutine gets the anchor, the generation and the card number by value, so while
    // suspended it holds no reference into the widget.
    spawn(_scarica(m_ancora, gen, m_tessera), "Errore grafico gare: ");
}

Task<void> GraficoMieGare::_scarica(std::shared_ptr<Ancora> ancora, int generazione, std::string tessera) {
    std::string testo =
        co_await GestoreRete::scaricaTesto(Settings::get().supportSite + "/GraficoMieGareJson.php?tessera=" + tessera);
    // The widget may have been destroyed or may have started a newer download. For example, two
    // impostaTessera calls give generations 1 and 2, and when the first reply arrives 1 ≠ 2, so it
    // is dropped.
    if (!ancora->grafico || ancora->generazione != generazione) co_return;
    auto* g = ancora->grafico;
    g->m_dati = leggiGraficoGare(testo);
    g->m_caricamento = false;
    g->_mostra();
}

void GraficoMieGare::_mostra() {
    m_spinner.stop();
    if (m_dati.stato != DatiGraficoGare::Stato::Dati) {
        m_messaggio.set_text(messaggioGraficoGare(m_dati.stato));
        m_stack.set_visible_child("messaggio");
        return;
    }
    m_titolo.set_markup("<b>Statistiche Gare (Totale: " + std::to_string(m_dati.totale) + ")</b>");
    // The legend is emptied before it is rebuilt, so a second load does not add its entries after
    // the old ones.
    for (auto* c : m_legenda.get_children()) m_legenda.remove(*c);
    for (const auto& [tipo, conteggio] : m_dati.voci) {
        auto* voce = Gtk::make_managed<Gtk::Button>();
        voce->set_relief(Gtk::RELIEF_NONE);
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        auto* quadrato = Gtk::make_managed<Gtk::DrawingArea>();
        quadrato->set_size_request(12, 12);
        quadrato->set_valign(Gtk::ALIGN_CENTER);
        uint32_t colore = coloreTipo(tipo);
        quadrato->signal_draw().connect([colore](const Cairo::RefPtr<Cairo::Context>& cr) {
            rgb(cr, colore);
            cr->paint();
            return true;
        });
        std::string testo = tipo + " (" + std::to_string(conteggio) + ")";
        auto* etichetta = Gtk::make_managed<Gtk::Label>(testo);
        riga->pack_start(*quadrato, false, false);
        riga->pack_start(*etichetta, false, false);
        voce->add(*riga);
        voce->get_accessible()->set_name(testo);
        // The type is copied into the click handler so it does not refer to an entry of m_dati,
        // which the next load replaces.
        std::string t = tipo;
        voce->signal_clicked().connect([this, t] { apriTipo(t); });
        m_legenda.add(*voce);
        // The entry is the control: the flow box's own cell is no extra, unnamed Tab stop.
        if (auto* cella = voce->get_parent()) cella->set_can_focus(false);
    }
    m_legenda.show_all();
    m_stack.set_visible_child("grafico");
    // The bar is painted from m_dati at draw time, so a redraw is requested once the new data is
    // in place.
    m_barra.queue_draw();
}

// Each segment is as wide as its share of the clamped sum. With counts 3 and 1 on a bar 200 px
// wide, the segments are 150 and 50 px, and the 3 gets its label because 3·20 > 4. Returning true
// ends the draw handling.
bool GraficoMieGare::_disegnaBarra(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (m_dati.stato != DatiGraficoGare::Stato::Dati) return true;
    double w = m_barra.get_allocated_width(), h = m_barra.get_allocated_height();
    long long somma = 0;
    for (auto& v : m_dati.voci) somma += std::max(0LL, v.second);
    // When every count is zero or negative, nothing is drawn; this also avoids a division by zero.
    if (somma <= 0) return true;
    double x = 0;
    auto layoutTesto = m_barra.create_pango_layout("");
    for (const auto& [tipo, conteggio] : m_dati.voci) {
        double larghezza = w * double(std::max(0LL, conteggio)) / double(somma);
        rgb(cr, coloreTipo(tipo));
        cr->rectangle(x, 0, larghezza, h);
        cr->fill();
        if (mostraConteggio(conteggio, m_dati.totale)) {
            layoutTesto->set_markup("<b>" + std::to_string(conteggio) + "</b>");
            int tw = 0, th = 0;
            layoutTesto->get_pixel_size(tw, th);
            cr->set_source_rgb(1, 1, 1);
            cr->move_to(x + (larghezza - tw) / 2, (h - th) / 2);
            layoutTesto->show_in_cairo_context(cr);
        }
        x += larghezza;
        // The separator is skipped once x reaches the right edge, so no line is drawn after the
        // last segment.
        if (x < w - 0.5) {
            // A thin white line between segments.
            cr->set_source_rgb(1, 1, 1);
            cr->rectangle(x - 0.5, 0, 1, h);
            cr->fill();
        }
    }
    return true;
}

// The cumulative right edges are rebuilt exactly as when drawing, and the first edge past the tap
// wins. With widths 150 and 50, a tap at x 160 opens the second type. A zero-width segment can
// never be chosen. Returning false when there is no data, or when the tap falls past the last
// edge, lets the event go on to other handlers.
bool GraficoMieGare::_toccoBarra(GdkEventButton* e) {
    if (m_dati.stato != DatiGraficoGare::Stato::Dati) return false;
    double w = m_barra.get_allocated_width();
    long long somma = 0;
    for (auto& v : m_dati.voci) somma += std::max(0LL, v.second);
    if (somma <= 0 || w <= 0) return false;
    double x = 0;
    for (const auto& [tipo, conteggio] : m_dati.voci) {
        x += w * double(std::max(0LL, conteggio)) / double(somma);
        if (e->x < x) {
            apriTipo(tipo);
            return true;
        }
    }
    return false;
}

// The card number goes into the URL as it is, and only the type is percent-encoded. With the dark
// palette, mode=dark is appended, and the page is pushed on the engine navigator.
void GraficoMieGare::apriTipo(const std::string& tipo) {
    std::string url = Settings::get().supportSite + "/Fitarco/GraficoGareArcere.php?indietro=flase&tessera=" +
                      m_tessera + "&tipo=" + codificaComponente(tipo);
    if (currentPalette().dark) url += "&mode=dark";
    EngineView::instance().navigator().show(std::make_shared<GenericWebViewPage>(url));
}

}  // namespace tirella
