#include "app/attesa_pulsante.h"

#include <gtk/gtk.h>

namespace tirella {

namespace {
constexpr const char* kChiave = "tirella-in-attesa";
}

bool AttesaPulsante::inAttesa(Gtk::Button& pulsante) {
    return g_object_get_data(G_OBJECT(pulsante.gobj()), kChiave) != nullptr;
}

std::unique_ptr<AttesaPulsante> AttesaPulsante::inizia(Gtk::Button& pulsante) {
    if (inAttesa(pulsante)) return nullptr;
    return std::unique_ptr<AttesaPulsante>(new AttesaPulsante(pulsante));
}

AttesaPulsante::AttesaPulsante(Gtk::Button& pulsante) : m_pulsante(GTK_WIDGET(pulsante.gobj())) {
    g_object_add_weak_pointer(G_OBJECT(m_pulsante), reinterpret_cast<gpointer*>(&m_pulsante));
    g_object_set_data(G_OBJECT(m_pulsante), kChiave, GINT_TO_POINTER(1));
    m_avevaFuoco = gtk_widget_has_focus(m_pulsante);
    m_eraSensibile = gtk_widget_get_sensitive(m_pulsante);

    m_spinner = gtk_spinner_new();
    gtk_widget_set_size_request(m_spinner, 16, 16);
    gtk_widget_set_valign(m_spinner, GTK_ALIGN_CENTER);
    GtkWidget* figlio = gtk_bin_get_child(GTK_BIN(m_pulsante));
    if (figlio && GTK_IS_BOX(figlio)) {
        // A button that already lays out its content: the spinner goes first.
        gtk_box_pack_start(GTK_BOX(figlio), m_spinner, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(figlio), m_spinner, 0);
    } else {
        // A text (or an icon) alone: a box holds it and the spinner until the reply.
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(box), m_spinner, FALSE, FALSE, 0);
        if (figlio) {
            m_avvolto = GTK_WIDGET(g_object_ref(figlio));
            gtk_container_remove(GTK_CONTAINER(m_pulsante), figlio);
            gtk_box_pack_start(GTK_BOX(box), figlio, FALSE, FALSE, 0);
        }
        gtk_container_add(GTK_CONTAINER(m_pulsante), box);
        gtk_widget_show(box);
    }
    gtk_widget_show(m_spinner);
    gtk_spinner_start(GTK_SPINNER(m_spinner));
    gtk_widget_set_sensitive(m_pulsante, FALSE);
}

AttesaPulsante::~AttesaPulsante() {
    if (!m_pulsante) {
        if (m_avvolto) g_object_unref(m_avvolto);
        return;
    }
    g_object_remove_weak_pointer(G_OBJECT(m_pulsante), reinterpret_cast<gpointer*>(&m_pulsante));
    g_object_set_data(G_OBJECT(m_pulsante), kChiave, nullptr);
    if (m_avvolto) {
        // The button gets its own child back; the box goes with the spinner in it.
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(m_pulsante));
        gtk_container_remove(GTK_CONTAINER(box), m_avvolto);
        gtk_container_remove(GTK_CONTAINER(m_pulsante), box);
        gtk_container_add(GTK_CONTAINER(m_pulsante), m_avvolto);
        g_object_unref(m_avvolto);
    } else {
        gtk_widget_destroy(m_spinner);
    }
    gtk_widget_set_sensitive(m_pulsante, m_eraSensibile);
    // Insensitive, the button lost the keyboard focus: give it back unless the user moved on.
    GtkWidget* finestra = gtk_widget_get_toplevel(m_pulsante);
    if (m_avevaFuoco && GTK_IS_WINDOW(finestra) && !gtk_window_get_focus(GTK_WINDOW(finestra)))
        gtk_widget_grab_focus(m_pulsante);
}

} // namespace tirella
