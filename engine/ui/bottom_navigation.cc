/*
 * Builds a row of equal-width toggle buttons, one per item, and keeps exactly one of them active
 * once any item exists. Each button's toggled handler calls setSelected, which rewrites every
 * button's state while m_updating is set, so the toggles it causes itself are ignored. Only a
 * toggle from the user reaches the selected signal, and only when it changes the index.
 */
#include "engine/ui/bottom_navigation.h"

namespace tirella {

BottomNavigation::BottomNavigation() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
    get_style_context()->add_class("tirella-bottom-nav");
    set_homogeneous(true);
}

int BottomNavigation::addItem(const std::string& iconName, const std::string& label) {
    Item it;
    it.button = std::make_unique<Gtk::ToggleButton>();
    it.box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    it.icon = std::make_unique<Gtk::Image>();
    it.icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    it.label = std::make_unique<Gtk::Label>(label);
    it.box->pack_start(*it.icon, false, false);
    it.box->pack_start(*it.label, false, false);
    it.button->add(*it.box);
    it.button->set_relief(Gtk::RELIEF_NONE);
    it.button->get_accessible()->set_name(label);
    it.button->set_tooltip_text(label);
    int index = int(m_items.size());
    it.button->signal_toggled().connect([this, index] {
        if (m_updating) return;
        bool changed = index != m_selected;
        setSelected(index);  // also re-checks a button clicked while already selected
        if (changed) m_signal.emit(index);
    });
    pack_start(*it.button, true, true);
    it.button->show_all();
    m_items.push_back(std::move(it));
    // The first item added is selected at once, without emitting the signal.
    if (m_selected < 0) setSelected(0);
    return index;
}

void BottomNavigation::setSelected(int index) {
    if (index < 0 || index >= int(m_items.size())) return;
    m_selected = index;
    m_updating = true;
    // Each set_active here fires a toggled signal; m_updating makes those handlers return at once,
    // so they neither recurse nor emit.
    for (size_t i = 0; i < m_items.size(); ++i) m_items[i].button->set_active(int(i) == index);
    m_updating = false;
}

}  // namespace tirella
