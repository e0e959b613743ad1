// An on/off switch drawn with cairo. GTK's own switch sizes its on/off pictures from the icon theme
// when it is first measured, so a page holding one reads every icon theme's index before its first
// paint; this one touches no icon. A toggle button underneath: the keyboard, the click and the
// accessible role (toggle button, checked) are the toolkit's.
#pragma once

#include <gtkmm.h>

namespace tirella {

class ToggleSwitch : public Gtk::ToggleButton {
public:
    ToggleSwitch();

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
};

}  // namespace tirella
