// A cairo drawing surface with pointer input: press, drag (start/update/end), tap, scroll and pinch.
#pragma once

#include <gtkmm.h>

#include <functional>

namespace tirella {

class Canvas : public Gtk::DrawingArea {
public:
    using DrawFn = std::function<void(const Cairo::RefPtr<Cairo::Context>&, int width, int height)>;
    using PointFn = std::function<void(double x, double y)>;
    using ScrollFn = std::function<void(double dx, double dy, double x, double y)>;
    // scale is relative to the start of the pinch; (x, y) is the fingers' centre.
    using PinchFn = std::function<void(double scale, double x, double y)>;

    Canvas();

    void setDraw(DrawFn fn) { m_draw = std::move(fn); }
    // Pointer down, before we know whether it is a tap or a drag.
    void onPress(PointFn fn) { m_press = std::move(fn); }
    // A drag starts once the pointer moved past a few pixels; start gets the press position.
    void onDragStart(PointFn fn) { m_dragStart = std::move(fn); }
    void onDragUpdate(PointFn fn) { m_dragUpdate = std::move(fn); }
    void onDragEnd(PointFn fn) { m_dragEnd = std::move(fn); }
    // Released without moving past the threshold.
    void onTap(PointFn fn) { m_tap = std::move(fn); }
    void onScroll(ScrollFn fn) { m_scroll = std::move(fn); }
    void onPinchUpdate(PinchFn fn) { m_pinch = std::move(fn); }
    void onPinchEnd(std::function<void()> fn) { m_pinchEnd = std::move(fn); }

    // Pixels the pointer must travel before a press becomes a drag.
    static constexpr double kDragSlop = 4;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    bool handleScroll(GdkEventScroll* e);

    DrawFn m_draw;
    PointFn m_press, m_dragStart, m_dragUpdate, m_dragEnd, m_tap;
    ScrollFn m_scroll;
    PinchFn m_pinch;
    std::function<void()> m_pinchEnd;
    Glib::RefPtr<Gtk::GestureDrag> m_drag;
    Glib::RefPtr<Gtk::GestureZoom> m_zoom;
    double m_startX = 0, m_startY = 0;
    bool m_dragging = false;
    bool m_pinching = false;
};

}  // namespace tirella
