/*
 * Renders the accounting report as an A4 PDF with cairo and Pango. Impaginatore turns the report
 * data into a list of Pezzo blocks (the income table, the expense table and the summary box), each
 * with a height measured in advance and a drawing callback. It then walks them, placing each on
 * the current page and starting a new page with header and footer when one does not fit. creaPdf
 * runs the layout twice: a pass with drawing off counts the pages, so the second can print "Pagina
 * n di N". mostraAnteprima builds the PDF on a worker and hands it to the print service.
 */
#include "app/Contabilita/generatore_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/dati_globali.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/engine.h"
#include "engine/ui/services.h"

namespace tirella {

namespace {

// A4 portrait in points, 2 cm margins.
constexpr double kLarghezza = 595.276, kAltezza = 841.89, kMargine = 56.693;
// 595.276 − 2 × 56.693 gives about 481.89 points of usable width.
constexpr double kContenuto = kLarghezza - 2 * kMargine;

struct Colore {
    double r, g, b;
};
// Splits 0xRRGGBB into cairo's 0–1 channels; 0x2E7D32 gives about 0.180, 0.490 and 0.196.
constexpr Colore hex(unsigned v) { return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0}; }

enum class Allinea { Sinistra, Centro, Destra };

struct Stile {
    double punti = 10;
    bool grassetto = false;
    Colore colore = hex(0x000000);
};

// One text, laid out once at a width: its height is known before it is drawn.
class Testo {
public:
    // Creates a Pango layout on the given context, sets a Sans font of s.punti and a wrap width,
    // and measures its height immediately.
    Testo(cairo_t* cr, const std::string& testo, Stile s, double larghezza, Allinea a = Allinea::Sinistra)
        : m_stile(s) {
        m_layout = pango_cairo_create_layout(cr);
        // Points are the surface's units: 72 dpi makes a 10 pt font 10 units tall.
        pango_cairo_context_set_resolution(pango_layout_get_context(m_layout), 72);
        pango_layout_context_changed(m_layout);
        PangoFontDescription* f = pango_font_description_new();
        pango_font_description_set_family(f, "Sans");
        // Pango sizes are in PANGO_SCALE units, 1024 per point, so 10 pt becomes 10240.
        pango_font_description_set_size(f, int(s.punti * PANGO_SCALE));
        pango_font_description_set_weight(f, s.grassetto ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(m_layout, f);
        pango_font_description_free(f);
        // Lines wrap between words, or inside a word longer than the width.
        pango_layout_set_width(m_layout, int(larghezza * PANGO_SCALE));
        pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(m_layout, a == Allinea::Centro   ? PANGO_ALIGN_CENTER
                                             : a == Allinea::Destra ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
        // Plain text: a category named "R&D <Gas>" is printed as typed, never read as markup.
        pango_layout_set_text(m_layout, testo.c_str(), int(testo.size()));
        int w = 0, h = 0;
        pango_layout_get_size(m_layout, &w, &h);
        // The layout height comes back in Pango units; dividing by PANGO_SCALE gives points, so
        // 30720 becomes 30.
        m_altezza = double(h) / PANGO_SCALE;
    }
    // The layout is owned here and released once; copying is deleted so two objects never unref
    // the same layout.
    ~Testo() { g_object_unref(m_layout); }
    Testo(const Testo&) = delete;
    Testo& operator=(const Testo&) = delete;
    double altezza() const { return m_altezza; }
    void disegna(cairo_t* cr, double x, double y) const {
        cairo_set_source_rgb(cr, m_stile.colore.r, m_stile.colore.g, m_stile.colore.b);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, m_layout);
    }

private:
    PangoLayout* m_layout = nullptr;
    Stile m_stile;
    double m_altezza = 0;
};

void riempi(cairo_t* cr, Colore c, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void linea(cairo_t* cr, Colore c, double spessore, double x, double y, double w) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_set_line_width(cr, spessore);
    // The path runs half a stroke below y, so the line's top edge sits at y: a 2 pt line at y =
    // 100 is stroked at 101 and covers 100 to 102.
    cairo_move_to(cr, x, y + spessore / 2);
    cairo_line_to(cr, x + w, y + spessore / 2);
    cairo_stroke(cr);
}

// One piece of the body that never splits over two pages.
struct Pezzo {
    double altezza = 0;
    // Called with the top y where the piece starts.
    std::function<void(cairo_t*, double y)> disegna;
    // A table row: on a page of its own the table's heading goes first.
    const Pezzo* intestazioneTabella = nullptr;
    // Space after it, dropped at the foot of a page.
    double spazioDopo = 0;
};

class Impaginatore {
public:
    Impaginatore(cairo_t* cr, const DatiReport& d, cairo_surface_t* logo, const std::string& sito)
        : m_cr(cr), m_d(d), m_logo(logo), m_sito(sito) {}

    // Lays out the whole document; draws the pages when `disegna`, and returns their count.
    int impagina(int totale, bool disegna) {
        m_disegna = disegna;
        m_totale = totale;
        m_pagina = 0;
        _costruisciPezzi();
        _nuovaPagina();
        for (const auto& p : m_pezzi) {
            // A break happens only when the piece overflows and something is already on the page;
            // a piece taller than a whole page is placed anyway, overflowing rather than looping
            // on empty pages.
            if (m_y + p->altezza > m_fondo && m_y > m_inizio + 0.5) {
                _chiudiPagina();
                _nuovaPagina();
                // A table row that starts a new page gets its table's column heading again above
                // it.
                if (p->intestazioneTabella) _metti(*p->intestazioneTabella);
            }
            _metti(*p);
            // This spacing can push m_y past m_fondo; the next piece then breaks the page, and the
            // new page resets m_y, so the gap is lost at the foot.
            m_y += p->spazioDopo;
        }
        _chiudiPagina();
        return m_pagina;
    }

private:
    void _metti(const Pezzo& p) {
        if (m_disegna) p.disegna(m_cr, m_y);
        m_y += p.altezza;
    }

    // The header is measured on both passes, so the counting pass breaks pages exactly where the
    // drawing pass does.
    void _nuovaPagina() {
        ++m_pagina;
        double y = kMargine;
        Testo titolo(m_cr, "RESOCONTO CONTABILE", {24, true, hex(0x37474F)}, kContenuto);
        Testo anno(m_cr, "Esercizio: " + m_d.nomeAnno, {16, false, hex(0x616161)}, kContenuto);
        Testo periodo(m_cr, m_d.periodo, {14, false, hex(0x757575)}, kContenuto);
        if (m_disegna) {
            titolo.disegna(m_cr, kMargine, y);
            anno.disegna(m_cr, kMargine, y + titolo.altezza());
            periodo.disegna(m_cr, kMargine, y + titolo.altezza() + anno.altezza());
        }
        y += titolo.altezza() + anno.altezza() + periodo.altezza() + 4;
        if (m_disegna) linea(m_cr, hex(0xFF9800), 2, kMargine, y, kContenuto);
        // The body starts below the 2 pt rule plus a 20 pt gap.
        m_inizio = m_y = y + 2 + 20;
        // Leaves room at the bottom for the footer measured the same way it is drawn.
        m_fondo = kAltezza - kMargine - _altezzaPiede();
    }

    double _altezzaPiede() {
        Testo a(m_cr, "Contabilità gestita tramite Tirella", {10, true}, kContenuto - 50);
        Testo b(m_cr, m_sito, {10, false}, kContenuto - 50);
        Testo n(m_cr, "Pagina 1 di 1", {10, false}, kContenuto);
        double riga = std::max(a.altezza() + b.altezza(), m_logo ? 40.0 : 0.0);
        // 12 pt gap, 1 pt rule, 8 pt gap, the taller of the two text lines or the 40 pt logo, 4
        // pt, then the page-number line.
        return 12 + 1 + 8 + riga + 4 + n.altezza();
    }

    void _chiudiPagina() {
        // On the counting pass nothing is drawn and no page is emitted.
        if (!m_disegna) return;
        // Starts 12 pt below m_fondo, matching the first term of _altezzaPiede.
        double y = kAltezza - kMargine - _altezzaPiede() + 12;
        linea(m_cr, hex(0xBDBDBD), 1, kMargine, y, kContenuto);
        y += 1 + 8;
        Testo a(m_cr, "Contabilità gestita tramite Tirella", {10, true}, kContenuto - 50);
        Testo b(m_cr, m_sito, {10, false, hex(0x2196F3)}, kContenuto - 50);
        a.disegna(m_cr, kMargine, y);
        b.disegna(m_cr, kMargine, y + a.altezza());
        double riga = std::max(a.altezza() + b.altezza(), m_logo ? 40.0 : 0.0);
        if (m_logo) {
            double w = cairo_image_surface_get_width(m_logo), h = cairo_image_surface_get_height(m_logo);
            // Fits the logo into a 40 × 40 box keeping its proportions: a 200 × 100 image gets s =
            // 0.2, becomes 40 × 20 and is centred with 10 pt above.
            double s = std::min(40 / w, 40 / h);
            cairo_save(m_cr);
            // The logo box sits at the right edge of the content; the texts were given 50 pt less
            // width to leave it room.
            cairo_translate(m_cr, kMargine + kContenuto - 40 + (40 - w * s) / 2, y + (40 - h * s) / 2);
            cairo_scale(m_cr, s, s);
            cairo_set_source_surface(m_cr, m_logo, 0, 0);
            cairo_paint(m_cr);
            cairo_restore(m_cr);
        }
        y += riga + 4;
        Testo n(m_cr, "Pagina " + std::to_string(m_pagina) + " di " + std::to_string(m_totale), {10, false, hex(0x9E9E9E)},
                kContenuto, Allinea::Destra);
        n.disegna(m_cr, kMargine, y);
        // Emits the finished page; the next drawing goes on a fresh one.
        cairo_show_page(m_cr);
    }

    std::unique_ptr<Pezzo> _testo(const std::string& t, Stile s, double spazioDopo) {
        // Held by shared_ptr, so the layout lives as long as the drawing lambda that copies it.
        auto testo = std::make_shared<Testo>(m_cr, t, s, kContenuto);
        auto p = std::make_unique<Pezzo>();
        p->altezza = testo->altezza();
        p->spazioDopo = spazioDopo;
        p->disegna = [testo](cairo_t* cr, double y) { testo->disegna(cr, kMargine, y); };
        return p;
    }

    // A row of the category table: 3 to 1, bordered cells, 6 pt inside.
    std::unique_ptr<Pezzo> _riga(const std::string& sx, const std::string& dx, Stile s, std::optional<Colore> sfondo) {
        // About 361.42 and 120.47 points; each cell's text gets 12 less, for 6 pt padding on each
        // side.
        double w1 = kContenuto * 3 / 4, w2 = kContenuto - w1;
        auto a = std::make_shared<Testo>(m_cr, sx, s, w1 - 12);
        auto b = std::make_shared<Testo>(m_cr, dx, s, w2 - 12, Allinea::Destra);
        auto p = std::make_unique<Pezzo>();
        // The row is as tall as its taller cell plus the padding, so a wrapped category enlarges
        // the whole row.
        p->altezza = std::max(a->altezza(), b->altezza()) + 12;
        double h = p->altezza;
        p->disegna = [a, b, sfondo, w1, w2, h](cairo_t* cr, double y) {
            if (sfondo) riempi(cr, *sfondo, kMargine, y, kContenuto, h);
            cairo_set_source_rgb(cr, 0.62, 0.62, 0.62);
            cairo_set_line_width(cr, 0.5);
            cairo_rectangle(cr, kMargine, y, w1, h);
            cairo_rectangle(cr, kMargine + w1, y, w2, h);
            cairo_stroke(cr);
            a->disegna(cr, kMargine + 6, y + 6);
            b->disegna(cr, kMargine + w1 + 6, y + 6);
        };
        return p;
    }

    void _tabella(const char* titolo, Colore colTitolo, const SommeCategorie& voci, const char* totale,
                  Centesimi somma, Colore sfondo, Colore colTotale, double spazioDopo) {
        // The section title gets 8 pt after it, which is counted inside the combined first piece.
        auto testata = _testo(titolo, {14, true, colTitolo}, 8);
        auto intestazione = _riga("Categoria", "Importo", {10, true}, hex(0xEEEEEE));
        // The section's heading stays with the table's heading and first row.
        auto primo = std::make_unique<Pezzo>();
        const Pezzo* intest = intestazione.get();
        Pezzo* t = testata.get();
        // The section title, its spacing and the column heading form one piece, so a title never
        // ends alone at a page foot.
        primo->altezza = t->altezza + t->spazioDopo + intest->altezza;
        primo->disegna = [t, intest](cairo_t* cr, double y) {
            t->disegna(cr, y);
            intest->disegna(cr, y + t->altezza + t->spazioDopo);
        };
        // The heading pieces are kept alive in m_tenuti because the first piece and every row
        // point at them raw.
        m_tenuti.push_back(std::move(testata));
        m_pezzi.push_back(std::move(primo));
        for (const auto& [nome, importo] : voci) {
            auto r = _riga(nome, testoEur(importo), {10, false}, std::nullopt);
            r->intestazioneTabella = intest;
            m_pezzi.push_back(std::move(r));
        }
        auto r = _riga(totale, testoEur(somma), {10, true, colTotale}, sfondo);
        r->intestazioneTabella = intest;
        // Only the total row carries the space after the table.
        r->spazioDopo = spazioDopo;
        m_pezzi.push_back(std::move(r));
        m_tenuti.push_back(std::move(intestazione));
    }

    struct Figura {
        std::string etichetta;
        Centesimi importo;
        Colore colore;
        bool grande;
    };
    // Figures spread evenly over the width: label, 4 pt, amount.
    double _figure(const std::vector<Figura>& f, double x, double w, double y, bool disegna) {
        double alt = 0;
        double cella = w / double(f.size());
        for (size_t i = 0; i < f.size(); ++i) {
            Testo l(m_cr, f[i].etichetta, {f[i].grande ? 12.0 : 10.0, f[i].grande, hex(0x616161)}, cella, Allinea::Centro);
            Testo v(m_cr, testoEur(f[i].importo), {f[i].grande ? 18.0 : 14.0, true, f[i].colore}, cella, Allinea::Centro);
            if (disegna) {
                l.disegna(m_cr, x + cella * double(i), y);
                v.disegna(m_cr, x + cella * double(i), y + l.altezza() + 4);
            }
            alt = std::max(alt, l.altezza() + 4 + v.altezza());
        }
        return alt;
    }

    // Run twice: with `disegna` false from y0 = 0 to measure the box height, then at the box's
    // real y to draw. It returns the height including 12 pt padding above and below.
    double _riepilogo(double y0, bool disegna) {
        double x = kMargine + 12, w = kContenuto - 24, y = y0 + 12;
        Testo t(m_cr, "BILANCIO DELL'ESERCIZIO (Solo movimenti di questo periodo)", {10, true, hex(0x616161)}, w,
                Allinea::Centro);
        if (disegna) t.disegna(m_cr, x, y);
        y += t.altezza() + 8;
        y += _figure({{"TOT. ENTRATE", m_d.totaleEntrate, hex(0x2E7D32), true},
                      {"TOT. USCITE", m_d.totaleUscite, hex(0xC62828), true},
                      {"UTILE / PERDITA", m_d.utile, m_d.utile >= 0 ? hex(0x2E7D32) : hex(0xC62828), true}},
                     x, w, y, disegna);
        // The holdings section appears only when at least one of the two flags is set, so `f` is
        // never empty below.
        if (m_d.mostraCassaBanca || m_d.mostraPatrimonio) {
            y += 12;
            if (disegna) linea(m_cr, hex(0xE0E0E0), 1, x, y, w);
            y += 1 + 12;
            Testo p(m_cr, "PATRIMONIO REALE DISPONIBILE", {10, true, hex(0x1565C0)}, w, Allinea::Centro);
            if (disegna) p.disegna(m_cr, x, y);
            y += p.altezza() + 8;
            std::vector<Figura> f;
            if (m_d.mostraCassaBanca) {
                f.push_back({"Cassa Fisica", m_d.cassa, m_d.cassa >= 0 ? hex(0x43A047) : hex(0xE53935), false});
                f.push_back({"Conto Banca", m_d.banca, m_d.banca >= 0 ? hex(0x43A047) : hex(0xE53935), false});
            }
            if (m_d.mostraPatrimonio)
                f.push_back({"TOTALE", m_d.patrimonio, m_d.patrimonio >= 0 ? hex(0x1565C0) : hex(0xC62828), true});
            y += _figure(f, x, w, y, disegna);
        }
        return y + 12 - y0;
    }

    void _costruisciPezzi() {
        // Rebuilt from scratch on each call; an empty income or expense list skips its table, and
        // the summary box is always the last piece.
        m_pezzi.clear();
        m_tenuti.clear();
        if (!m_d.entrate.empty())
            _tabella("DETTAGLIO ENTRATE", hex(0x2E7D32), m_d.entrate, "TOTALE ENTRATE", m_d.totaleEntrate,
                     hex(0xE8F5E9), hex(0x1B5E20), 24);
        if (!m_d.uscite.empty())
            _tabella("DETTAGLIO USCITE", hex(0xC62828), m_d.uscite, "TOTALE USCITE", m_d.totaleUscite, hex(0xFFEBEE),
                     hex(0xB71C1C), 30);
        auto box = std::make_unique<Pezzo>();
        // Measured by a dry run of the same code that draws it.
        box->altezza = _riepilogo(0, false);
        double h = box->altezza;
        // Captures `this`, so it can only be drawn while this Impaginatore lives, as it does
        // inside impagina.
        box->disegna = [this, h](cairo_t* cr, double y) {
            // Light grey, a thin border, 8 pt corners.
            double r = 8, x = kMargine, w = kContenuto;
            // Four quarter arcs traced clockwise form the rounded rectangle that is filled and
            // then outlined.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
            cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
            cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
            cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 0xF5 / 255.0, 0xF5 / 255.0, 0xF5 / 255.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.74, 0.74, 0.74);
            cairo_set_line_width(cr, 0.75);
            cairo_stroke(cr);
            _riepilogo(y, true);
        };
        m_pezzi.push_back(std::move(box));
    }

    cairo_t* m_cr;
    const DatiReport& m_d;
    cairo_surface_t* m_logo;
    std::string m_sito;
    bool m_disegna = false;
    int m_totale = 0, m_pagina = 0;
    double m_y = 0, m_inizio = 0, m_fondo = 0;
    std::vector<std::unique_ptr<Pezzo>> m_pezzi, m_tenuti;
};

// The cairo write callback: each chunk is appended to the std::string passed as the closure.
cairo_status_t accumula(void* chiusura, const unsigned char* dati, unsigned int n) {
    static_cast<std::string*>(chiusura)->append(reinterpret_cast<const char*>(dati), n);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// "Esercizio A" gives "Resoconto_Contabile_Esercizio A.pdf", used both as the PDF title metadata
// and as the print job name.
std::string GeneratorePdf::nomeDocumento(const std::string& nomeAnno) { return "Resoconto_Contabile_" + nomeAnno + ".pdf"; }

// A logo that fails to load is logged and the report is made without it. The one surface serves
// both passes and is destroyed at the end.
std::string GeneratorePdf::creaPdf(const DatiReport& dati, const std::string& percorsoLogo, const std::string& sito) {
    cairo_surface_t* logo = nullptr;
    if (!percorsoLogo.empty()) {
        logo = cairo_image_surface_create_from_png(percorsoLogo.c_str());
        if (cairo_surface_status(logo) != CAIRO_STATUS_SUCCESS) {
            log("Errore caricamento logo per PDF: ", percorsoLogo, ": ", cairo_status_to_string(cairo_surface_status(logo)));
            cairo_surface_destroy(logo);
            logo = nullptr;
        }
    }
    // First pass on a throw-away surface counts the pages, the second writes them with the total.
    int pagine = 0;
    {
        // This stream discards every byte; only the page count matters.
        cairo_surface_t* prova = cairo_pdf_surface_create_for_stream(
            [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }, nullptr, kLarghezza,
            kAltezza);
        cairo_t* cr = cairo_create(prova);
        pagine = Impaginatore(cr, dati, logo, sito).impagina(0, false);
        cairo_destroy(cr);
        cairo_surface_destroy(prova);
    }
    std::string pdf;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(accumula, &pdf, kLarghezza, kAltezza);
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, nomeDocumento(dati.nomeAnno).c_str());
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, "Tirella");
    cairo_t* cr = cairo_create(s);
    Impaginatore(cr, dati, logo, sito).impagina(pagine, true);
    cairo_destroy(cr);
    // Finishing flushes the last bytes into `pdf`; the string is complete only after this.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    if (logo) cairo_surface_destroy(logo);
    return pdf;
}

Task<void> GeneratorePdf::mostraAnteprima(DatiReport dati) {
    // Without an engine view the logo path stays empty and the footer is drawn without a logo.
    std::string logo = EngineView::exists() ? EngineView::instance().assetPath(DatiGlobali::percorsoLogo()) : "";
    std::string sito = Settings::get().supportSite;
    // Off the main loop: a long report takes a moment to lay out. Pango and cairo keep their state
    // per thread.
    std::string pdf = co_await runInWorker([dati, logo, sito] { return creaPdf(dati, logo, sito); });
    try {
        auto servizio = PluginRegistry::instance().get<PrintService>();
        co_await servizio->printPdf(std::move(pdf), nomeDocumento(dati.nomeAnno));
    } catch (const std::exception& e) {
        // Print failures are logged only; no message is shown.
        log("Errore stampa resoconto: ", e.what());
    }
}

} // namespace tirella
