#include "engine/ui/font_warmup.h"

#include <gmodule.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace tirella {

namespace {
std::future<PangoFontMap*>& warmup() {
    static std::future<PangoFontMap*> f;
    return f;
}

// What GTK gives a widget's context: the settings' font, the screen's options and resolution.
struct Impostazioni {
    std::string font = "Sans 10";
    cairo_font_options_t* opzioni = nullptr;
    double dpi = 96;
};

// The glyphs of one run, in the cairo font that draws them.
struct Passata {
    cairo_scaled_font_t* font;
    std::vector<cairo_glyph_t> glifi;
};

// Lays the markup out in a new font map: the fonts opened and the fallback lists sorted. Returns the
// map and the text's glyph runs (each holding a reference to its cairo font).
PangoFontMap* componi(const std::string& markup, const Impostazioni& imp, std::vector<Passata>& passate) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    if (imp.opzioni) pango_cairo_context_set_font_options(ctx, imp.opzioni);
    pango_cairo_context_set_resolution(ctx, imp.dpi);
    PangoFontDescription* desc = pango_font_description_from_string(imp.font.c_str());
    pango_context_set_font_description(ctx, desc);
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_markup(layout, markup.c_str(), -1);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run || !PANGO_IS_CAIRO_FONT(run->item->analysis.font)) continue;
        cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
        if (!font) continue;
        Passata p{cairo_scaled_font_reference(font), {}};
        double x = 0;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            if (!(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) p.glifi.push_back({g.glyph, x, 0});
            x += double(g.geometry.width) / PANGO_SCALE;
        }
        passate.push_back(std::move(p));
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(ctx);
    return map;
}

// Draws the runs with cairo alone: the glyphs land in the fonts' caches, which cairo shares between
// threads, so this goes on after the font map has gone to the main thread. Each run is drawn whole
// inside the surface: glyphs outside it would not be rasterised.
void disegna(std::vector<Passata>& passate) {
    std::vector<cairo_text_extents_t> misure(passate.size());
    double w = 1, h = 1;
    for (size_t i = 0; i < passate.size(); ++i) {
        auto& p = passate[i];
        cairo_scaled_font_glyph_extents(p.font, p.glifi.data(), int(p.glifi.size()), &misure[i]);
        w = std::max(w, misure[i].width + 2);
        h = std::max(h, misure[i].height + 2);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    cairo_t* cr = cairo_create(s);
    for (size_t i = 0; i < passate.size(); ++i) {
        auto& p = passate[i];
        cairo_set_scaled_font(cr, p.font);
        cairo_identity_matrix(cr);
        cairo_translate(cr, 1 - misure[i].x_bearing, 1 - misure[i].y_bearing);
        cairo_show_glyphs(cr, p.glifi.data(), int(p.glifi.size()));
        cairo_scaled_font_destroy(p.font);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void startFontWarmup(std::string markup) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    Impostazioni imp;
    gchar* font = nullptr;
    g_object_get(gtk_settings_get_for_screen(screen), "gtk-font-name", &font, nullptr);
    if (font) imp.font = font;
    g_free(font);
    if (const cairo_font_options_t* o = gdk_screen_get_font_options(screen)) imp.opzioni = cairo_font_options_copy(o);
    if (double dpi = gdk_screen_get_resolution(screen); dpi > 0) imp.dpi = dpi;
    std::promise<PangoFontMap*> pronta;
    warmup() = pronta.get_future();
    // The map goes to the main thread as soon as the text is laid out; the glyphs are drawn after.
    std::thread([markup = std::move(markup), imp, pronta = std::move(pronta)]() mutable {
        std::vector<Passata> passate;
        pronta.set_value(componi(markup, imp, passate));
        if (imp.opzioni) cairo_font_options_destroy(imp.opzioni);
        disegna(passate);
    }).detach();
}
}  // namespace

void warmAppFirstText(const std::string& appLibraryPath) {
    if (warmup().valid()) return;
    // Opened here rather than when the app starts (which opens it again, at no cost): its first text
    // is needed now.
    GModule* mod = g_module_open(appLibraryPath.c_str(), G_MODULE_BIND_LAZY);
    gpointer sym = nullptr;
    if (mod && g_module_symbol(mod, kAppFirstTextSymbol, &sym) && sym)
        startFontWarmup(reinterpret_cast<const char* (*)()>(sym)());
}

void adoptWarmFonts() {
    if (!warmup().valid()) return;
    PangoFontMap* map = warmup().get();
    // Handed over whole: the worker has finished with it, and from here only this thread uses it.
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
    g_object_unref(map);
}

}  // namespace tirella
