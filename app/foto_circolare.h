// A member's photo in a circle, or a drawn person when there is none.
#pragma once

#include <gtkmm.h>

namespace tirella {

// Paints into a square of side `lato` at the origin; the picture covers the circle, centred.
void disegnaFotoCircolare(const Cairo::RefPtr<Cairo::Context>& cr, double lato, const Glib::RefPtr<Gdk::Pixbuf>& foto);

// A drawing area of the given side that paints *foto (read at each draw, so the owner swaps it).
Gtk::DrawingArea* creaFotoCircolare(int lato, const Glib::RefPtr<Gdk::Pixbuf>* foto);

} // namespace tirella
