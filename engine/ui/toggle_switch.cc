/*
 * Draws an on/off switch on a toggle button with cairo, at a fixed 48×26 size that is reported for
 * both minimum and natural width and height. Clicks, keys and the active state come from the
 * toggle button, and a change of the active property queues a redraw. on_draw reads the theme's
 * foreground and selected colours each time it runs, then paints the track, the knob and a focus
 * ring. Colours are dimmed to half when the widget is insensitive.
 */
#include "engine/ui/toggle_switch.h"

#include <cmath>

namespace tirella {

namespace {
constexpr int kWidth = 48, kHeight = 26;

// Builds a closed pill outline: two half circles of radius h/2 at the right and left ends, joined
// by close_path.
void roundedTrack(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
    const double r = h / 2;
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
    cr->arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
    cr->close_path();
}

// Multiplies the colour's own alpha by `alpha`, so every dimmed or faint tone stays relative to
// the theme colour.
void source(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& c, double alpha = 1) {
    cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * alpha);
}
}  // namespace

ToggleSwitch::ToggleSwitch() {
    set_valign(Gtk::ALIGN_CENTER);
    set_relief(Gtk::RELIEF_NONE);
    // on_draw reads get_active(), so any change of state, from a click or from code, needs a
    // repaint.
    property_active().signal_changed().connect([this] { queue_draw(); });
}

void ToggleSwitch::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = kWidth; }

void ToggleSwitch::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = kHeight; }

bool ToggleSwitch::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto style = get_style_context();
    const Gtk::StateFlags state = get_state_flags();
    Gdk::RGBA fg = style->get_color(state);
    Gdk::RGBA on;
    // The theme's accent, so the switch follows the light and the dark palette; the knob stays
    // light in both, as the desktop's own switches do.
    if (!style->lookup_color("theme_selected_bg_color", on)) on.set_rgba(0.21, 0.52, 0.89);
    Gdk::RGBA knob;
    knob.set_rgba(0.97, 0.97, 0.97);

    const double w = get_allocated_width(), h = get_allocated_height();
    // Centres the 48×26 box in the allocation and adds 0.5 so 1-pixel strokes fall on pixel
    // centres. With a width of 60: floor(6) + 0.5 gives x = 6.5.
    const double x = std::floor((w - kWidth) / 2) + 0.5, y = std::floor((h - kHeight) / 2) + 0.5;
    // One pixel less than the box, so the stroke stays inside it.
    const double tw = kWidth - 1, th = kHeight - 1;
    const bool active = get_active();
    const double dim = (state & Gtk::STATE_FLAG_INSENSITIVE) ? 0.5 : 1;

    roundedTrack(cr, x, y, tw, th);
    if (active)
        source(cr, on, dim);
    else
        source(cr, fg, 0.18 * dim);
    cr->fill_preserve();
    source(cr, fg, 0.25 * dim);
    cr->set_line_width(1);
    cr->stroke();

    // The knob: left when off, right when on.
    const double r = th / 2 - 2;
    // r = 12.5 − 2 = 10.5, so the knob's centre sits 12.5 px from the left edge when off, and at x
    // + 34.5 when on.
    const double kx = active ? x + tw - 2 - r : x + 2 + r;
    cr->arc(kx, y + th / 2, r, 0, 2 * M_PI);
    source(cr, knob, dim);
    cr->fill_preserve();
    source(cr, fg, 0.3 * dim);
    cr->stroke();

    if (has_visible_focus()) {
        roundedTrack(cr, x - 2, y - 2, tw + 4, th + 4);
        // The focus ring is never dimmed.
        source(cr, on);
        cr->set_line_width(1.5);
        cr->stroke();
    }
    return true;
}

}  // namespace tirella
