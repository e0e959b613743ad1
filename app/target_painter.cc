/*
 * Paints the target face and arrow markers with Cairo, for the scoring canvas, its magnifier and
 * the small group plot. Faces and markers each have a vector routine. disegnaVisuale, marcatore
 * and RosettePainter::paint wrap these routines with process-wide caches of pre-rendered surfaces,
 * keyed by everything that changes the pixels. They fall back to vectors when the current matrix
 * is not a uniform, unrotated scale or when the size is too large. TargetPainter::paint draws the
 * face, grey arrows from other ends, the current end, the selected arrow and then the placement
 * guides, so later items sit on top. The caches are unsynchronised statics shared by every caller.
 */
#include "app/target_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tirella {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t blu = 0xFF2196F3;

// Splits packed ARGB into Cairo's 0–1 channels and multiplies the value's own alpha by opacita, so
// 0xFF000000 with 0.45 gives black at 45%.
void colore(cairo_t* cr, uint32_t argb, double opacita = 1.0) {
    double a = ((argb >> 24) & 0xFF) / 255.0;
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          a * opacita);
}

// Starting a new sub-path keeps the circle from being joined to the current point by a straight
// line.
void cerchio(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

void linea(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

// Looking the font up by name on every label costs more than painting a whole face: keep one.
cairo_font_face_t* fontGrassetto() {
    // Created on first use and kept for the process, so every label shares one face.
    static cairo_font_face_t* f = cairo_toy_font_face_create("Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    return f;
}

void testoCentrato(cairo_t* cr, const std::string& testo, double x, double y, double dimensione) {
    cairo_set_font_face(cr, fontGrassetto());
    cairo_set_font_size(cr, dimensione);
    cairo_text_extents_t e;
    cairo_text_extents(cr, testo.c_str(), &e);
    // Centres the ink box rather than the advance: subtracting the bearings puts the middle of the
    // visible glyphs on (x, y). Ink 10 wide with x_bearing 1 starts the pen at x − 6.
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, testo.c_str());
}

// The rosette's numbers are 9-point: a size in points, as Pango measures it, not in pixels.
void testoCentratoPunti(cairo_t* cr, const std::string& testo, double x, double y, double punti) {
    PangoFontDescription* fd = pango_font_description_from_string("Sans Bold");
    // Pango takes integer sizes in PANGO_SCALE units, so 9 points becomes 9 × PANGO_SCALE.
    pango_font_description_set_size(fd, int(punti * PANGO_SCALE));
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, fd);
    pango_font_description_free(fd);
    pango_layout_set_text(l, testo.c_str(), int(testo.size()));
    PangoRectangle inchiostro;
    // Only the ink rectangle is requested, so, as in testoCentrato, the centring ignores the
    // line's ascent and descent.
    pango_layout_get_pixel_extents(l, &inchiostro, nullptr);
    cairo_move_to(cr, x - inchiostro.x - inchiostro.width / 2.0, y - inchiostro.y - inchiostro.height / 2.0);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
}

bool scuro(uint32_t argb) {
    // Black RGB bits count as dark without consulting the luminance; any other colour is dark only
    // when its luminance is below 0.2.
    return (argb & 0x00FFFFFF) == 0 || luminanza(argb) < 0.2;
}
} // namespace

namespace {
// Each ring is a full disc scaled by raggio and filled over the previous discs, then outlined in a
// contrasting colour. The list must therefore run from the largest radius down for the inner rings
// to stay visible.
void disegnaVisualeVettoriale(cairo_t* cr, const VisualeConfig& config, double cx, double cy, double raggio,
                              bool croce) {
    cairo_save(cr);
    if (config.campo) {
        // The field background is a white square 2.16 times the radius, 8% beyond the face on each
        // side. The cached surface in disegnaVisuale is sized by the same 1.08 factor.
        double lato = 2.16 * raggio;
        colore(cr, 0xFFFFFFFF);
        cairo_rectangle(cr, cx - lato / 2, cy - lato / 2, lato, lato);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 0.8);
    for (size_t i = 0; i < config.raggiDisegno.size(); ++i) {
        double r = config.raggiDisegno[i] * raggio;
        // A ring without a listed colour fills white.
        uint32_t c = i < config.coloriDisegno.size() ? config.coloriDisegno[i] : 0xFFFFFFFF;
        colore(cr, c);
        cerchio(cr, cx, cy, r);
        cairo_fill(cr);
        if (config.campo) {
            // On a field face the first four outlines are light and the rest dark, whatever the
            // fill. Other faces pick the outline by how dark the fill is.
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
    // The centre cross is 7 units across in user space, so it grows with the drawing's scale.
    if (croce) {
        colore(cr, 0xFF000000, 0.45);
        linea(cr, cx - 3.5, cy, cx + 3.5, cy);
        linea(cr, cx, cy - 3.5, cx, cy + 3.5);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Draws one marker as a filled disc with one of three outlines. The plot style uses a 1.5-unit
// white ring, a highlighted marker gets a 2.5-unit white ring 2 units outside the disc, and any
// other marker a 1-unit ring faded with opacita. Plot labels use 9-point Pango text; other labels
// follow the radius, with a minimum size of 9.
void frecciaVettoriale(cairo_t* cr, uint32_t c, bool evidenziata, const std::string& etichetta, double x, double y,
                       double raggio, double opacita, bool rosata) {
    colore(cr, c, opacita);
    cerchio(cr, x, y, raggio);
    cairo_fill(cr);
    if (rosata) {
        colore(cr, 0xFFFFFFFF);
        cairo_set_line_width(cr, 1.5);
        cerchio(cr, x, y, raggio);
    } else if (evidenziata) {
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
        if (rosata)
            testoCentratoPunti(cr, etichetta, x, y, 9.0);
        else
            testoCentrato(cr, etichetta, x, y, std::max(raggio, 9.0));
    }
}

// A drag repaints the whole face with up to 252 markers at 60 frames a second. Both are drawn
// once into surfaces like the target and then only copied, as long as the drawing is not
// scaled (the magnifier draws with vectors: it is small).
// The drawing's scale when it is the same on both axes without rotation (the page's canvas, the
// magnifier); otherwise false and the caller draws with vectors.
bool scalaUniforme(cairo_t* cr, double& scala) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    scala = m.xx;
    // Requires a positive, equal diagonal and no shear. A canvas zoomed to 2× gives scala 2 and
    // true, while a mirrored or rotated matrix gives false.
    return m.xx > 0 && m.xx == m.yy && m.xy == 0 && m.yx == 0;
}

// Everything that changes a cached face's pixels: the config by address, the centre's position
// inside the surface including its sub-pixel fraction, the radius, the scale, the cross, and the
// target surface type. Keying the surface type stops a surface made similar to one backend from
// being copied onto another.
struct ChiaveVisuale {
    const VisualeConfig* config;
    double fx, fy, raggio, scala;
    bool croce;
    int tipo;
    bool operator==(const ChiaveVisuale&) const = default;
};
struct VoceVisuale {
    ChiaveVisuale chiave;
    cairo_surface_t* superficie;
    int lato;
};
// Holds at most four faces, evicting the oldest first; disegnaVisuale does the eviction.
std::vector<VoceVisuale>& cacheVisuali() {
    static std::vector<VoceVisuale> c;
    return c;
}

// The key is ordered field by field through std::tie so it can index the std::map.
struct ChiaveFreccia {
    uint32_t colore;
    bool evidenziata;
    std::string etichetta;
    double raggio, opacita, scala;
    bool rosata;
    int tipo;
    bool operator<(const ChiaveFreccia& o) const {
        return std::tie(colore, evidenziata, etichetta, raggio, opacita, scala, rosata, tipo) <
               std::tie(o.colore, o.evidenziata, o.etichetta, o.raggio, o.opacita, o.scala, o.rosata, o.tipo);
    }
};
// mezzo is half the sprite's side in device pixels. The pattern wraps the surface so each draw can
// move it by changing the pattern matrix instead of creating a new source.
struct Sprite {
    cairo_surface_t* superficie;
    cairo_pattern_t* motivo;
    int mezzo;
};
std::map<ChiaveFreccia, Sprite>& cacheFrecce() {
    static std::map<ChiaveFreccia, Sprite> c;
    return c;
}

// A similar surface matches the target's backend, which makes the later copy cheap.
cairo_surface_t* superficieSimile(cairo_t* cr, int lato) {
    return cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR_ALPHA, lato, lato);
}
} // namespace

void disegnaVisuale(cairo_t* cr, const VisualeConfig& config, double cx, double cy, double raggio, bool croce) {
    double scala = 1;
    // Falls back to vectors for a non-uniform or rotated matrix, a radius that is not positive, or
    // a face more than 1000 device pixels in radius.
    if (!scalaUniforme(cr, scala) || raggio <= 0 || raggio * scala > 1000) {
        disegnaVisualeVettoriale(cr, config, cx, cy, raggio, croce);
        return;
    }
    // Copied in device pixels: the surface starts on a whole pixel, the centre keeps its fraction.
    double dx = cx, dy = cy;
    cairo_user_to_device(cr, &dx, &dy);
    // The half side covers the 1.08-radius field square plus a 2 px margin. A radius of 200 at
    // scale 1 gives mezzo 218, ox = floor(dx − 218) and a 438 px surface.
    double mezzo = std::ceil(1.08 * raggio * scala) + 2;
    double ox = std::floor(dx - mezzo), oy = std::floor(dy - mezzo);
    // fx and fy carry the centre's fractional device offset, so the same face at another sub-pixel
    // position is rendered again rather than copied shifted.
    ChiaveVisuale k{&config, dx - ox, dy - oy, raggio, scala, croce, int(cairo_surface_get_type(cairo_get_target(cr)))};
    auto& cache = cacheVisuali();
    auto it = std::find_if(cache.begin(), cache.end(), [&](const VoceVisuale& v) { return v.chiave == k; });
    if (it == cache.end()) {
        int lato = int(2 * mezzo) + 2;
        auto* sup = superficieSimile(cr, lato);
        auto* c = cairo_create(sup);
        cairo_translate(c, k.fx, k.fy);
        cairo_scale(c, scala, scala);
        disegnaVisualeVettoriale(c, config, 0, 0, raggio, croce);
        cairo_destroy(c);
        // Works as a FIFO of four: a fifth distinct face destroys the oldest surface before it is
        // appended.
        if (cache.size() >= 4) {
            cairo_surface_destroy(cache.front().superficie);
            cache.erase(cache.begin());
        }
        cache.push_back({k, sup, lato});
        it = std::prev(cache.end());
    }
    cairo_save(cr);
    // Under the identity matrix, ox, oy and the surface are all in device pixels; the save and
    // restore bring back the caller's matrix.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, it->superficie, ox, oy);
    cairo_rectangle(cr, ox, oy, it->lato, it->lato);
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {
// Culls any marker whose disc plus 4 units of margin lies outside the clip. Otherwise it draws
// with vectors for a non-uniform scale, a radius of 0 or less, or a radius over 200 device pixels,
// and in every other case it copies a cached sprite.
void marcatore(cairo_t* cr, uint32_t c, bool evidenziata, const std::string& etichetta, double x, double y,
               double raggio, double opacita, bool rosata) {
    double scala = 1;
    if (!scalaUniforme(cr, scala) || raggio <= 0 || raggio * scala > 200) {
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        double m = raggio + 4;
        if (x + m < x1 || x - m > x2 || y + m < y1 || y - m > y2) return;
        frecciaVettoriale(cr, c, evidenziata, etichetta, x, y, raggio, opacita, rosata);
        return;
    }
    // Markers wholly outside the visible area cost nothing.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    double m = raggio + 4;
    if (x + m < x1 || x - m > x2 || y + m < y1 || y - m > y2) return;
    auto& cache = cacheFrecce();
    ChiaveFreccia k{c,       evidenziata, etichetta, raggio,
                    opacita, scala,       rosata,    int(cairo_surface_get_type(cairo_get_target(cr)))};
    auto it = cache.find(k);
    if (it == cache.end()) {
        // Once the cache holds more than 512 sprites it is emptied at once, freeing every pattern
        // and surface, instead of evicting single entries.
        if (cache.size() > 512) {
            for (auto& [_, v] : cache) {
                cairo_pattern_destroy(v.motivo);
                cairo_surface_destroy(v.superficie);
            }
            cache.clear();
        }
        // The half side covers the radius plus 4 units, which spans the highlighted ring's 2-unit
        // offset and half its 2.5 stroke, in device pixels. A radius of 9 at scale 2 gives mezzo
        // 26 and a 52 px sprite.
        int mezzo = int(std::ceil((raggio + 4) * scala));
        auto* sup = superficieSimile(cr, 2 * mezzo);
        auto* cs = cairo_create(sup);
        cairo_translate(cs, mezzo, mezzo);
        cairo_scale(cs, scala, scala);
        frecciaVettoriale(cs, c, evidenziata, etichetta, 0, 0, raggio, opacita, rosata);
        cairo_destroy(cs);
        it = cache.emplace(k, Sprite{sup, cairo_pattern_create_for_surface(sup), mezzo}).first;
    }
    // Markers land on whole device pixels: half a pixel at most, far below a shaft's width.
    const Sprite& sp = it->second;
    double dx = x, dy = y;
    cairo_user_to_device(cr, &dx, &dy);
    double ox = std::round(dx) - sp.mezzo, oy = std::round(dy) - sp.mezzo;
    cairo_matrix_t mat;
    // Translating the pattern by −ox, −oy puts the sprite's top-left corner at (ox, oy) under the
    // identity matrix set below.
    cairo_matrix_init_translate(&mat, -ox, -oy);
    cairo_pattern_set_matrix(sp.motivo, &mat);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source(cr, sp.motivo);
    cairo_rectangle(cr, ox, oy, 2 * sp.mezzo, 2 * sp.mezzo);
    cairo_fill(cr);
    cairo_restore(cr);
}
} // namespace

void _drawArrow(cairo_t* cr, uint32_t c, bool evidenziata, const std::string& etichetta, double x, double y,
                double raggio, double opacita) {
    // Markers on the scoring canvas never use the plot style.
    marcatore(cr, c, evidenziata, etichetta, x, y, raggio, opacita, false);
}

// Screen sizes override the given ones, and the face radius is 0.455 of the base, which defaults
// to 96% of the shorter side. The arrow radius a is raggioFreccia times the face radius. A 500×400
// area gives a base of 384 and a face radius of 174.72.
void TargetPainter::paint(cairo_t* cr, double larghezza, double altezza) const {
    double w = screenWidth.value_or(larghezza);
    double h = screenHeight.value_or(altezza);
    double base = baseSize.value_or(0.96 * std::min(w, h));
    double raggio = 0.455 * base;
    double cx = w / 2, cy = h / 2;
    double a = raggioFreccia * raggio;

    cairo_save(cr);
    // In magnifier mode the centre of a square of side larghezza becomes the origin, then the
    // scale, then the magnified point is moved there. Everything drawn after this, including the
    // face, appears magnified.
    if (magnifierCenter) {
        // The drop point (80 px above the finger) lands in the middle of the magnifier.
        cairo_translate(cr, larghezza / 2, larghezza / 2);
        cairo_scale(cr, magnifierScale, magnifierScale);
        cairo_translate(cr, -magnifierCenter->x, -magnifierCenter->y + 80);
    }
    disegnaVisuale(cr, config, cx, cy, raggio, true);

    // Arrow coordinates are fractions of the face radius, measured from the centre.
    auto px = [&](const Freccia& f) { return PuntoSchermo{cx + f.x * raggio, cy + f.y * raggio}; };
    // A negative target index is treated as target 0.
    size_t t = size_t(std::max(targetIndex, 0));
    for (size_t e = 0; e < ends.size(); ++e) {
        // Other ends show only their arrows on the same target, smaller (0.7 a) and faint (0.4
        // opacity).
        if (int(e) == endIndex || t >= ends[e].size()) continue;
        for (const auto& f : ends[e][t]) {
            auto p = px(f);
            _drawArrow(cr, 0xFF9E9E9E, false, std::to_string(f.numero), p.x, p.y, 0.7 * a, 0.4);
        }
    }
    const Freccia* selezionata = nullptr;
    if (endIndex >= 0 && size_t(endIndex) < ends.size() && t < ends[size_t(endIndex)].size()) {
        for (const auto& f : ends[size_t(endIndex)][t]) {
            // The selected arrow is held back and drawn after the loop, so it sits above the other
            // arrows of the end.
            if (f.numero == selectedArrow) {
                selezionata = &f;
                continue;
            }
            auto p = px(f);
            _drawArrow(cr, coloreFreccia(f.numero), false, std::to_string(f.numero), p.x, p.y, a, 0.7);
        }
    }
    std::string etichettaSel = std::to_string(selectedArrow);
    // While placing, the selected arrow's stored position is hidden and the marker under the
    // finger is shown instead.
    if (!isPlacing && selezionata) {
        auto p = px(*selezionata);
        _drawArrow(cr, coloreFreccia(selezionata->numero), true, etichettaSel, p.x, p.y, a, 1.0);
    }
    // The placement guide is a ring with four ticks 80 px above the touch, so the finger does not
    // hide the drop point. It is drawn only outside the magnifier.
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
        // The crosshair is 200 units across in magnified space and is centred on the drop point,
        // which the transform above put in the middle of the magnifier.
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

// Without arrows there is no ellipse. Otherwise the ellipse is centred on the mean position and
// spans ±1 population standard deviation on each axis, converted to pixels by raggio.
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
    // Arrows at x 0.1 and 0.3 give a mean of 0.2 and a deviation of 0.1; with a radius of 100 the
    // width is 20 px, and never less than 10.
    double sdx = std::sqrt(vx / n), sdy = std::sqrt(vy / n);
    // A group on one line still gets a visible ellipse.
    if (sdx == 0) sdx = 0.03;
    if (sdy == 0) sdy = 0.03;
    e.larghezza = std::max(2 * sdx * raggio, 10.0);
    e.altezza = std::max(2 * sdy * raggio, 10.0);
    return e;
}

namespace {
// The face radius is 0.455 of the side, as in TargetPainter::paint with base equal to lato, and
// markers are fixed 9-unit plot-style discs. The group ellipse goes on top: a translucent grey
// fill, a grey edge and a green cross at the mean.
void rosataVettoriale(cairo_t* cr, const VisualeConfig& config, const std::vector<Freccia>& arrows, double lato) {
    double c = lato / 2, raggio = 0.455 * lato;
    cairo_save(cr);
    disegnaVisuale(cr, config, c, c, raggio, false);
    for (const auto& f : arrows)
        marcatore(cr, coloreFreccia(f.numero), false, std::to_string(f.numero), c + f.x * raggio, c + f.y * raggio, 9,
                  1.0, true);
    if (auto e = ellisseRosata(arrows, raggio)) {
        double ex = c + e->mx * raggio, ey = c + e->my * raggio;
        cairo_save(cr);
        cairo_translate(cr, ex, ey);
        // Drawing a unit circle under this scale makes the ellipse. Restoring before the stroke
        // keeps the path but draws the 1.5 line at its normal width.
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

// Mixes each arrow's number and its coordinates, rounded to millionths, into one 64-bit value with
// an xor-then-multiply step. A moved, added or reordered arrow therefore gives a different key,
// barring a collision.
uint64_t impronta(const std::vector<Freccia>& frecce) {
    uint64_t h = 1469598103934665603ull;
    auto mescola = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const auto& f : frecce) {
        mescola(uint64_t(f.numero));
        mescola(uint64_t(std::llround(f.x * 1e6)));
        mescola(uint64_t(std::llround(f.y * 1e6)));
    }
    return h;
}
} // namespace

void RosettePainter::paint(cairo_t* cr, double lato) const {
    // The plot only changes with its arrows: zooming and panning repaint a copy of it.
    static cairo_surface_t* copia = nullptr;
    // A single copy and key serve every RosettePainter, so drawing two different plots one after
    // the other renders each of them again.
    static std::tuple<const VisualeConfig*, double, double, double, double, uint64_t, size_t, int> chiave;
    double scala = 1;
    if (!scalaUniforme(cr, scala) || lato * scala > 3000 || lato <= 0) {
        rosataVettoriale(cr, config, arrows, lato);
        return;
    }
    double ox = 0, oy = 0;
    cairo_user_to_device(cr, &ox, &oy);
    double bx = std::floor(ox), by = std::floor(oy);
    // The key holds the config address, the side, the scale, the origin's sub-pixel fraction, the
    // arrows' fingerprint and count, and the surface type.
    auto k = std::make_tuple(&config, lato, scala, ox - bx, oy - by, impronta(arrows), arrows.size(),
                             int(cairo_surface_get_type(cairo_get_target(cr))));
    // The side in device pixels, plus 2 to cover the fractional offset and rounding; a side of 300
    // at scale 1.5 gives 452.
    int latoPx = int(std::ceil(lato * scala)) + 2;
    if (!copia || k != chiave) {
        // Only one surface is kept: the previous copy is destroyed before its replacement is
        // created.
        if (copia) cairo_surface_destroy(copia);
        copia = superficieSimile(cr, latoPx);
        auto* c = cairo_create(copia);
        cairo_translate(c, ox - bx, oy - by);
        cairo_scale(c, scala, scala);
        rosataVettoriale(c, config, arrows, lato);
        cairo_destroy(c);
        chiave = k;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, copia, bx, by);
    cairo_rectangle(cr, bx, by, latoPx, latoPx);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace tirella
