// Two small verbs every screen uses on its widgets.
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace tirella {

// The name a screen reader says for the widget.
inline void accessibile(Gtk::Widget& w, const std::string& nome) {
    w.get_accessible()->set_name(nome);
}

// A style class of the screen's stylesheet.
inline void classe(Gtk::Widget& w, const char* nome) {
    w.get_style_context()->add_class(nome);
}

} // namespace tirella
