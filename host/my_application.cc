#include "host/my_application.h"

#include <string>
#include <vector>

// The C++ bindings must come before the X11 headers (their macros clash).
#include "engine/log.h"
#include "engine/stages.h"
#include "engine/ui/engine.h"
#include "engine/ui/first_frame.h"
#include "engine/ui/font_warmup.h"
#include "engine/ui/theme.h"
#include "host/services/services.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#define APPLICATION_ID "it.tirella.app"

struct _MyApplication {
    GtkApplication parent_instance;
    gchar** dart_entrypoint_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {
void first_frame_cb(GtkWidget* view) { gtk_widget_show(gtk_widget_get_toplevel(view)); }

bool use_header_bar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GDK_IS_X11_SCREEN(screen)) {
        const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
        return g_strcmp0(wm_name, "GNOME Shell") == 0;
    }
#else
    (void)window;
#endif
    return true;
}
// The application's pictures from its theme folder, smallest first.
GList* read_icons(const std::string& icons) {
    GList* list = nullptr;
    for (const char* size : {"48x48", "128x128"}) {
        std::string file = icons + "/hicolor/" + size + "/apps/" APPLICATION_ID ".png";
        if (GdkPixbuf* p = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) list = g_list_append(list, p);
    }
    return list;
}

#ifdef GDK_WINDOWING_X11
// The desktop's copy of the icon (_NET_WM_ICON: width, height, then ARGB pixels, one per long),
// written straight onto the realised window, at 48 px. GTK's own path, with every size, draws the
// icon into an X pixmap as well, for window managers older than this property: that held the first
// frame some 7 ms.
bool write_x11_icon(GtkWindow* window, const std::string& icons) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return false;
    std::string file = icons + "/hicolor/48x48/apps/" APPLICATION_ID ".png";
    GdkPixbuf* p = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (!p) return false;
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), stride = gdk_pixbuf_get_rowstride(p);
    const int channels = gdk_pixbuf_get_n_channels(p);
    const bool alpha = gdk_pixbuf_get_has_alpha(p);
    const guchar* px = gdk_pixbuf_read_pixels(p);
    std::vector<gulong> data{gulong(w), gulong(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* c = px + y * stride + x * channels;
            const gulong a = alpha ? c[3] : 0xff;
            data.push_back(a << 24 | gulong(c[0]) << 16 | gulong(c[1]) << 8 | c[2]);
        }
    g_object_unref(p);
    gdk_property_change(gw, gdk_atom_intern_static_string("_NET_WM_ICON"), gdk_atom_intern_static_string("CARDINAL"), 32,
                        GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(data.data()), int(data.size()));
    return true;
}
#endif

// Every size, through GTK, once the first frame is on the screen: the window's dialogs take the
// icon from there, and older window managers the pixmap GTK draws.
tirella::Task<void> icon_for_gtk(GtkWindow* window, std::string icons) {
    // Cleared if the window goes first.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    co_await tirella::afterFirstFrame();
    if (!window) co_return;
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    if (GList* list = read_icons(icons)) {
        gtk_window_set_icon_list(window, list);
        g_list_free_full(list, g_object_unref);
    }
}

// The icon goes by the application's name. Its theme folder sits beside the data folder (the
// build tree's, or a prefix the desktop may not search, such as /opt or a test folder).
// The window takes its pictures straight from that folder: by name, GTK read the icon themes'
// indexes and drew the scalable icon for every small size before the first frame (33 M
// instructions at start). By name only when the files cannot be read. True when GTK is still to
// take them, after the first frame (icon_for_gtk).
bool set_icon(GtkWindow* window, const std::string& icons) {
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
#ifdef GDK_WINDOWING_X11
    if (write_x11_icon(window, icons)) return true;
#endif
    if (GList* list = read_icons(icons)) {
        gtk_window_set_icon_list(window, list);
        g_list_free_full(list, g_object_unref);
    } else {
        gtk_window_set_icon_name(window, APPLICATION_ID);
    }
    return false;
}
}  // namespace

static void my_application_activate(GApplication* application) {
    MyApplication* self = MY_APPLICATION(application);
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

    if (use_header_bar(window)) {
        GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(header_bar));
        gtk_header_bar_set_title(header_bar, "tirella");
        gtk_header_bar_set_show_close_button(header_bar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
    } else {
        gtk_window_set_title(window, "tirella");
    }
    gtk_window_set_default_size(window, 1280, 720);
    tirella::benchStage("window built");

    tirella::EngineProject project = tirella::EngineProject::besideExecutable();
    for (gchar** a = self->dart_entrypoint_arguments; a && *a; ++a) project.entrypointArgs.emplace_back(*a);

    tirella::EngineView::initBindings();
    auto* view = new tirella::EngineView(project);
    GtkWidget* view_widget = GTK_WIDGET(view->gobj());
    // The view is shown black until the first frame covers it.
    GdkRGBA black = {0, 0, 0, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_override_background_color(view_widget, GTK_STATE_FLAG_NORMAL, &black);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(view_widget);
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    view->signal_first_frame().connect([view_widget] { first_frame_cb(view_widget); });
    gtk_widget_realize(view_widget);
    tirella::benchStage("engine view realised");

    tirella::host::registerPlugins(view->registry());
    // Before the window is shown: set later, the desktop kept the window without its icon.
    const std::string icons = project.dataDirectory + "/../icons";
    const bool icon_later = set_icon(window, icons);

    gtk_widget_grab_focus(view_widget);
    try {
        view->start();
    } catch (const std::exception& e) {
        tirella::log(e.what());
        gtk_widget_show(GTK_WIDGET(window));
    }
    // After start: from there the first frame is awaited.
    if (icon_later) tirella::spawn(icon_for_gtk(window, icons), "Errore icona: ");
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    // Strip out the first argument as it is the binary name.
    self->dart_entrypoint_arguments = g_strdupv(*arguments + 1);

    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        *exit_status = 1;
        return TRUE;
    }
    g_application_activate(application);
    *exit_status = 0;
    return TRUE;
}

static void my_application_startup(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
    tirella::benchStage("application start-up");
    // The screen's font settings are known from here: the first page's text goes to a worker.
    tirella::warmAppFirstText(tirella::EngineProject::besideExecutable().appLibrary());
    // The desktop's answer about its dark preference comes back while the window is built.
    tirella::SystemDarkWatcher::instance().start();
}

static void my_application_shutdown(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    g_clear_pointer(&self->dart_entrypoint_arguments, g_strfreev);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
    g_set_prgname(APPLICATION_ID);
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", APPLICATION_ID, "flags",
                                       G_APPLICATION_NON_UNIQUE, nullptr));
}

gchar** my_application_get_dart_args(MyApplication* self) { return self->dart_entrypoint_arguments; }
