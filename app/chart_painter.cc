#include "app/chart_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tirella {

namespace {

void colore(cairo_t* cr, uint32_t argb, double opacita = 1.0) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0 * opacita);
}

template <class P>
std::vector<double> valoriDi(const std::vector<P>& punti) {
    std::vector<double> v;
    v.reserve(punti.size());
    for (const auto& p : punti) v.push_back(p.valore);
    return v;
}

template <class P>
std::vector<std::chrono::local_days> giorniDi(const std::vector<P>& punti) {
    std::vector<std::chrono::local_days> g;
    g.reserve(punti.size());
    for (const auto& p : punti) g.push_back(p.giorno);
    return g;
}

// Sizes are in points (10-point axis labels, 12-point values), as Pango measures them.
PangoLayout* nuovoLayout(cairo_t* cr, const std::string& famiglia, int punti, bool grassetto) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    PangoFontDescription* f = pango_font_description_new();
    pango_font_description_set_family(f, famiglia.c_str());
    pango_font_description_set_size(f, punti * PANGO_SCALE);
    if (grassetto) pango_font_description_set_weight(f, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(l, f);
    pango_font_description_free(f);
    return l;
}

} // namespace

PittoreGrafico::PittoreGrafico(std::vector<double> valori, std::vector<std::chrono::local_days> giorni,
                               ColoriGrafico colori)
    : m_valori(std::move(valori)), m_giorni(std::move(giorni)), m_colori(std::move(colori)) {
    m_giorni.resize(m_valori.size());
}

PittoreGrafico::~PittoreGrafico() {
    _svuotaTesti();
    if (m_piccolo) g_object_unref(m_piccolo);
    if (m_grassetto) g_object_unref(m_grassetto);
    if (m_maschera) cairo_surface_destroy(m_maschera);
    for (auto* t : m_timbri) cairo_surface_destroy(t);
}

void PittoreGrafico::_preparaTesti(cairo_t* cr) {
    if (!m_piccolo) {
        m_piccolo = nuovoLayout(cr, m_colori.famigliaCaratteri, 10, false);
        m_grassetto = nuovoLayout(cr, m_colori.famigliaCaratteri, 12, true);
    }
    // A frame on another transformation or surface needs the layouts redone. Pango bumps the
    // context's serial on every update, changed or not (and every layout is then shaped again),
    // so the update runs only when what it reads changed.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    cairo_font_options_t* opzioni = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), opzioni);
    std::array<double, 7> chiave{m.xx, m.yx, m.xy, m.yy, sx, sy, double(cairo_font_options_hash(opzioni))};
    cairo_font_options_destroy(opzioni);
    if (chiave != m_chiaveContesto) {
        pango_cairo_update_layout(cr, m_piccolo);
        pango_cairo_update_layout(cr, m_grassetto);
        m_chiaveContesto = chiave;
    }
    unsigned seriale = pango_context_get_serial(pango_layout_get_context(m_piccolo)) * 31u +
                       pango_context_get_serial(pango_layout_get_context(m_grassetto));
    if (seriale != m_serialeContesto) {
        _svuotaTesti();
        m_serialeContesto = seriale;
    }
}

void PittoreGrafico::_svuotaTesti() {
    for (auto* testi : {&m_testiPiccoli, &m_testiGrassetti}) {
        for (auto& voce : *testi)
            if (voce.second.layout) g_object_unref(voce.second.layout);
        testi->clear();
    }
}

const PittoreGrafico::Testo& PittoreGrafico::_testo(PangoLayout* modello, Testi& testi, const std::string& testo) {
    auto [it, nuovo] = testi.try_emplace(testo);
    if (nuovo) {
        // Measured on the font's own layout: most measured texts are never drawn.
        pango_layout_set_text(modello, testo.data(), int(testo.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(modello, &w, &h);
        it->second.dimensione = {double(w), double(h)};
    }
    return it->second;
}

PangoLayout* PittoreGrafico::_layout(PangoLayout* modello, Testi& testi, const std::string& testo) {
    _testo(modello, testi, testo);
    Testo& t = testi.at(testo);
    if (!t.layout) {
        t.layout = pango_layout_new(pango_layout_get_context(modello));
        pango_layout_set_font_description(t.layout, pango_layout_get_font_description(modello));
        pango_layout_set_text(t.layout, testo.data(), int(testo.size()));
    }
    return t.layout;
}

namespace {
void scrivi(cairo_t* cr, PangoLayout* layout, double x, double y) {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}
} // namespace

void PittoreGrafico::paint(cairo_t* cr, double larghezza, double altezza) {
    if (m_valori.empty()) return;
    cairo_save(cr);
    _preparaTesti(cr);
    auto scala = scalaAsse(m_valori);

    // Grid lines, crisp on whole pixels, with their values at the left.
    cairo_set_line_width(cr, 1);
    colore(cr, m_colori.griglia);
    auto griglia = lineeGriglia(scala, altezza);
    for (const auto& l : griglia) {
        double y = std::floor(l.y) + 0.5;
        cairo_move_to(cr, margineSinistro, y);
        cairo_line_to(cr, larghezza - margineDestro, y);
    }
    cairo_stroke(cr);
    colore(cr, m_colori.testo, 0.6);
    for (const auto& l : griglia) {
        auto d = _testo(m_piccolo, m_testiPiccoli, l.etichetta).dimensione;
        scrivi(cr, _layout(m_piccolo, m_testiPiccoli, l.etichetta), margineSinistro - 5 - d.larghezza, l.y - d.altezza / 2);
    }

    auto punti = posizioniPunti(m_valori, larghezza, altezza);

    if (punti.size() >= 2) _tracciaLinea(cr, punti, larghezza, altezza);
    _disegnaPunti(cr, punti);

    // Labels are measured only when they may fit (see etichetteValori): with many points most never are.
    auto valori = etichetteValori(punti, [&](size_t i) {
        return _testo(m_grassetto, m_testiGrassetti, testoValoreGrafico(m_valori[i])).dimensione;
    });
    colore(cr, m_colori.testo);
    for (size_t i = 0; i < valori.size(); ++i)
        if (valori[i].disegnata)
            scrivi(cr, _layout(m_grassetto, m_testiGrassetti, testoValoreGrafico(m_valori[i])), valori[i].x, valori[i].y);

    auto date = etichetteDate(
        punti, [&](size_t i) { return _testo(m_piccolo, m_testiPiccoli, testoDataGrafico(m_giorni[i])).dimensione; },
        altezza);
    colore(cr, m_colori.testo, 0.6);
    for (size_t i = 0; i < date.size(); ++i)
        if (date[i].disegnata) scrivi(cr, _layout(m_piccolo, m_testiPiccoli, testoDataGrafico(m_giorni[i])), date[i].x, date[i].y);

    cairo_restore(cr);
}

namespace {

double scalaDispositivo(cairo_t* cr) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    return sx > 0 ? sx : 1;
}

} // namespace

// The smooth line, 3.5 px wide with round caps and joins, is the union of a disc of radius 1.75
// moved along the cubic pieces. Cairo's stroker gets slow when a line folds up and down hundreds of
// times within a few pixels (a year of daily points): its cost grows with the edges crossing each
// row. The union of discs along a curve that is a function of x is, in every column, a single run
// from the lowest to the highest reach of the disc; so the line is rasterised column by column
// (four sub-columns per pixel, exact coverage vertically) into an A8 mask, painted in one go.
void PittoreGrafico::_tracciaLinea(cairo_t* cr, const std::vector<PuntoSchermo>& punti, double larghezza,
                                   double altezza) {
    const double scala = scalaDispositivo(cr);
    const int w = int(std::ceil(larghezza * scala)), h = int(std::ceil(altezza * scala));
    if (w <= 0 || h <= 0) return;
    constexpr int S = 4; // sub-columns per pixel
    const double r = 1.75 * scala;
    if (!m_maschera || cairo_image_surface_get_width(m_maschera) != w || cairo_image_surface_get_height(m_maschera) != h) {
        if (m_maschera) cairo_surface_destroy(m_maschera);
        m_maschera = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    }
    const size_t colonne = size_t(w) * S;
    m_sotto.assign(colonne, std::numeric_limits<float>::infinity());
    m_sopra.assign(colonne, -std::numeric_limits<float>::infinity());

    // A piece of curve a quarter of a pixel wide, as a box [xa, xb] × [ya, yb], widened by the disc.
    auto pezzo = [&](double xa, double xb, double ya, double yb) {
        if (ya > yb) std::swap(ya, yb);
        int c0 = std::max(0, int(std::floor((xa - r) * S - 0.5)));
        int c1 = std::min(int(colonne) - 1, int(std::ceil((xb + r) * S - 0.5)));
        for (int c = c0; c <= c1; ++c) {
            double xc = (c + 0.5) / S;
            double d = std::max({0.0, xa - xc, xc - xb});
            if (d > r) continue;
            double v = std::sqrt(r * r - d * d);
            m_sotto[size_t(c)] = std::min(m_sotto[size_t(c)], float(ya - v));
            m_sopra[size_t(c)] = std::max(m_sopra[size_t(c)], float(yb + v));
        }
    };
    for (size_t i = 1; i < punti.size(); ++i) {
        double x0 = punti[i - 1].x * scala, y0 = punti[i - 1].y * scala;
        double x1 = punti[i].x * scala, y1 = punti[i].y * scala;
        // Control points at the horizontal middle, at the heights of the ends:
        // x(t) = x0 + dx (1.5 t − 1.5 t² + t³), y(t) = y0 + dy (3 t² − 2 t³), both monotonic.
        double dx = x1 - x0, dy = y1 - y0;
        int passi = std::max(1, int(std::ceil(std::abs(dx) * 4)));
        double xa = x0, ya = y0;
        for (int k = 1; k <= passi; ++k) {
            double t = double(k) / passi;
            double xb = x0 + dx * (1.5 * t - 1.5 * t * t + t * t * t);
            double yb = y0 + dy * (3 * t * t - 2 * t * t * t);
            pezzo(std::min(xa, xb), std::max(xa, xb), ya, yb);
            xa = xb;
            ya = yb;
        }
    }

    cairo_surface_flush(m_maschera);
    unsigned char* dati = cairo_image_surface_get_data(m_maschera);
    const int passo = cairo_image_surface_get_stride(m_maschera);
    std::memset(dati, 0, size_t(passo) * size_t(h));
    for (int x = 0; x < w; ++x) {
        const float* sotto = &m_sotto[size_t(x) * S];
        const float* sopra = &m_sopra[size_t(x) * S];
        float minimo = std::numeric_limits<float>::infinity(), massimo = -minimo;
        for (int s = 0; s < S; ++s)
            if (sotto[s] <= sopra[s]) {
                minimo = std::min(minimo, sotto[s]);
                massimo = std::max(massimo, sopra[s]);
            }
        if (minimo > massimo) continue;
        int r0 = std::max(0, int(std::floor(minimo))), r1 = std::min(h - 1, int(std::ceil(massimo)) - 1);
        for (int y = r0; y <= r1; ++y) {
            float copertura = 0;
            for (int s = 0; s < S; ++s)
                copertura += std::max(0.0f, std::min(float(y + 1), sopra[s]) - std::max(float(y), sotto[s]));
            dati[size_t(y) * size_t(passo) + size_t(x)] = (unsigned char)(std::min(1.0f, copertura / S) * 255 + 0.5f);
        }
    }
    cairo_surface_mark_dirty(m_maschera);
    cairo_surface_set_device_scale(m_maschera, scala, scala);
    colore(cr, m_colori.linea);
    cairo_mask_surface(cr, m_maschera, 0, 0);
}

// Each point: a disc of radius 5 in the line colour with a disc of radius 2.5 in the surface colour.
void PittoreGrafico::_disegnaPunti(cairo_t* cr, const std::vector<PuntoSchermo>& punti) {
    constexpr int fasi = 4;       // quarter-pixel positions
    constexpr double lato = 14;   // room for the disc and its soft edge
    const double scala = scalaDispositivo(cr);
    if (m_timbri.empty() || m_timbriLinea != m_colori.linea || m_timbriSuperficie != m_colori.superficie ||
        m_timbriScala != scala) {
        for (auto* t : m_timbri) cairo_surface_destroy(t);
        m_timbri.clear();
        int px = int(std::ceil(lato * scala));
        for (int fy = 0; fy < fasi; ++fy)
            for (int fx = 0; fx < fasi; ++fx) {
                auto* t = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
                cairo_surface_set_device_scale(t, scala, scala);
                auto* c = cairo_create(t);
                double cx = lato / 2 + double(fx) / fasi, cy = lato / 2 + double(fy) / fasi;
                colore(c, m_colori.linea);
                cairo_arc(c, cx, cy, 5, 0, 2 * M_PI);
                cairo_fill(c);
                colore(c, m_colori.superficie);
                cairo_arc(c, cx, cy, 2.5, 0, 2 * M_PI);
                cairo_fill(c);
                cairo_destroy(c);
                m_timbri.push_back(t);
            }
        m_timbriLinea = m_colori.linea;
        m_timbriSuperficie = m_colori.superficie;
        m_timbriScala = scala;
    }
    for (const auto& p : punti) {
        double qx = std::round(p.x * fasi) / fasi, qy = std::round(p.y * fasi) / fasi;
        double bx = std::floor(qx), by = std::floor(qy);
        int fx = int(std::lround((qx - bx) * fasi)) % fasi, fy = int(std::lround((qy - by) * fasi)) % fasi;
        cairo_set_source_surface(cr, m_timbri[size_t(fy * fasi + fx)], bx - lato / 2, by - lato / 2);
        cairo_rectangle(cr, bx - lato / 2, by - lato / 2, lato, lato);
        cairo_fill(cr);
    }
}

ChartPainter::ChartPainter(const std::vector<PuntoGrafico>& punti, ColoriGrafico colori)
    : PittoreGrafico(valoriDi(punti), giorniDi(punti), std::move(colori)) {}

ChartPainterAdmin::ChartPainterAdmin(const std::vector<PuntoGraficoAdmin>& punti, ColoriGrafico colori)
    : PittoreGrafico(valoriDi(punti), giorniDi(punti), std::move(colori)) {}

} // namespace tirella
