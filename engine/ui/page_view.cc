#include "engine/ui/page_view.h"

#include <cmath>

namespace tirella {

PageView::PageView() {
    // The bottom bar turns the page in 200 ms.
    m_stack.set_transition_duration(200);
    m_stack.set_hexpand(true);
    m_stack.set_vexpand(true);
    add(m_stack);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
               Gdk::SMOOTH_SCROLL_MASK | Gdk::TOUCH_MASK);
    m_swipe = Gtk::GestureSwipe::create(*this);
    m_swipe->set_propagation_phase(Gtk::PHASE_BUBBLE);
    m_swipe->signal_swipe().connect([this](double vx, double) { m_lastVelocity = vx; });
    m_drag = Gtk::GestureDrag::create(*this);
    m_drag->set_propagation_phase(Gtk::PHASE_BUBBLE);
    m_drag->signal_drag_begin().connect([this](double, double) { m_lastVelocity = 0; });
    m_drag->signal_drag_end().connect([this](double dx, double dy) {
        // The swipe gesture reports its velocity on the same release; read it after it ran.
        Glib::signal_idle().connect_once([this, dx, dy] { finishSwipe(dx, dy, m_lastVelocity); });
    });
    signal_scroll_event().connect(sigc::mem_fun(*this, &PageView::onScroll), false);
}

int PageView::addPage(Gtk::Widget& page) {
    m_pages.push_back(&page);
    m_stack.add(page);
    page.show_all();
    if (m_current < 0) {
        m_current = 0;
        m_stack.set_visible_child(page);
    }
    return int(m_pages.size()) - 1;
}

Gtk::Widget* PageView::page(int index) const {
    return index >= 0 && index < count() ? m_pages[size_t(index)] : nullptr;
}

void PageView::goTo(int index, bool animate) {
    if (index < 0 || index >= count() || index == m_current) return;
    m_stack.set_transition_type(animate ? (index > m_current ? Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT
                                                            : Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT)
                                        : Gtk::STACK_TRANSITION_TYPE_NONE);
    m_current = index;
    m_stack.set_visible_child(*m_pages[size_t(index)]);
    m_changed.emit(index);
}

void PageView::finishSwipe(double dx, double dy, double velocityX) {
    if (std::abs(dx) < std::abs(dy)) return;  // a vertical gesture scrolls the page instead
    double width = std::max(1, get_allocated_width());
    bool far = std::abs(dx) > std::min(120.0, width * 0.25);
    bool fast = std::abs(velocityX) > 800 && std::abs(dx) > 20;
    if (!far && !fast) return;
    double dir = far ? dx : velocityX;
    goTo(dir < 0 ? m_current + 1 : m_current - 1);
}

bool PageView::onScroll(GdkEventScroll* e) {
    // Touchpads scroll sideways to turn pages; vertical wheels belong to the page's content.
    double dx = 0;
    if (e->direction == GDK_SCROLL_SMOOTH) dx = e->delta_x;
    else if (e->direction == GDK_SCROLL_LEFT) dx = -1;
    else if (e->direction == GDK_SCROLL_RIGHT) dx = 1;
    if (dx == 0) return false;
    // One turn per gesture: the touchpad's coasting must not turn a second page.
    gint64 now = g_get_monotonic_time();
    if (now - m_lastScrollTurn < 500000) return true;
    m_scrollAccum += dx;
    if (std::abs(m_scrollAccum) >= 3) {
        goTo(m_scrollAccum > 0 ? m_current + 1 : m_current - 1);
        m_scrollAccum = 0;
        m_lastScrollTurn = now;
    }
    return true;
}

}  // namespace tirella
