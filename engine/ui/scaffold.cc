/*
 * Builds a page frame on an overlay: a vertical column stacks the title bar, a body overlay that
 * also carries the floating button, and the bottom navigation, while the end drawer and its
 * tap-catching barrier lie above the whole column. The drawer's place is computed in the
 * child-position handler from its width share and the page's current allocation. Opening records
 * where the focus was, makes the column insensitive and moves the focus into the drawer; closing
 * undoes these steps. openEndDrawer does nothing until setEndDrawer has supplied a drawer.
 */
#include "engine/ui/scaffold.h"

#include <algorithm>

#include "engine/ui/focus.h"
#include "engine/ui/toolkit_text.h"

namespace tirella {

Scaffold::Scaffold() {
    get_style_context()->add_class("tirella-page");
    m_barBox.get_style_context()->add_class("tirella-titlebar");
    m_bar.set_spacing(4);
    m_bar.set_size_request(-1, 56);
    m_back.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    m_back.set_relief(Gtk::RELIEF_NONE);
    const std::string back = toolkitText("keyboard label", "Back");
    m_back.get_accessible()->set_name(back);
    m_back.set_tooltip_text(back);
    m_back.signal_clicked().connect(sigc::mem_fun(*this, &Scaffold::onBackClicked));
    m_back.set_no_show_all(true);
    // With no_show_all set, the back button stays hidden through show_all_children until
    // setBackButtonVisible(true) shows it.
    m_back.hide();
    m_title.set_xalign(0);
    m_title.set_ellipsize(Pango::ELLIPSIZE_END);
    m_title.get_style_context()->add_class("tirella-title");
    m_titleArea.pack_start(m_title, true, true);
    m_bar.pack_start(m_back, false, false);
    m_bar.pack_start(m_titleArea, true, true, 8);
    m_bar.pack_end(m_actions, false, false);
    m_bar.set_hexpand(true);
    m_barBox.pack_start(m_bar, true, true);
    m_column.pack_start(m_barBox, false, false);
    m_bodyHolder.get_style_context()->add_class("tirella-body");
    m_bodyOverlay.add(m_bodyHolder);
    m_column.pack_start(m_bodyOverlay, true, true);
    m_column.pack_end(m_bottomHolder, false, false);
    add(m_column);

    // End drawer: a barrier that closes it on a tap, and the sliding panel.
    m_drawerBarrier.set_no_show_all(true);
    // Returning true swallows the press so the page beneath never sees it; the drawer closes on
    // the release, once the whole tap has landed on the barrier.
    m_drawerBarrier.signal_button_press_event().connect([](GdkEventButton*) { return true; });
    m_drawerBarrier.signal_button_release_event().connect([this](GdkEventButton*) {
        closeEndDrawer();
        return true;
    });
    m_drawerRevealer.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_LEFT);
    m_drawerRevealer.set_transition_duration(200);
    m_drawerRevealer.set_halign(Gtk::ALIGN_FILL);
    m_drawerRevealer.set_valign(Gtk::ALIGN_FILL);
    m_drawerRevealer.set_no_show_all(true);
    add_overlay(m_drawerBarrier);
    add_overlay(m_drawerRevealer);
    // The drawer's width is a share of the page's: placed here rather than through size requests,
    // which would feed back into the allocation that computes them.
    signal_get_child_position().connect(
        [this](Gtk::Widget* w, Gdk::Rectangle& r) {
            if (w != &m_drawerRevealer) return false;
            // Before the first allocation endDrawerWidth returns -1, which is clamped to 1 here; a
            // 400-pixel page with share 0.85 gives width 340 at x = 60.
            int width = std::max(1, endDrawerWidth());
            r = Gdk::Rectangle(get_allocated_width() - width, 0, width, get_allocated_height());
            return true;
        },
        false);
    // The barrier and revealer are marked no_show_all, so they stay hidden here until
    // openEndDrawer shows them.
    show_all_children();
}

void Scaffold::setTitle(const std::string& title) { m_title.set_text(title); }

void Scaffold::setTitleWidget(Gtk::Widget& w) {
    // Every child is removed first, the title label included, so only the new widget remains in
    // the area.
    for (auto* c : m_titleArea.get_children()) m_titleArea.remove(*c);
    m_titleArea.pack_start(w, true, true);
    w.show_all();
}

void Scaffold::addAction(Gtk::Widget& w) {
    m_actions.pack_start(w, false, false);
    w.show_all();
}

void Scaffold::setTitleBarVisible(bool visible) { m_barBox.set_visible(visible); }

void Scaffold::setBackButtonVisible(bool visible) { m_back.set_visible(visible); }

void Scaffold::setTitleBarColors(const std::string& background, const std::string& foreground) {
    // The provider is made once and reloaded on each call; two empty arguments load an empty
    // sheet, which lets the theme's colours apply again.
    if (!m_barCss) {
        m_barCss = Gtk::CssProvider::create();
        m_barBox.get_style_context()->add_provider(m_barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    std::string css;
    if (!background.empty()) css += "box.tirella-titlebar { background-color: " + background + "; }\n";
    if (!foreground.empty())
        css += "box.tirella-titlebar, box.tirella-titlebar label, box.tirella-titlebar button, box.tirella-titlebar image { color: " +
               foreground + "; }\n";
    m_barCss->load_from_data(css);
    // Children need the provider too: GTK 3 providers apply per widget.
    std::function<void(Gtk::Widget&)> addTo = [&](Gtk::Widget& w) {
        w.get_style_context()->add_provider(m_barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* ch : c->get_children()) addTo(*ch);
    };
    addTo(m_barBox);
}

void Scaffold::setBody(Gtk::Widget& body) {
    if (m_body) m_bodyHolder.remove(*m_body);
    m_body = &body;
    m_bodyHolder.pack_start(body, true, true);
    body.show_all();
}

void Scaffold::setFloatingButton(Gtk::Widget& fab) {
    fab.set_halign(Gtk::ALIGN_END);
    fab.set_valign(Gtk::ALIGN_END);
    fab.set_margin_end(16);
    fab.set_margin_bottom(16);
    fab.get_style_context()->add_class("tirella-fab");
    m_bodyOverlay.add_overlay(fab);
    fab.show_all();
}

void Scaffold::setBottomNavigation(Gtk::Widget& nav) {
    for (auto* c : m_bottomHolder.get_children()) m_bottomHolder.remove(*c);
    m_bottomHolder.pack_start(nav, false, false);
    nav.show_all();
}

void Scaffold::setEndDrawer(Gtk::Widget& drawer, double widthShare) {
    // m_drawer is set only here, so remove runs only when a drawer already sits in the revealer.
    if (m_drawer) m_drawerRevealer.remove();
    m_drawer = &drawer;
    m_drawerShare = widthShare;
    drawer.get_style_context()->add_class("tirella-drawer");
    m_drawerRevealer.add(drawer);
    // The revealer maps its child only at the first frame of the slide: the focus enters then.
    m_drawerMapped.disconnect();
    // The old connection is cut first so a replaced drawer no longer calls focusDrawer when
    // mapped.
    m_drawerMapped = drawer.signal_map().connect(sigc::mem_fun(*this, &Scaffold::focusDrawer));
    drawer.show_all();
    layoutDrawer();
}

int Scaffold::endDrawerWidth() const {
    int w = get_allocated_width();
    // A width of 0 or 1 means no real allocation yet; 1000 pixels at 0.85 give 850.
    return w > 1 ? int(w * m_drawerShare) : -1;
}

void Scaffold::layoutDrawer() {
    // queue_resize makes the overlay allocate again, which reruns the child-position handler with
    // the current width.
    if (m_drawer) m_drawerRevealer.queue_resize();
}

void Scaffold::openEndDrawer() {
    if (!m_drawer) return;
    // Captured only on the first open, so a second call does not replace the page's focus with one
    // inside the drawer.
    if (!m_drawerOpen) m_drawerOpener = FocusReturn::capture(*this);
    layoutDrawer();
    m_drawerBarrier.show();
    m_drawerRevealer.show();
    m_drawerRevealer.set_reveal_child(true);
    m_drawerOpen = true;
    // The page under the drawer leaves the keyboard's reach until the drawer closes.
    m_column.set_sensitive(false);
    // If the drawer is not mapped yet, the map handler calls this again when the slide starts.
    focusDrawer();
}

void Scaffold::focusDrawer() {
    if (!m_drawerOpen || !m_drawer) return;
    Gtk::Widget* focus = focusedWidget(*this);
    // Focus already inside the drawer is left alone, so the call from the map handler does not
    // pull it back to the first widget.
    if (!focus || !focus->is_ancestor(*m_drawer)) focusFirstIn(*m_drawer);
}

void Scaffold::closeEndDrawer() {
    // Closing an already closed drawer still hides and re-enables, but skips the focus return.
    bool wasOpen = m_drawerOpen;
    m_drawerRevealer.set_reveal_child(false);
    m_drawerBarrier.hide();
    m_drawerOpen = false;
    m_column.set_sensitive(true);
    if (wasOpen) {
        Gtk::Widget* focus = focusedWidget(*this);
        // Only when the focus was still in the drawer: an action of the drawer may have moved it on.
        if (!focus || (m_drawer && focus->is_ancestor(*m_drawer)) || !focus->is_sensitive())
            m_drawerOpener.restore(&m_column);
        // Cleared so the next open captures the focus afresh.
        m_drawerOpener = {};
    }
}

bool Scaffold::on_focus(Gtk::DirectionType direction) {
    // Tab and arrow traversal cycle inside the drawer while it is open, never reaching the
    // insensitive column.
    if (m_drawerOpen && m_drawer) return moveFocusWithin(*m_drawer, direction);
    return Gtk::Overlay::on_focus(direction);
}

void Scaffold::onBackClicked() {
    if (m_onBack) m_onBack();
}

}  // namespace tirella
