// Changes that re-lay out only what they must: a list bound on each keystroke touches many labels.
#pragma once

#include <gtkmm.h>

#include <string>

namespace tirella {

// GTK re-lays a label out (and the page around it) on every set_text, even with the same text.
inline void setTextIfChanged(Gtk::Label& label, const std::string& text) {
    if (label.get_text() != text) label.set_text(text);
}

// One of two classes on a widget, restyled only when the choice changes.
inline void chooseClass(Gtk::Widget& w, const char* on, const char* off) {
    auto ctx = w.get_style_context();
    if (ctx->has_class(on) && !ctx->has_class(off)) return;
    ctx->remove_class(off);
    ctx->add_class(on);
}

// A container that never needs more room than it has: a change inside it is laid out within it
// instead of re-measuring the whole page.
inline void keepResizeWithin(Gtk::Container& c) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode(c.gobj(), GTK_RESIZE_QUEUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace tirella
