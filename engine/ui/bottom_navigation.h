// The bottom navigation bar of a frame of pages: icon and label per item, one selected.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

namespace tirella {

class BottomNavigation : public Gtk::Box {
public:
    BottomNavigation();
    // Adds an item (icon name of the theme, label also used as accessible name); returns its index.
    int addItem(const std::string& iconName, const std::string& label);
    void setSelected(int index);
    int selected() const { return m_selected; }
    Gtk::ToggleButton& item(int index) { return *m_items.at(size_t(index)).button; }
    // Emitted when the user picks an item (not on setSelected).
    sigc::signal<void(int)>& signal_selected() { return m_signal; }

private:
    struct Item {
        std::unique_ptr<Gtk::ToggleButton> button;
        std::unique_ptr<Gtk::Box> box;
        std::unique_ptr<Gtk::Image> icon;
        std::unique_ptr<Gtk::Label> label;
    };
    std::vector<Item> m_items;
    int m_selected = -1;
    bool m_updating = false;
    sigc::signal<void(int)> m_signal;
};

}  // namespace tirella
