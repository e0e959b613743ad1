#include "engine/ui/theme.h"

#include <gio/gio.h>
#include <gtkmm.h>

#include <cstdio>
#include <set>
#include <utility>

#include "engine/gio_await.h"
#include "engine/log.h"

namespace tirella {

namespace {
Palette& palette() {
    static Palette p;
    return p;
}

// The rules that do not change with the palette; the palette comes in front of them as @define-color.
const std::string& rules() {
    static const std::string r = [] {
        auto bytes = Gio::Resource::lookup_data_global("/it/tirella/engine/tirella.css");
        gsize size = 0;
        auto* data = static_cast<const char*>(bytes->get_data(size));
        return std::string(data, size);
    }();
    return r;
}

Glib::RefPtr<Gtk::CssProvider>& provider() {
    static Glib::RefPtr<Gtk::CssProvider> p;
    return p;
}
}  // namespace

std::string focusRingColour(const Palette& p) {
    // The ring lies on the page's own colours: black on the light pages, white on the dark ones.
    // On the orange and light-blue fills it is black in both themes (see the CSS), 8:1 on both.
    return p.dark ? "#ffffff" : "#000000";
}

std::string cssColor(unsigned argb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06x", argb & 0xFFFFFFu);
    return buf;
}

void applyPalette(const Palette& p, int transitionMs) {
    palette() = p;
    if (!provider()) {
        provider() = Gtk::CssProvider::create();
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider(),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Every write of this setting, even of the value it has, makes GTK parse its whole theme again.
    if (auto settings = Gtk::Settings::get_default())
        if (settings->property_gtk_application_prefer_dark_theme().get_value() != p.dark)
            settings->property_gtk_application_prefer_dark_theme() = p.dark;
    std::string css = "@define-color t_primary " + p.primary + ";\n@define-color t_page_bg " + p.pageBackground +
                      ";\n@define-color t_surface " + p.surface + ";\n@define-color t_on_surface " + p.onSurface +
                      ";\n@define-color t_bar_bg " + p.titleBarBackground + ";\n@define-color t_bar_fg " +
                      p.titleBarForeground + ";\n@define-color t_card " + p.card + ";\n@define-color t_focus " +
                      focusRingColour(p) + ";\n" + rules();
    // Colours glide to the new palette instead of jumping.
    if (transitionMs > 0)
        css += "\n.tirella-root, .tirella-root * { transition: background-color " + std::to_string(transitionMs) +
               "ms ease-in-out, color " + std::to_string(transitionMs) + "ms ease-in-out; }\n";
    provider()->load_from_data(css);
}

const Palette& currentPalette() { return palette(); }

void addScreenCss(const std::string& css) {
    static std::set<std::string> added;
    if (!added.insert(css).second) return;
    auto p = Gtk::CssProvider::create();
    try {
        p->load_from_data(css);
    } catch (const Glib::Error& e) {
        log("Errore stile: ", e.what());
        return;
    }
    // Above the theme's provider, so a screen's rules refine the common ones.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), p, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

SystemDarkWatcher& SystemDarkWatcher::instance() {
    static SystemDarkWatcher w;
    return w;
}

SystemDarkWatcher::SystemDarkWatcher() = default;

void SystemDarkWatcher::update(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    if (m_listener) m_listener(dark);
}

void SystemDarkWatcher::setForTest(bool dark) { update(dark); }

namespace {
bool darkFromPortalValue(GVariant* v) {
    // Read answers "v" wrapping "v" wrapping "u" (older portals) or "v" wrapping "u".
    while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    bool dark = v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(v) == 1;
    if (v) g_variant_unref(v);
    return dark;
}

bool darkFromGSettings() {
    GSettingsSchemaSource* src = g_settings_schema_source_get_default();
    if (!src) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(src, "org.gnome.desktop.interface", TRUE);
    if (!schema) return false;
    bool dark = false;
    GSettings* s = g_settings_new("org.gnome.desktop.interface");
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        gchar* cs = g_settings_get_string(s, "color-scheme");
        dark = g_strcmp0(cs, "prefer-dark") == 0;
        g_free(cs);
    }
    g_object_unref(s);
    g_settings_schema_unref(schema);
    return dark;
}

void onPortalSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                    gpointer) {
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
        SystemDarkWatcher::instance().setForTest(darkFromPortalValue(value));
    } else if (value) {
        g_variant_unref(value);
    }
}
}  // namespace

void SystemDarkWatcher::start() {
    if (m_started) return;
    m_started = true;
    spawn(read(), "Errore tema di sistema: ");
}

Task<void> SystemDarkWatcher::init() {
    start();
    co_await m_read.wait();
}

Task<void> SystemDarkWatcher::read() {
    // Whatever happens below, the waiters go on (with the light default at worst).
    struct Fine {
        SystemDarkWatcher& w;
        ~Fine() { w.m_read.set(); }
    } fine{*this};
    GError* err = nullptr;
    // The application's own connection when it has one: the question then leaves at once, without a
    // trip through the main loop (which the window's construction holds).
    GApplication* app = g_application_get_default();
    GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
    if (bus) {
        g_object_ref(bus);
    } else {
        auto busRes = co_await gioCall([](GAsyncReadyCallback cb, gpointer ud) { g_bus_get(G_BUS_TYPE_SESSION, nullptr, cb, ud); });
        bus = g_bus_get_finish(busRes.get(), &err);
    }
    bool fromPortal = false;
    if (bus) {
        GCancellable* cancel = g_cancellable_new();
        // A missing portal must not hold the first frame for long.
        guint guard = g_timeout_add(
            400, [](gpointer c) -> gboolean { g_cancellable_cancel(G_CANCELLABLE(c)); return G_SOURCE_REMOVE; }, cancel);
        auto res = co_await gioCall([bus, cancel](GAsyncReadyCallback cb, gpointer ud) {
            g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Settings", "Read",
                                   g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, 400, cancel, cb, ud);
        });
        if (!g_cancellable_is_cancelled(cancel)) g_source_remove(guard);
        g_object_unref(cancel);
        GVariant* reply = g_dbus_connection_call_finish(bus, res.get(), &err);
        if (reply) {
            GVariant* v = nullptr;
            g_variant_get(reply, "(v)", &v);
            m_dark = darkFromPortalValue(v);
            g_variant_unref(reply);
            fromPortal = true;
        }
        g_clear_error(&err);
        g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
                                           "SettingChanged", "/org/freedesktop/portal/desktop", nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onPortalSignal, nullptr, nullptr);
    }
    g_clear_error(&err);
    if (!fromPortal) {
        m_dark = darkFromGSettings();
        GSettingsSchemaSource* src = g_settings_schema_source_get_default();
        if (GSettingsSchema* schema = src ? g_settings_schema_source_lookup(src, "org.gnome.desktop.interface", TRUE)
                                          : nullptr) {
            if (g_settings_schema_has_key(schema, "color-scheme")) {
                GSettings* s = g_settings_new("org.gnome.desktop.interface");  // kept for the process
                g_signal_connect(s, "changed::color-scheme",
                                 G_CALLBACK(+[](GSettings*, gchar*, gpointer) {
                                     SystemDarkWatcher::instance().setForTest(darkFromGSettings());
                                 }),
                                 nullptr);
            }
            g_settings_schema_unref(schema);
        }
    }
}

}  // namespace tirella
