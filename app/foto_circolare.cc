/*
 * Paints a round avatar with Cairo: the photo scaled to cover the circle and centred, or a grey
 * disc with a drawn head and shoulders. creaFotoCircolare wraps this in a drawing area that reads
 * the pointed-to pixbuf at each draw.
 */
#include "app/foto_circolare.h"

#include <algorithm>

namespace tirella {

void disegnaFotoCircolare(const Cairo::RefPtr<Cairo::Context>& cr, double lato, const Glib::RefPtr<Gdk::Pixbuf>& foto) {
    cr->save();
    cr->arc(lato / 2, lato / 2, lato / 2, 0, 2 * G_PI);
    cr->clip();
    if (foto) {
        // Taking the larger ratio makes the shorter side fill the square. With lato 100 and a
        // 200×100 photo, s = max(0.5, 1) = 1, and x shifts by (100 − 200) / 2 = −50; the clip
        // crops the overflow.
        double s = std::max(lato / foto->get_width(), lato / foto->get_height());
        cr->translate((lato - foto->get_width() * s) / 2, (lato - foto->get_height() * s) / 2);
        cr->scale(s, s);
        Gdk::Cairo::set_source_pixbuf(cr, foto, 0, 0);
        cr->paint();
    } else {
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.25);
        cr->paint();
        // A person: head and shoulders.
        cr->set_source_rgba(0.45, 0.45, 0.45, 1);
        cr->arc(lato / 2, lato * 0.38, lato * 0.17, 0, 2 * G_PI);
        cr->fill();
        // The upper half-disc, centred low and cut by the clip, draws the shoulders.
        cr->arc(lato / 2, lato * 0.95, lato * 0.33, G_PI, 2 * G_PI);
        cr->fill();
    }
    // This restores the state saved at the top, so the caller's clip and transform come back.
    cr->restore();
}

Gtk::DrawingArea* creaFotoCircolare(int lato, const Glib::RefPtr<Gdk::Pixbuf>* foto) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_size_request(lato, lato);
    area->set_halign(Gtk::ALIGN_CENTER);
    area->set_valign(Gtk::ALIGN_CENTER);
    area->signal_draw().connect([area, foto](const Cairo::RefPtr<Cairo::Context>& cr) {
        // The smaller allocated side keeps the circle whole, whatever shape the area is given.
        double l = std::min(area->get_allocated_width(), area->get_allocated_height());
        disegnaFotoCircolare(cr, l, *foto);
        return true;
    });
    return area;
}

} // namespace tirella
