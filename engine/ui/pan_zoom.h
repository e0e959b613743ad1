// Pan-and-zoom over an image: the image is fitted whole ("contain") and centred at zoom 1; the user
// drags to pan and zooms with the wheel, a pinch or the +/- keys, between 0.5 and 4 (a viewer may
// raise the maximum).
#pragma once

#include <gtkmm.h>

#include "engine/ui/canvas.h"

namespace tirella {

// The geometry, without widgets: where the image lies in a view of the given size.
struct ZoomState {
    static constexpr double kMin = 0.5, kMax = 4.0;
    double zoom = 1;             // 1 = the whole image fits
    double maxZoom = kMax;       // a viewer may allow more
    double offsetX = 0, offsetY = 0;  // pan from the centred position, in view pixels

    struct Rect {
        double x, y, width, height;
    };
    // The image's rectangle in the view.
    Rect imageRect(double viewW, double viewH, double imageW, double imageH) const;
    // Multiplies the zoom (clamped), keeping the image point under (px, py) in place.
    void zoomAt(double factor, double px, double py, double viewW, double viewH, double imageW, double imageH);
    void pan(double dx, double dy, double viewW, double viewH, double imageW, double imageH);
    void reset() {
        double m = maxZoom;
        *this = ZoomState{};
        maxZoom = m;
    }

private:
    // Keeps a zoomed image over the view's centre, so it cannot be panned out of sight.
    void clampOffset(double viewW, double viewH, double imageW, double imageH);
};

class PanZoomView : public Canvas {
public:
    PanZoomView();
    void setImage(Glib::RefPtr<Gdk::Pixbuf> image);
    Glib::RefPtr<Gdk::Pixbuf> image() const { return m_image; }
    const ZoomState& state() const { return m_state; }
    void zoomBy(double factor);
    void resetZoom();
    void setMaxZoom(double maxZoom) { m_state.maxZoom = maxZoom; }

protected:
    bool on_key_press_event(GdkEventKey* e) override;

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
    double iw() const { return m_image ? m_image->get_width() : 1; }
    double ih() const { return m_image ? m_image->get_height() : 1; }

    Glib::RefPtr<Gdk::Pixbuf> m_image;
    ZoomState m_state;
    double m_lastX = 0, m_lastY = 0;
    double m_pinchBase = 1;
};

}  // namespace tirella
