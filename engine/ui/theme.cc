#include "engine/ui/theme.h"

#include <gio/gio.h>
#include <gtkmm.h>

#include <cstdio>

#include "engine/gio_await.h"
#include "engine/log.h"

namespace tirella {

namespace {
Palette& palette() {
    static Palette p;
    return p;
}

// Rules that do not change with the palette; the palette comes in through @define-color.
const char* kRules = R"CSS(
.tirella-root, .tirella-page, .tirella-body { background-color: @t_page_bg; color: @t_on_surface; }
.tirella-root * { transition: background-color %dms, color %dms; }
eventbox.tirella-titlebar { background-color: @t_bar_bg; color: @t_bar_fg; }
eventbox.tirella-titlebar label, eventbox.tirella-titlebar button, eventbox.tirella-titlebar image { color: @t_bar_fg; }
eventbox.tirella-titlebar button { background: none; border: none; box-shadow: none; }
.tirella-title { font-size: 20px; font-weight: 500; }
.tirella-card { background-color: @t_card; border-radius: 12px; margin: 6px;
                box-shadow: 0 1px 3px alpha(black, 0.25), 0 1px 2px alpha(black, 0.2); }
.tirella-surface, .tirella-drawer { background-color: @t_surface; color: @t_on_surface; }
.tirella-drawer { box-shadow: -2px 0 8px alpha(black, 0.3); }
.tirella-barrier { background-color: alpha(black, 0.45); }
.tirella-dialog { background-color: @t_surface; color: @t_on_surface; border-radius: 16px;
                  box-shadow: 0 4px 16px alpha(black, 0.4); }
.tirella-dialog-title { font-size: 18px; font-weight: bold; }
.tirella-sheet { background-color: @t_surface; color: @t_on_surface; border-radius: 16px 16px 0 0;
                 box-shadow: 0 -2px 12px alpha(black, 0.35); }
.tirella-message { padding: 14px 18px; color: white; }
.tirella-message label { color: white; }
.tirella-message-error { background-color: #d32f2f; }
.tirella-message-warning { background-color: #f57c00; }
.tirella-message-success { background-color: #388e3c; }
.tirella-message-info { background-color: #323232; }
.tirella-fab { background-image: none; background-color: @t_primary; color: white; border-radius: 16px;
               min-width: 56px; min-height: 56px; box-shadow: 0 3px 6px alpha(black, 0.3); border: none; }
.tirella-fab label, .tirella-fab image { color: white; }
.tirella-primary-button { background-image: none; background-color: @t_primary; color: white; border: none; }
.tirella-primary-button label { color: white; }
.tirella-bottom-nav { background-color: @t_surface; border-top: 1px solid alpha(@t_on_surface, 0.12); }
.tirella-bottom-nav button { background: none; border: none; box-shadow: none; color: alpha(@t_on_surface, 0.6); }
.tirella-bottom-nav button:checked { color: @t_primary; }
)CSS";

Glib::RefPtr<Gtk::CssProvider>& provider() {
    static Glib::RefPtr<Gtk::CssProvider> p;
    return p;
}
}  // namespace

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
    if (auto settings = Gtk::Settings::get_default())
        settings->property_gtk_application_prefer_dark_theme() = p.dark;
    char rules[8192];
    std::snprintf(rules, sizeof rules, kRules, transitionMs, transitionMs);
    std::string css = "@define-color t_primary " + p.primary + ";\n@define-color t_page_bg " + p.pageBackground +
                      ";\n@define-color t_surface " + p.surface + ";\n@define-color t_on_surface " + p.onSurface +
                      ";\n@define-color t_bar_bg " + p.titleBarBackground + ";\n@define-color t_bar_fg " +
                      p.titleBarForeground + ";\n@define-color t_card " + p.card + ";\n" + rules;
    provider()->load_from_data(css);
}

const Palette& currentPalette() { return palette(); }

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

Task<void> SystemDarkWatcher::init() {
    if (m_started) co_return;
    m_started = true;
    GError* err = nullptr;
    auto busRes = co_await gioCall([](GAsyncReadyCallback cb, gpointer ud) { g_bus_get(G_BUS_TYPE_SESSION, nullptr, cb, ud); });
    GDBusConnection* bus = g_bus_get_finish(busRes.get(), &err);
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
