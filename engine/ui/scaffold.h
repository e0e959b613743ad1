// A page's frame: in-window title bar (back arrow, title, actions), body, floating button,
// end drawer and bottom navigation.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "engine/ui/barrier.h"
#include "engine/ui/focus.h"

namespace tirella {

class Scaffold : public Gtk::Overlay {
public:
    Scaffold();

    void setTitle(const std::string& title);
    std::string title() const { return m_title.get_text(); }
    // Replaces the title text by a widget (e.g. a logo and a name).
    void setTitleWidget(Gtk::Widget& w);
    void addAction(Gtk::Widget& w);
    void setTitleBarVisible(bool visible);
    void setBackButtonVisible(bool visible);
    // Overrides the title bar's colours (CSS colours, e.g. "#000000"); empty strings restore the theme's.
    void setTitleBarColors(const std::string& background, const std::string& foreground);
    void setBackHandler(std::function<void()> onBack) { m_onBack = std::move(onBack); }

    void setBody(Gtk::Widget& body);
    Gtk::Widget* body() const { return m_body; }
    void setFloatingButton(Gtk::Widget& fab);
    void setBottomNavigation(Gtk::Widget& nav);

    // The end drawer slides in from the right, width = share of the window width.
    void setEndDrawer(Gtk::Widget& drawer, double widthShare);
    void openEndDrawer();
    void closeEndDrawer();
    bool endDrawerOpen() const { return m_drawerOpen; }

    Gtk::Button& backButton() { return m_back; }
    Gtk::Widget& titleBar() { return m_barBox; }
    // Width the drawer gets from the current window width.
    int endDrawerWidth() const;

protected:
    // While the drawer is open, the keyboard stays inside it.
    bool on_focus(Gtk::DirectionType direction) override;

private:
    void onBackClicked();
    void focusDrawer();
    void applyTitleColors();
    void layoutDrawer();

    Gtk::Box m_column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_barBox{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box m_bar{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_back;
    Gtk::Label m_title;
    Gtk::Box m_titleArea{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box m_actions{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Overlay m_bodyOverlay;
    Gtk::Box m_bodyHolder{Gtk::ORIENTATION_VERTICAL};
    Gtk::Widget* m_body = nullptr;
    Gtk::Box m_bottomHolder{Gtk::ORIENTATION_VERTICAL};
    Barrier m_drawerBarrier;
    Gtk::Revealer m_drawerRevealer;
    Gtk::Widget* m_drawer = nullptr;
    double m_drawerShare = 0.85;
    bool m_drawerOpen = false;
    FocusReturn m_drawerOpener;
    sigc::connection m_drawerMapped;
    Glib::RefPtr<Gtk::CssProvider> m_barCss;
    std::function<void()> m_onBack;
};

}  // namespace tirella
