#include "engine/ui/font_warmup.h"

#include <gmodule.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <future>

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

PangoFontMap* scalda(const std::string& markup, Impostazioni imp) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    if (imp.opzioni) pango_cairo_context_set_font_options(ctx, imp.opzioni);
    pango_cairo_context_set_resolution(ctx, imp.dpi);
    PangoFontDescription* desc = pango_font_description_from_string(imp.font.c_str());
    pango_context_set_font_description(ctx, desc);
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_markup(layout, markup.c_str(), -1);
    int w = 1, h = 1;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Drawn whole: glyphs outside the surface would not be rasterised into the shared caches.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    cairo_t* cr = cairo_create(s);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(ctx);
    if (imp.opzioni) cairo_font_options_destroy(imp.opzioni);
    return map;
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
    warmup() = std::async(std::launch::async, [markup = std::move(markup), imp] { return scalda(markup, imp); });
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
