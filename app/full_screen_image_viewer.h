// A page showing one image on black, fitted whole and centred, with pan and zoom.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/page.h"
#include "engine/ui/pan_zoom.h"

namespace tirella {

class FullScreenImageViewer : public Page {
public:
    // Encoded image bytes (JPEG, PNG, …), decoded off the main loop.
    explicit FullScreenImageViewer(std::vector<std::uint8_t> bytes);
    explicit FullScreenImageViewer(Glib::RefPtr<Gdk::Pixbuf> image);

    void build() override;
    PanZoomView& viewer() { return m_viewer; }
    // True once the image is on screen (bytes decoded, or a picture given).
    bool loaded() const { return bool(m_viewer.image()); }

private:
    Task<void> _decodifica();

    std::vector<std::uint8_t> m_bytes;
    Glib::RefPtr<Gdk::Pixbuf> m_image;
    Gtk::Box m_corpo{Gtk::ORIENTATION_VERTICAL};
    PanZoomView m_viewer;
};

// Decodes encoded image bytes; throws Glib::Error on data that is not an image.
Glib::RefPtr<Gdk::Pixbuf> decodificaImmagine(const std::vector<std::uint8_t>& bytes);

}  // namespace tirella
