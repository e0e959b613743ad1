// Keyboard focus: remembering where it was to give it back, keeping it inside an area (a dialog,
// a drawer), and putting it on the first control of a part of the window.
#pragma once

#include <gtkmm.h>

#include <memory>

namespace tirella {

// The widget with the keyboard focus in w's window, or nullptr.
Gtk::Widget* focusedWidget(Gtk::Widget& w);

// Whether w can take the focus now: still in a window, shown, sensitive, focusable.
bool canTakeFocus(Gtk::Widget& w);

// Focus on the first control inside area (the chain starts over); false when there is none.
bool focusFirstIn(Gtk::Widget& area);

// Moves the focus one step in direction without ever leaving area: past the last control it comes
// back to the first (and the other way round). For a container's focus handler.
bool moveFocusWithin(Gtk::Widget& area, Gtk::DirectionType direction);

// Where the focus was when an overlay, a drawer or a page opened, to give it back when it closes.
// A control inside a popover stands for the popover's button: the popover is gone by then.
class FocusReturn {
public:
    FocusReturn() = default;
    // The focus of w's window now.
    static FocusReturn capture(Gtk::Widget& anyInWindow);

    // The remembered control, when it still exists and can take the focus.
    Gtk::Widget* target() const;
    // Gives the focus back; when the control is gone, to the first control of fallback.
    bool restore(Gtk::Widget* fallback = nullptr) const;

private:
    std::shared_ptr<GWeakRef> m_ref;
};

} // namespace tirella
