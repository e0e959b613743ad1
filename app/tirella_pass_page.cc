/*
 * Builds the member's pass screen: a 400 px card with a header band, the name, a photo beside the
 * card rows, an optional club row, the medical certificate box and two codes of the card number.
 * build reads everything once through datiPass and lays the widgets out top to bottom. Only then
 * does it start _caricaFoto, which fills m_pixbuf later and asks the photo area to redraw.
 * DisegnoCodice turns codificaCodice's module rectangles into pixels at draw time, so each code
 * follows the size its box is given.
 */
#include "app/tirella_pass_page.h"

#include <cmath>

#include "app/dati_globali.h"
#include "app/dati_personali_page.h"
#include "app/dati_personali_regole.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Screen-wide rules for the pass. The expired-certificate class comes after the plain certificate
// class with the same weight, so its background and text colours win when both are set.
const char* const kCss = R"(
.tirella-pass-sfondo { background-color: @t_page_bg; padding: 20px 12px; }
.tirella-pass-carta { background-color: #ffffff; border-radius: 16px; padding: 0 0 16px 0;
                      box-shadow: 0 2px 6px alpha(#000000, 0.25); }
.tirella-pass-carta label { color: #212121; }
.tirella-pass-testata { background-image: linear-gradient(135deg, #FF8A3D, #E65100); border-radius: 16px 16px 12px 12px;
                        padding: 14px 16px; }
.tirella-pass-testata label.tirella-pass-marchio { color: #ffffff; font-weight: 900; font-size: 20px; }
.tirella-pass-testata label.tirella-pass-sotto { color: alpha(#ffffff, 0.9); font-size: 12px; }
.tirella-pass-nome { font-weight: bold; font-size: 20px; }
.tirella-pass-cert { border-radius: 10px; padding: 10px 12px; background-color: #EEEEEE; }
.tirella-pass-cert label, .tirella-pass-cert image { color: #424242; }
.tirella-pass-cert-scaduto { background-color: #FFEBEE; }
.tirella-pass-cert-scaduto label, .tirella-pass-cert-scaduto image { color: #C62828; }
.tirella-pass-badge { background-color: #D32F2F; border-radius: 6px; padding: 2px 8px; }
.tirella-pass-cert-scaduto label.tirella-pass-badge, label.tirella-pass-badge { color: #ffffff; font-weight: bold;
                                                                                font-size: 11px; }
.tirella-pass-piede { color: #9E9E9E; font-style: italic; font-size: 11px; }
.tirella-pass-carta separator { background-color: #E0E0E0; min-height: 1px; }
)";

// Escapes text for Pango markup, so names containing "&" or "<" show as typed instead of making
// set_markup fail.
std::string esc(const std::string& s) {
    return Glib::Markup::escape_text(s);
}

// Returns a left-aligned, wrapping label owned by its container. Callers must already have escaped
// any user text inside the markup they pass.
Gtk::Label& markup(const std::string& m) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup(m);
    l->set_xalign(0);
    l->set_line_wrap(true);
    return *l;
}

// Whole pixels per module, with the quiet zones inside the box; 0 when it does not fit.
int pixelPerModulo(double spazio, double moduli) {
    // Floors, so every module gets the same whole number of pixels; e.g. 218 px for 88 modules
    // gives 2.
    return moduli > 0 ? int(std::floor(spazio / moduli)) : 0;
}

} // namespace

// The text is encoded once, here. A refused text leaves m_codice empty, and the box is then drawn
// plain white.
DisegnoCodice::DisegnoCodice(TipoCodice tipo, const std::string& testo) : m_tipo(tipo) {
    m_codice = codificaCodice(tipo, testo);
    // The accessible name gives the kind of code; the description carries the encoded text only
    // when a code was produced.
    get_accessible()->set_name(tipo == TipoCodice::Qr ? "Codice QR" : "Codice a barre");
    if (m_codice) get_accessible()->set_description(testo);
}

// White is painted first in every case, so both the quiet zones and a refused code show as white.
bool DisegnoCodice::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = get_allocated_width(), h = get_allocated_height();
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    if (!m_codice) return true;
    int zona = zonaDiRispetto(m_tipo);
    // The quiet zones count in the width, so at least zona modules of white remain on each side.
    // Example: a Code 128 of 68 modules plus 10 + 10 is 88 modules; at 218 px px is 2, the symbol
    // is 136 px wide and x0 is floor(82 / 2) = 41.
    double moduliX = m_codice->larghezza + 2 * zona;
    int px = pixelPerModulo(w, moduliX);
    // A QR code keeps square modules and its quiet zone above and below too.
    int py = 0;
    if (m_tipo == TipoCodice::Qr) {
        // A QR of 21 modules plus 4 + 4 needs 29; in a 95 × 95 box both sides give floor(95 / 29)
        // = 3, so the symbol is 63 px and starts at 16.
        px = std::min(px, pixelPerModulo(h, m_codice->altezza + 2 * zona));
        py = px;
    }
    // In a box too small for one pixel per module the code is still drawn at 1, and its quiet
    // zones may then not fit.
    if (px < 1) px = 1;
    double larghezza = m_codice->larghezza * px;
    // A Code 128 symbol is one row of module height 1, so sy stretches its bars over the full
    // height of the box.
    double altezza = m_tipo == TipoCodice::Qr ? m_codice->altezza * py : h;
    double x0 = std::floor((w - larghezza) / 2), y0 = std::floor((h - altezza) / 2);
    double sy = m_tipo == TipoCodice::Qr ? py : altezza / m_codice->altezza;
    // With antialiasing off and coordinates rounded, each edge lands on a pixel boundary, giving
    // sharp bars and no grey seams between neighbouring rectangles.
    cr->set_antialias(Cairo::ANTIALIAS_NONE);
    cr->set_source_rgb(0, 0, 0);
    for (const auto& r : m_codice->barre)
        cr->rectangle(x0 + std::round(r.x * px), y0 + std::round(r.y * sy), std::round(r.larghezza * px),
                      std::round(r.altezza * sy));
    // All rectangles are added to the path first and then filled in one call.
    cr->fill();
    return true;
}

TirellaPassPage::TirellaPassPage() = default;
TirellaPassPage::~TirellaPassPage() = default;

void TirellaPassPage::_riga(Gtk::Box& dove, const std::string& etichetta, const std::string& valore, bool grande) {
    // Both the label and the value are escaped before the tags are added; grande only enlarges the
    // value.
    std::string v = grande ? "<span size='large'><b>" + esc(valore) + "</b></span>" : "<b>" + esc(valore) + "</b>";
    auto& l = markup(esc(etichetta) + " " + v);
    // The accessible name uses the raw text, without the markup tags.
    l.get_accessible()->set_name(etichetta + " " + valore);
    dove.pack_start(l, false, false);
}

void TirellaPassPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Vadeduv Edod");
    // Everything the card shows comes from this single read of the global record in build.
    m_dati = datiPass(DatiGlobali::arciere, tesseraCorrente, oggiGDate());

    classe(m_carta, "tirella-pass-carta");
    m_carta.set_spacing(12);
    // A fixed 400 px width; the codes row further down sizes the bar code from this same number.
    m_carta.set_size_request(400, -1);
    m_carta.set_halign(Gtk::ALIGN_CENTER);
    m_carta.set_valign(Gtk::ALIGN_START);

    // 1. Header band.
    auto* testata = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    classe(*testata, "tirella-pass-testata");
    auto* logo = Gtk::make_managed<Gtk::DrawingArea>();
    logo->set_size_request(52, 52);
    logo->set_valign(Gtk::ALIGN_CENTER);
    Glib::RefPtr<Gdk::Pixbuf> immagineLogo;
    try {
        // Scaled to fit 40 × 40 with its aspect ratio kept, so it sits inside the 52 px white
        // disc.
        immagineLogo =
            Gdk::Pixbuf::create_from_file(EngineView::instance().assetPath(DatiGlobali::percorsoLogo()), 40, 40, true);
    } catch (const Glib::Error& e) {
        // A missing or unreadable logo is only logged; the header then draws a target in its
        // place.
        log("Errore caricamento logo nel pass: ", e.what());
    }
    // The lambda holds its own reference to the pixbuf, so the image is still there for every
    // redraw after build returns.
    logo->signal_draw().connect([immagineLogo](const Cairo::RefPtr<Cairo::Context>& cr) {
        cr->set_source_rgb(1, 1, 1);
        cr->arc(26, 26, 26, 0, 2 * G_PI);
        cr->fill();
        if (immagineLogo) {
            // Centred on the disc's centre (26, 26), whatever the pixbuf's final size.
            Gdk::Cairo::set_source_pixbuf(cr, immagineLogo, 26 - immagineLogo->get_width() / 2.0,
                                          26 - immagineLogo->get_height() / 2.0);
            cr->paint();
        } else {
            // A target.
            for (int i = 0; i < 3; ++i) {
                cr->set_source_rgb(i % 2 ? 1 : 0.9, i % 2 ? 1 : 0.3, i % 2 ? 1 : 0.1);
                cr->arc(26, 26, 18 - i * 6, 0, 2 * G_PI);
                cr->fill();
            }
        }
        return true;
    });
    auto* marchi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    marchi->set_valign(Gtk::ALIGN_CENTER);
    auto& marchio = markup("TIRELLA <span foreground='#FFD54F' font_style='italic'>Pass</span>");
    classe(marchio, "tirella-pass-marchio");
    marchio.get_accessible()->set_name("TIRELLA Pass");
    auto& sotto = markup("Dezozir Aravu");
    classe(sotto, "tirella-pass-sotto");
    marchi->pack_start(marchio, false, false);
    marchi->pack_start(sotto, false, false);
    testata->pack_start(*logo, false, false);
    testata->pack_start(*marchi, true, true);
    m_carta.pack_start(*testata, false, false);

    auto* corpo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    corpo->set_margin_start(18);
    corpo->set_margin_end(18);

    // 2. Name.
    auto& nome = markup(esc(m_dati.nome));
    classe(nome, "tirella-pass-nome");
    corpo->pack_start(nome, false, false);

    // 3. Photo and rows.
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    m_foto.set_size_request(115, 145);
    m_foto.get_accessible()->set_name("Foto");
    // Draws from m_pixbuf on every redraw, so the photo appears as soon as _caricaFoto sets it and
    // queues a redraw.
    m_foto.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        double w = m_foto.get_allocated_width(), h = m_foto.get_allocated_height();
        cr->set_source_rgb(0.93, 0.93, 0.93);
        cr->paint();
        if (m_pixbuf) {
            cr->save();
            // The larger of the two scales covers the whole box, and the clip cuts off the
            // overflow. Example: a 300 × 400 photo in 115 × 145 gives s = max(0.383, 0.3625) =
            // 0.383, an image of 115 × 153 shifted up about 4 px and trimmed top and bottom.
            double s = std::max(w / m_pixbuf->get_width(), h / m_pixbuf->get_height());
            cr->rectangle(0, 0, w, h);
            cr->clip();
            cr->translate((w - m_pixbuf->get_width() * s) / 2, (h - m_pixbuf->get_height() * s) / 2);
            cr->scale(s, s);
            Gdk::Cairo::set_source_pixbuf(cr, m_pixbuf, 0, 0);
            cr->paint();
            cr->restore();
        } else {
            // With no photo, a grey head and shoulders are drawn on the light grey ground.
            cr->set_source_rgb(0.62, 0.62, 0.62);
            cr->arc(w / 2, h * 0.38, w * 0.2, 0, 2 * G_PI);
            cr->fill();
            cr->arc(w / 2, h * 0.95, w * 0.38, G_PI, 2 * G_PI);
            cr->fill();
        }
        cr->set_source_rgb(0.6, 0.6, 0.6);
        cr->set_line_width(2);
        // Inset by 1 px, so the 2 px border falls entirely inside the area.
        cr->rectangle(1, 1, w - 2, h - 2);
        cr->stroke();
        return true;
    });
    auto* righe = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    righe->set_valign(Gtk::ALIGN_CENTER);
    _riga(*righe, "N° Tessera:", m_dati.tessera, true);
    _riga(*righe, "Nato il:", m_dati.natoIl);
    // Class, category and club rows appear only when the record has them. Card number, birth date
    // and expiry always show, with "N/D" where datiPass found no value.
    if (m_dati.classe) _riga(*righe, "Classe:", *m_dati.classe);
    if (m_dati.categoria) _riga(*righe, "Categoria:", *m_dati.categoria);
    riga->pack_start(m_foto, false, false);
    riga->pack_start(*righe, true, true);
    corpo->pack_start(*riga, false, false);

    // 4. Club.
    if (m_dati.societa) _riga(*corpo, "Società:", *m_dati.societa);

    // 5. Certificate.
    auto* cert = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    classe(*cert, "tirella-pass-cert");
    // An expired certificate changes the box colours and the icon, and adds the "SCADUTO" badge at
    // the end of its row.
    if (m_dati.scaduto) classe(*cert, "tirella-pass-cert-scaduto");
    auto* titoloCert = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* icona = Gtk::make_managed<Gtk::Image>();
    icona->set_from_icon_name(m_dati.scaduto ? "dialog-warning-symbolic" : "emblem-documents-symbolic",
                              Gtk::ICON_SIZE_BUTTON);
    titoloCert->pack_start(*icona, false, false);
    titoloCert->pack_start(markup("Certificato Medico:"), false, false);
    cert->pack_start(*titoloCert, false, false);
    auto* rigaScadenza = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto& scadenza = markup("Scadenza: <b>" + esc(m_dati.scadenza) + "</b>");
    scadenza.get_accessible()->set_name("Scadenza: " + m_dati.scadenza);
    rigaScadenza->pack_start(scadenza, true, true);
    if (m_dati.scaduto) {
        auto* badge = Gtk::make_managed<Gtk::Label>("SCADUTO");
        classe(*badge, "tirella-pass-badge");
        badge->set_valign(Gtk::ALIGN_CENTER);
        rigaScadenza->pack_end(*badge, false, false);
    }
    cert->pack_start(*rigaScadenza, false, false);
    corpo->pack_start(*cert, false, false);

    // 6. Divider, 7. codes, 8. footer.
    corpo->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
    auto* codici = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    // Both codes encode the same card number.
    m_barre = std::make_unique<DisegnoCodice>(TipoCodice::Code128, m_dati.tessera);
    m_qr = std::make_unique<DisegnoCodice>(TipoCodice::Qr, m_dati.tessera);
    // Three fifths of the row's width inside the card; the QR code keeps its 95 × 95.
    int libera = 400 - 36;
    m_barre->set_size_request(libera * 3 / 5, 60);
    m_barre->set_valign(Gtk::ALIGN_END);
    m_qr->set_size_request(95, 95);
    m_qr->set_valign(Gtk::ALIGN_END);
    codici->set_halign(Gtk::ALIGN_CENTER);
    codici->pack_start(*m_barre, false, false);
    codici->pack_start(*m_qr, false, false);
    corpo->pack_start(*codici, false, false);
    auto& piede = markup("Generato digitalmente da Dezozir Aravu");
    piede.set_xalign(0.5);
    classe(piede, "tirella-pass-piede");
    corpo->pack_start(piede, false, false);
    m_carta.pack_start(*corpo, false, false);

    classe(m_sfondo, "tirella-pass-sfondo");
    m_sfondo.pack_start(m_carta, false, false);
    m_scorri.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_sfondo);
    // show_all runs before the body is set; the photo that arrives later only needs a redraw, not
    // a new widget.
    m_scorri.show_all();
    scaffold().setBody(m_scorri);

    // Started last, once m_foto is in place, so the result has an area to draw into.
    spawn(_caricaFoto(), "Errore caricamento foto nel pass: ");
}

Task<void> TirellaPassPage::_caricaFoto() {
    // Keeps the page alive across the await.
    auto self = shared_from_this();
    try {
        // An empty card number is passed when there is no current card.
        auto foto = co_await fotoProfiloLocale(tesseraCorrente.value_or(""));
        // Stops if the page is no longer mounted; when there is no local photo, the placeholder
        // stays.
        if (!mounted() || !foto) co_return;
        m_pixbuf = foto;
        m_foto.queue_draw();
    } catch (const Glib::Error& e) {
        log("Errore caricamento foto nel pass: ", e.what());
    } catch (const std::exception& e) {
        log("Errore caricamento foto nel pass: ", e.what());
    }
}

} // namespace tirella
