/*
 * Shows one attachment: a card with its title and optional description, then a grid of image tiles
 * that fill in one by one while caricaImmaginiAllegato fetches them. build lays out the page and
 * starts _carica. The loader calls back through weak references, so it stops, and stops showing
 * pictures, once the page is gone. Each decoded picture becomes a TesseraImmagine, and clicking it
 * opens the full-size bytes kept in m_bytes at the same index.
 */
#include "app/visualizza_allegato_page.h"

#include <algorithm>
#include <cmath>

#include "app/attachments/allegati_widget.h"
#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/full_screen_image_viewer.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/storage.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {
const char* const kCss = R"(
.tirella-allegato-carta { padding: 16px; }
.tirella-allegato-grassetto { font-weight: bold; }
.tirella-allegato-sezione { font-weight: bold; font-size: 16px; }
)";
// The tile has its own rule: the sheet's editor shows tiles too.
const char* const kCssTessera = R"(
button.tirella-tessera-immagine { padding: 0; border: none; background: none; box-shadow: none; }
)";

// Copies the string's bytes into the form that the thumbnail maker and the viewer take.
std::vector<unsigned char> comeVettore(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}
} // namespace

namespace {
Task<std::string> inviaCon(std::string testo, std::chrono::milliseconds timeout) {
    // Takes a local copy before the await, so the send goes through the connection that was
    // current when it started.
    auto link = connessione;
    if (!link) throw std::runtime_error("nessuna connessione al server");
    co_return co_await link->send(std::move(testo), timeout);
}
} // namespace

InviaRichiesta inviaSessione(std::chrono::milliseconds timeout) {
    // The returned sender keeps the timeout and takes each request text by value.
    return [timeout](std::string testo) { return inviaCon(std::move(testo), timeout); };
}

// lato is the side of the requested square, and raggio is the corner radius.
TesseraImmagine::TesseraImmagine(Glib::RefPtr<Gdk::Pixbuf> immagine, int lato, double raggio)
    : m_immagine(std::move(immagine)), m_raggio(raggio) {
    addScreenCss(kCssTessera);
    classe(*this, "tirella-tessera-immagine");
    m_area.set_size_request(lato, lato);
    m_area.signal_draw().connect(sigc::mem_fun(*this, &TesseraImmagine::_disegna));
    add(m_area);
}

void TesseraImmagine::setImmagine(Glib::RefPtr<Gdk::Pixbuf> immagine) {
    m_immagine = std::move(immagine);
    m_area.queue_draw();
}

bool TesseraImmagine::_disegna(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = m_area.get_allocated_width(), h = m_area.get_allocated_height();
    // The corner radius is capped at half the side so the four arcs never overlap; e.g. a 180 px
    // tile keeps radius 12.
    double lato = std::min(w, h), x0 = (w - lato) / 2, y0 = (h - lato) / 2, r = std::min(m_raggio, lato / 2);
    cr->begin_new_sub_path();
    cr->arc(x0 + lato - r, y0 + r, r, -M_PI / 2, 0);
    cr->arc(x0 + lato - r, y0 + lato - r, r, 0, M_PI / 2);
    cr->arc(x0 + r, y0 + lato - r, r, M_PI / 2, M_PI);
    cr->arc(x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    // Everything painted after this stays inside the rounded square.
    cr->clip();
    if (!m_immagine) {
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.2);
        cr->paint();
        return true;
    }
    // Cropped to fill: the shorter side spans the square.
    double iw = m_immagine->get_width(), ih = m_immagine->get_height();
    // Example: a 240 × 180 picture in a 180 px square gives s = 1 and is shifted 30 px left, so 30
    // px are cut from each side.
    double s = lato / std::min(iw, ih);
    cr->translate(x0 + (lato - iw * s) / 2, y0 + (lato - ih * s) / 2);
    cr->scale(s, s);
    Gdk::Cairo::set_source_pixbuf(cr, m_immagine, 0, 0);
    cr->paint();
    return true;
}

VisualizzaAllegatoPage::VisualizzaAllegatoPage(std::string id, nlohmann::ordered_json allegato)
    : m_id(std::move(id)), m_allegato(allegatoDaJson(allegato)) {}

void VisualizzaAllegatoPage::impostaServizi(InviaRichiesta invia, std::string cartellaCache) {
    m_invia = std::move(invia);
    m_cartella = std::move(cartellaCache);
}

void VisualizzaAllegatoPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Dettaglio Allegato");
    m_colonna.set_spacing(12);
    m_colonna.set_border_width(16);

    classe(m_carta, "tirella-card");
    classe(m_carta, "tirella-allegato-carta");
    m_carta.set_spacing(8);
    // An attachment without a title still shows "Allegato", escaped for the markup like any other
    // title.
    std::string titolo = m_allegato.haTitolo ? m_allegato.titolo : "Allegato";
    m_titolo.set_markup("<b>Titolo: </b>" + Glib::Markup::escape_text(titolo));
    m_titolo.set_xalign(0);
    m_titolo.set_line_wrap(true);
    m_titolo.set_selectable(true);
    m_carta.pack_start(m_titolo, false, false);
    // The divider and the description rows are packed only when there is a description.
    if (!m_allegato.descrizione.empty()) {
        m_carta.pack_start(m_divisore, false, false);
        m_descrizioneTitolo.set_text("Descrizione:");
        m_descrizioneTitolo.set_xalign(0);
        classe(m_descrizioneTitolo, "tirella-allegato-grassetto");
        m_descrizione.set_text(m_allegato.descrizione);
        m_descrizione.set_xalign(0);
        m_descrizione.set_line_wrap(true);
        m_descrizione.set_selectable(true);
        m_carta.pack_start(m_descrizioneTitolo, false, false);
        m_carta.pack_start(m_descrizione, false, false);
    }
    m_colonna.pack_start(m_carta, false, false);

    m_immaginiTitolo.set_text("Immagini allegate:");
    m_immaginiTitolo.set_xalign(0);
    classe(m_immaginiTitolo, "tirella-allegato-sezione");
    m_colonna.pack_start(m_immaginiTitolo, false, false);

    m_griglia.set_selection_mode(Gtk::SELECTION_NONE);
    m_griglia.set_homogeneous(true);
    m_griglia.set_row_spacing(12);
    m_griglia.set_column_spacing(12);
    m_griglia.set_min_children_per_line(1);
    m_griglia.set_max_children_per_line(4);
    accessibile(m_griglia, "Immagini allegate");
    m_colonna.pack_start(m_griglia, false, false);
    m_progresso.set_size_request(32, 32);
    // The spinner keeps turning until _carica ends while the page is still mounted.
    m_progresso.start();
    accessibile(m_progresso, "Caricamento immagini");
    m_colonna.pack_start(m_progresso, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    scaffold().setBody(m_scorri);
    spawn(_carica(), "Errore caricamento allegato: ");
}

Task<void> VisualizzaAllegatoPage::_carica() {
    auto self = shared_from_this();
    // The page's own id replaces any id that came from the JSON, before loading starts.
    m_allegato.id = m_id;
    // When impostaServizi has not been called, the support folder and a session sender with a 30 s
    // timeout are used.
    std::string cartella = m_cartella.empty() ? supportDir() : m_cartella;
    CaricamentoImmagini azioni;
    azioni.invia = m_invia ? *m_invia : inviaSessione(std::chrono::seconds(30));
    std::weak_ptr<Page> debole = weak_from_this();
    // The loader checks this between steps, so it stops once the page is destroyed or unmounted.
    azioni.continua = [debole] {
        auto p = debole.lock();
        return p && p->mounted();
    };
    azioni.mostra = [debole](size_t i, std::string bytes) {
        // Reaches the page only while it is alive and mounted.
        if (auto p = debole.lock(); p && p->mounted()) static_cast<VisualizzaAllegatoPage&>(*p)._mostra(i, std::move(bytes));
    };
    co_await caricaImmaginiAllegato(CacheAllegati(cartella), m_allegato, std::move(azioni));
    // The spinner is touched only if the page is still shown.
    if (!mounted()) co_return;
    m_finito = true;
    m_progresso.stop();
    m_progresso.hide();
}

void VisualizzaAllegatoPage::_mostra(size_t posizione, std::string bytes) {
    // Decoded at the tile's own size (the full picture opens from the bytes): a JPEG shrinks while
    // it is decoded, a quarter of the work for each picture of a sheet.
    constexpr int kLatoTessera = 180;
    // 180 * 4 / 3 = 240 px, which becomes 480 at a scale factor of 2.
    int lato = kLatoTessera * 4 / 3 * std::max(1, m_griglia.get_scale_factor()); // a 4:3 picture fills the square
    auto pb = miniaturaAllegato(comeVettore(bytes), lato);
    // A picture that does not decode adds no tile and no bytes.
    if (!pb) {
        log("Errore download immagine allegato ", posizione, ": immagine non valida");
        return;
    }
    // The index counts the tiles actually shown, not the loader's posizione, so it matches the
    // slot in m_bytes even after a picture has failed.
    size_t indice = m_tessere.size();
    auto t = std::make_unique<TesseraImmagine>(pb, kLatoTessera, 12);
    accessibile(*t, "Immagine " + std::to_string(indice + 1));
    // The click captures only the index; the bytes stay in m_bytes.
    t->signal_clicked().connect([this, indice] { spawn(_apri(indice), "Errore apertura immagine: "); });
    m_griglia.add(*t);
    t->show_all();
    m_bytes.push_back(std::move(bytes));
    m_tessere.push_back(std::move(t));
}

Task<void> VisualizzaAllegatoPage::_apri(size_t indice) {
    auto self = shared_from_this();
    // An index beyond the stored pictures opens nothing.
    if (indice >= m_bytes.size()) co_return;
    // The viewer receives its own copy of the bytes.
    co_await navigator().pushAny(std::make_shared<FullScreenImageViewer>(comeVettore(m_bytes[indice])));
}

} // namespace tirella
