#include "app/target_painter.h"

#include <algorithm>
#include <cmath>

namespace tirella {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t blu = 0xFF2196F3;

void colore(cairo_t* cr, uint32_t argb, double opacita = 1.0) {
    double a = ((argb >> 24) & 0xFF) / 255.0;
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          a * opacita);
}

void cerchio(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

void linea(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

void testoCentrato(cairo_t* cr, const std::string& testo, double x, double y, double dimensione) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, dimensione);
    cairo_text_extents_t e;
    cairo_text_extents(cr, testo.c_str(), &e);
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, testo.c_str());
}

bool scuro(uint32_t argb) { return (argb & 0x00FFFFFF) == 0 || luminanza(argb) < 0.2; }
}  // namespace

void disegnaVisuale(cairo_t* cr, const VisualeConfig& config, double cx, double cy, double raggio, bool croce) {
    cairo_save(cr);
    if (config.campo) {
        double lato = 2.16 * raggio;
        colore(cr, 0xFFFFFFFF);
        cairo_rectangle(cr, cx - lato / 2, cy - lato / 2, lato, lato);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 0.8);
    for (size_t i = 0; i < config.raggiDisegno.size(); ++i) {
        double r = config.raggiDisegno[i] * raggio;
        uint32_t c = i < config.coloriDisegno.size() ? config.coloriDisegno[i] : 0xFFFFFFFF;
        colore(cr, c);
        cerchio(cr, cx, cy, r);
        cairo_fill(cr);
        if (config.campo) {
            if (i <= 3)
                colore(cr, 0xFFFFFFFF, 0.60);
            else
                colore(cr, 0xFF000000, 0.45);
        } else if (scuro(c)) {
            colore(cr, 0xFFFFFFFF, 0.54);
        } else {
            colore(cr, 0xFF000000, 0.45);
        }
        cerchio(cr, cx, cy, r);
        cairo_stroke(cr);
    }
    if (!config.campo && !config.limitiAnelli.empty()) {
        // The X line; on the reduced 80 cm face it is the only trace of the X ring.
        colore(cr, 0xFF000000, 0.54);
        cerchio(cr, cx, cy, config.limitiAnelli.front() * raggio);
        cairo_stroke(cr);
    }
    if (croce) {
        colore(cr, 0xFF000000, 0.45);
        linea(cr, cx - 3.5, cy, cx + 3.5, cy);
        linea(cr, cx, cy - 3.5, cx, cy + 3.5);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void _drawArrow(cairo_t* cr, uint32_t c, bool evidenziata, const std::string& etichetta, double x, double y,
                double raggio, double opacita) {
    colore(cr, c, opacita);
    cerchio(cr, x, y, raggio);
    cairo_fill(cr);
    if (evidenziata) {
        colore(cr, 0xFFFFFFFF);
        cairo_set_line_width(cr, 2.5);
        cerchio(cr, x, y, raggio + 2);
    } else {
        colore(cr, 0xFFFFFFFF, 0.8 * opacita);
        cairo_set_line_width(cr, 1);
        cerchio(cr, x, y, raggio);
    }
    cairo_stroke(cr);
    if (!etichetta.empty()) {
        colore(cr, 0xFFFFFFFF, opacita);
        testoCentrato(cr, etichetta, x, y, std::max(raggio, 9.0));
    }
}

void TargetPainter::paint(cairo_t* cr, double larghezza, double altezza) const {
    double w = screenWidth.value_or(larghezza);
    double h = screenHeight.value_or(altezza);
    double base = baseSize.value_or(0.96 * std::min(w, h));
    double raggio = 0.455 * base;
    double cx = w / 2, cy = h / 2;
    double a = raggioFreccia * raggio;

    cairo_save(cr);
    if (magnifierCenter) {
        // The drop point (80 px above the finger) lands in the middle of the magnifier.
        cairo_translate(cr, larghezza / 2, larghezza / 2);
        cairo_scale(cr, magnifierScale, magnifierScale);
        cairo_translate(cr, -magnifierCenter->x, -magnifierCenter->y + 80);
    }
    disegnaVisuale(cr, config, cx, cy, raggio, true);

    auto px = [&](const Freccia& f) { return PuntoSchermo{cx + f.x * raggio, cy + f.y * raggio}; };
    size_t t = size_t(std::max(targetIndex, 0));
    for (size_t e = 0; e < ends.size(); ++e) {
        if (int(e) == endIndex || t >= ends[e].size()) continue;
        for (const auto& f : ends[e][t]) {
            auto p = px(f);
            _drawArrow(cr, 0xFF9E9E9E, false, std::to_string(f.numero), p.x, p.y, 0.7 * a, 0.4);
        }
    }
    const Freccia* selezionata = nullptr;
    if (endIndex >= 0 && size_t(endIndex) < ends.size() && t < ends[size_t(endIndex)].size()) {
        for (const auto& f : ends[size_t(endIndex)][t]) {
            if (f.numero == selectedArrow) {
                selezionata = &f;
                continue;
            }
            auto p = px(f);
            _drawArrow(cr, coloreFreccia(f.numero), false, std::to_string(f.numero), p.x, p.y, a, 0.7);
        }
    }
    std::string etichettaSel = std::to_string(selectedArrow);
    if (!isPlacing && selezionata) {
        auto p = px(*selezionata);
        _drawArrow(cr, coloreFreccia(selezionata->numero), true, etichettaSel, p.x, p.y, a, 1.0);
    }
    if (isPlacing && currentTouch && !magnifierCenter) {
        double x = currentTouch->x, y = currentTouch->y - 80;
        colore(cr, blu);
        cairo_set_line_width(cr, 2);
        cerchio(cr, x, y, 18);
        cairo_stroke(cr);
        linea(cr, x - 21, y, x - 28, y);
        linea(cr, x + 21, y, x + 28, y);
        linea(cr, x, y - 21, x, y - 28);
        linea(cr, x, y + 21, x, y + 28);
        cairo_stroke(cr);
        _drawArrow(cr, coloreFreccia(selectedArrow), true, etichettaSel, x, y, a, 1.0);
    }
    if (magnifierCenter) {
        double x = magnifierCenter->x, y = magnifierCenter->y - 80;
        colore(cr, 0xFF000000, 0.45);
        cairo_set_line_width(cr, 1);
        linea(cr, x - 100, y, x + 100, y);
        linea(cr, x, y - 100, x, y + 100);
        cairo_stroke(cr);
        _drawArrow(cr, coloreFreccia(selectedArrow), true, etichettaSel, x, y, a, 1.0);
    }
    cairo_restore(cr);
}

std::optional<EllisseRosata> ellisseRosata(const std::vector<Freccia>& frecce, double raggio) {
    if (frecce.empty()) return std::nullopt;
    double n = double(frecce.size()), sx = 0, sy = 0;
    for (const auto& f : frecce) {
        sx += f.x;
        sy += f.y;
    }
    EllisseRosata e;
    e.mx = sx / n;
    e.my = sy / n;
    double vx = 0, vy = 0;
    for (const auto& f : frecce) {
        vx += (f.x - e.mx) * (f.x - e.mx);
        vy += (f.y - e.my) * (f.y - e.my);
    }
    double sdx = std::sqrt(vx / n), sdy = std::sqrt(vy / n);
    // A group on one line still gets a visible ellipse.
    if (sdx == 0) sdx = 0.03;
    if (sdy == 0) sdy = 0.03;
    e.larghezza = std::max(2 * sdx * raggio, 10.0);
    e.altezza = std::max(2 * sdy * raggio, 10.0);
    return e;
}

void RosettePainter::paint(cairo_t* cr, double lato) const {
    double c = lato / 2, raggio = 0.455 * lato;
    cairo_save(cr);
    disegnaVisuale(cr, config, c, c, raggio, false);
    for (const auto& f : arrows) {
        double x = c + f.x * raggio, y = c + f.y * raggio;
        colore(cr, coloreFreccia(f.numero));
        cerchio(cr, x, y, 9);
        cairo_fill(cr);
        colore(cr, 0xFFFFFFFF);
        cairo_set_line_width(cr, 1.5);
        cerchio(cr, x, y, 9);
        cairo_stroke(cr);
        testoCentrato(cr, std::to_string(f.numero), x, y, 9);
    }
    if (auto e = ellisseRosata(arrows, raggio)) {
        double ex = c + e->mx * raggio, ey = c + e->my * raggio;
        cairo_save(cr);
        cairo_translate(cr, ex, ey);
        cairo_scale(cr, e->larghezza / 2, e->altezza / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
        colore(cr, 0xFF9E9E9E, 0.55);
        cairo_fill_preserve(cr);
        colore(cr, 0xFF9E9E9E);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        colore(cr, 0xFF4CAF50);
        cairo_set_line_width(cr, 2);
        linea(cr, ex - 10, ey, ex + 10, ey);
        linea(cr, ex, ey - 10, ex, ey + 10);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace tirella
