// Horizontal pages: swipe or drag to turn, goTo(i) animates. Every page is built once and kept,
// so it keeps its state and scroll position while hidden.
#pragma once

#include <gtkmm.h>

namespace tirella {

class PageView : public Gtk::EventBox {
public:
    PageView();

    // Adds a page at the end; returns its index.
    int addPage(Gtk::Widget& page);
    void goTo(int index, bool animate = true);
    void next() { goTo(m_current + 1); }
    void previous() { goTo(m_current - 1); }
    int current() const { return m_current; }
    int count() const { return int(m_pages.size()); }
    Gtk::Widget* page(int index) const;

    // Emitted with the new index whenever the page changes (swipe or goTo).
    sigc::signal<void(int)>& signal_page_changed() { return m_changed; }

    // Ends a horizontal drag of dx pixels (velocity in px/s): turns the page when far or fast enough.
    void finishSwipe(double dx, double dy, double velocityX = 0);

private:
    bool onScroll(GdkEventScroll* e);

    Gtk::Stack m_stack;
    std::vector<Gtk::Widget*> m_pages;
    int m_current = -1;
    double m_scrollAccum = 0;
    double m_lastVelocity = 0;
    gint64 m_lastScrollTurn = 0;
    Glib::RefPtr<Gtk::GestureDrag> m_drag;
    Glib::RefPtr<Gtk::GestureSwipe> m_swipe;
    sigc::signal<void(int)> m_changed;
};

}  // namespace tirella
