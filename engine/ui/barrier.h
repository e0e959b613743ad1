// The shade behind modals and drawers: catches clicks and paints its CSS background (an EventBox
// alone paints nothing, so the colour sits on a box that fills it).
#pragma once

#include <gtkmm.h>

namespace tirella {

class Barrier : public Gtk::EventBox {
public:
    explicit Barrier(const char* cssClass = "tirella-barrier") {
        m_fill.get_style_context()->add_class(cssClass);
        m_fill.set_hexpand(true);
        m_fill.set_vexpand(true);
        add(m_fill);
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::TOUCH_MASK);
        m_fill.show();
    }

    // Content centred on the shade (e.g. a spinner).
    Gtk::Box& fill() { return m_fill; }

private:
    Gtk::Box m_fill{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace tirella
