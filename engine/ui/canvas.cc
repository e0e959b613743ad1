/*
 * Turns a primary-button drag gesture, a two-finger zoom gesture and scroll events into the
 * callbacks the owner set. A press is reported when the drag begins, unless a pinch is under way.
 * Movement under kDragSlop keeps the press a tap. Past it, drag start gets the press position, and
 * update and end get absolute positions, the press position plus the gesture's offset. While a
 * pinch runs, the drag handlers stand down.
 */
#include "engine/ui/canvas.h"

#include <cmath>

namespace tirella {

Canvas::Canvas() {
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::BUTTON1_MOTION_MASK |
               Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::TOUCH_MASK);
    m_drag = Gtk::GestureDrag::create(*this);
    m_drag->set_button(GDK_BUTTON_PRIMARY);
    m_drag->signal_drag_begin().connect([this](double x, double y) {
        m_startX = x;
        m_startY = y;
        m_dragging = false;
        if (m_press && !m_pinching) m_press(x, y);
    });
    m_drag->signal_drag_update().connect([this](double dx, double dy) {
        if (m_pinching) return;
        if (!m_dragging) {
            // For example, an offset of (3, 2) is about 3.6 pixels long, under the slop of 4, so
            // nothing is reported. An offset of (3, 3) is about 4.24 pixels and starts the drag.
            if (std::hypot(dx, dy) < kDragSlop) return;
            m_dragging = true;
            if (m_dragStart) m_dragStart(m_startX, m_startY);
        }
        if (m_dragUpdate) m_dragUpdate(m_startX + dx, m_startY + dy);
    });
    m_drag->signal_drag_end().connect([this](double dx, double dy) {
        if (m_pinching) return;
        if (m_dragging) {
            m_dragging = false;
            if (m_dragEnd) m_dragEnd(m_startX + dx, m_startY + dy);
        } else if (m_tap) {
            m_tap(m_startX, m_startY);
        }
    });
    m_zoom = Gtk::GestureZoom::create(*this);
    m_zoom->signal_begin().connect([this](GdkEventSequence*) {
        // Two fingers: whatever the first one started is not a drag any more.
        m_pinching = true;
        m_dragging = false;
    });
    m_zoom->signal_scale_changed().connect([this](double scale) {
        double x = 0, y = 0;
        m_zoom->get_bounding_box_center(x, y);
        if (m_pinch) m_pinch(scale, x, y);
    });
    m_zoom->signal_end().connect([this](GdkEventSequence*) {
        if (!m_pinching) return;
        m_pinching = false;
        if (m_pinchEnd) m_pinchEnd();
    });
    // Connected ahead of the default handler. With no scroll callback set, handleScroll returns
    // false and the event goes on.
    signal_scroll_event().connect(sigc::mem_fun(*this, &Canvas::handleScroll), false);
}

bool Canvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (m_draw) m_draw(cr, get_allocated_width(), get_allocated_height());
    return true;
}

bool Canvas::handleScroll(GdkEventScroll* e) {
    if (!m_scroll) return false;
    double dx = 0, dy = 0;
    switch (e->direction) {
        case GDK_SCROLL_UP: dy = -1; break;
        case GDK_SCROLL_DOWN: dy = 1; break;
        case GDK_SCROLL_LEFT: dx = -1; break;
        case GDK_SCROLL_RIGHT: dx = 1; break;
        // Wheel steps become unit deltas, while smooth scrolling passes the device's own deltas
        // through.
        case GDK_SCROLL_SMOOTH: dx = e->delta_x; dy = e->delta_y; break;
    }
    m_scroll(dx, dy, e->x, e->y);
    return true;
}

}  // namespace tirella
