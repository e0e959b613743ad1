#include "engine/ui/focus.h"

namespace tirella {

Gtk::Widget* focusedWidget(Gtk::Widget& w) {
    auto* window = dynamic_cast<Gtk::Window*>(w.get_toplevel());
    return window ? window->get_focus() : nullptr;
}

bool canTakeFocus(Gtk::Widget& w) {
    return dynamic_cast<Gtk::Window*>(w.get_toplevel()) && w.is_visible() && w.get_mapped() && w.is_sensitive() &&
           w.get_can_focus();
}

namespace {
// Forgets where the focus was inside area, so that the next move starts from its first (or last)
// control. The focus itself leaves too: a control that has it would otherwise be skipped.
void forgetChainIn(Gtk::Widget& area) {
    auto* window = dynamic_cast<Gtk::Window*>(area.get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (!focus || (focus != &area && !focus->is_ancestor(area))) return;
    for (Gtk::Widget* w = focus->get_parent(); w; w = w->get_parent()) {
        if (GTK_IS_CONTAINER(w->gobj())) gtk_container_set_focus_child(GTK_CONTAINER(w->gobj()), nullptr);
        if (w == &area) break;
    }
    window->unset_focus();
}
} // namespace

bool focusFirstIn(Gtk::Widget& area) {
    if (!area.get_mapped()) return false;
    forgetChainIn(area);
    return area.child_focus(Gtk::DIR_TAB_FORWARD);
}

bool moveFocusWithin(Gtk::Widget& area, Gtk::DirectionType direction) {
    if (!area.get_mapped()) return false;
    Gtk::Widget* focus = focusedWidget(area);
    bool inside = focus && (focus == &area || focus->is_ancestor(area));
    if (inside && area.child_focus(direction)) return true;
    if (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD) {
        // Arrows stop at the edge; from outside they enter at the first control.
        if (inside) return true;
        return focusFirstIn(area) || true;
    }
    forgetChainIn(area);
    if (!area.child_focus(direction) && focus && canTakeFocus(*focus)) focus->grab_focus();
    // Handled either way: the focus never goes past the area's edge.
    return true;
}

FocusReturn FocusReturn::capture(Gtk::Widget& anyInWindow) {
    FocusReturn r;
    Gtk::Widget* focus = focusedWidget(anyInWindow);
    if (!focus) return r;
    GtkWidget* w = focus->gobj();
    if (GtkWidget* popover = gtk_widget_get_ancestor(w, GTK_TYPE_POPOVER)) {
        if (GtkWidget* owner = gtk_popover_get_relative_to(GTK_POPOVER(popover))) w = owner;
    } else if (GtkWidget* menu = gtk_widget_get_ancestor(w, GTK_TYPE_MENU)) {
        if (GtkWidget* owner = gtk_menu_get_attach_widget(GTK_MENU(menu))) w = owner;
    }
    r.m_ref = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    g_weak_ref_init(r.m_ref.get(), w);
    return r;
}

Gtk::Widget* FocusReturn::target() const {
    if (!m_ref) return nullptr;
    GObject* o = static_cast<GObject*>(g_weak_ref_get(m_ref.get()));
    if (!o) return nullptr;
    // The main loop holds the widget's other references; the wrapper lives as long as they do.
    Gtk::Widget* w = Glib::wrap(GTK_WIDGET(o));
    g_object_unref(o);
    return w && canTakeFocus(*w) ? w : nullptr;
}

bool FocusReturn::restore(Gtk::Widget* fallback) const {
    if (auto* w = target()) {
        w->grab_focus();
        return true;
    }
    return fallback && focusFirstIn(*fallback);
}

} // namespace tirella
