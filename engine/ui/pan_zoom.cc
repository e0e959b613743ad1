/*
 * ZoomState keeps the zoom and pan of an image, and PanZoomView drives it from its pointer, wheel,
 * pinch and key handlers. Every call passes the view's allocated size and the image's pixel size,
 * so ZoomState stores no sizes of its own. Drawing recomputes the image rectangle from the same
 * state on each frame. Every zoom change goes through zoomAt, which clamps the zoom and keeps one
 * point fixed. Both zoom and pan end in clampOffset.
 */
#include "engine/ui/pan_zoom.h"

#include <algorithm>
#include <cmath>

namespace tirella {

// fit is the scale at which the whole image fits the view. For example, a 200x100 image in a
// 400x400 view gives fit = min(2, 4) = 2, so at zoom 1 the image is 400x200 and sits at (0, 100).
ZoomState::Rect ZoomState::imageRect(double viewW, double viewH, double imageW, double imageH) const {
    double fit = std::min(viewW / imageW, viewH / imageH);
    double w = imageW * fit * zoom, h = imageH * fit * zoom;
    return {(viewW - w) / 2 + offsetX, (viewH - h) / 2 + offsetY, w, h};
}

void ZoomState::zoomAt(double factor, double px, double py, double viewW, double viewH, double imageW, double imageH) {
    double z = std::clamp(zoom * factor, kMin, maxZoom);
    if (z == zoom) return;
    // The point under the pointer, as a fraction of the image, stays under the pointer.
    Rect before = imageRect(viewW, viewH, imageW, imageH);
    double fx = (px - before.x) / before.width, fy = (py - before.y) / before.height;
    zoom = z;
    Rect after = imageRect(viewW, viewH, imageW, imageH);
    // Worked example: a 400x400 view and image at zoom 1, with the pointer at (100, 200), gives fx
    // = 0.25. At zoom 2 the new rect has x = -200 and width 800, so offsetX += 100 - (-200 + 200)
    // = 100, and the point stays at x = 100.
    offsetX += px - (after.x + fx * after.width);
    offsetY += py - (after.y + fy * after.height);
    clampOffset(viewW, viewH, imageW, imageH);
}

void ZoomState::pan(double dx, double dy, double viewW, double viewH, double imageW, double imageH) {
    offsetX += dx;
    offsetY += dy;
    clampOffset(viewW, viewH, imageW, imageH);
}

void ZoomState::clampOffset(double viewW, double viewH, double imageW, double imageH) {
    double fit = std::min(viewW / imageW, viewH / imageH);
    double w = imageW * fit * zoom, h = imageH * fit * zoom;
    // mx and my are half the size difference between the image and the view. An 800-wide image in
    // a 400-wide view gives mx = 200, the offset at which an image edge meets a view edge.
    double mx = std::abs(w - viewW) / 2, my = std::abs(h - viewH) / 2;
    // Larger than the view: edges may reach the view's edges; smaller: the image stays inside.
    offsetX = std::clamp(offsetX, -mx, mx);
    offsetY = std::clamp(offsetY, -my, my);
}

PanZoomView::PanZoomView() {
    set_hexpand(true);
    set_vexpand(true);
    setDraw([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { draw(cr, w, h); });
    onPress([this](double x, double y) {
        grab_focus();
        m_lastX = x;
        m_lastY = y;
    });
    onDragStart([this](double x, double y) {
        m_lastX = x;
        m_lastY = y;
    });
    onDragUpdate([this](double x, double y) {
        m_state.pan(x - m_lastX, y - m_lastY, get_allocated_width(), get_allocated_height(), iw(), ih());
        m_lastX = x;
        m_lastY = y;
        queue_draw();
    });
    onScroll([this](double, double dy, double x, double y) {
        if (dy == 0) return;
        // Each wheel unit multiplies the zoom by 1.1: dy = -1 zooms in by 1.1, and dy = 1 zooms
        // out by about 0.909, so steps up and down cancel.
        m_state.zoomAt(std::pow(1.1, -dy), x, y, get_allocated_width(), get_allocated_height(), iw(), ih());
        queue_draw();
    });
    onPinchUpdate([this](double scale, double x, double y) {
        // The pinch scale is relative to the zoom at the pinch's start. m_pinchBase records that
        // zoom on the first update, with 0 meaning no pinch is running, and target / zoom turns
        // the absolute target into the factor that zoomAt expects.
        if (m_pinchBase <= 0) m_pinchBase = m_state.zoom;
        double target = m_pinchBase * scale;
        m_state.zoomAt(target / m_state.zoom, x, y, get_allocated_width(), get_allocated_height(), iw(), ih());
        queue_draw();
    });
    onPinchEnd([this] { m_pinchBase = 0; });
    m_pinchBase = 0;
}

void PanZoomView::setImage(Glib::RefPtr<Gdk::Pixbuf> image) {
    m_image = std::move(image);
    m_state.reset();
    queue_draw();
}

void PanZoomView::zoomBy(double factor) {
    m_state.zoomAt(factor, get_allocated_width() / 2.0, get_allocated_height() / 2.0, get_allocated_width(),
                   get_allocated_height(), iw(), ih());
    queue_draw();
}

void PanZoomView::resetZoom() {
    m_state.reset();
    queue_draw();
}

bool PanZoomView::on_key_press_event(GdkEventKey* e) {
    switch (e->keyval) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: zoomBy(1.25); return true;
        case GDK_KEY_minus: case GDK_KEY_KP_Subtract: zoomBy(0.8); return true;
        case GDK_KEY_0: case GDK_KEY_KP_0: resetZoom(); return true;
        default: return Canvas::on_key_press_event(e);
    }
}

void PanZoomView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    if (!m_image || w <= 0 || h <= 0) return;
    auto r = m_state.imageRect(w, h, iw(), ih());
    cr->save();
    cr->translate(r.x, r.y);
    cr->scale(r.width / iw(), r.height / ih());
    Gdk::Cairo::set_source_pixbuf(cr, m_image, 0, 0);
    // Smooth when shrunk, crisp pixels when magnified far.
    auto pattern = cr->get_source();
    // The ratio is screen pixels per image pixel, so nearest filtering starts once one image pixel
    // covers more than two screen pixels.
    cairo_pattern_set_filter(pattern->cobj(), r.width / iw() > 2 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cr->paint();
    cr->restore();
}

}  // namespace tirella
