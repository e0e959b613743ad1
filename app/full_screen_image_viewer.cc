/*
 * Turns encoded image bytes into an upright pixbuf and shows it in a pan-and-zoom view on a black
 * page. build() lays out the page and either shows a given picture at once or starts _decodifica,
 * which decodes a copy of the bytes in a worker and sets the image only if the page is still
 * mounted.
 */
#include "app/full_screen_image_viewer.h"

#include "engine/log.h"

namespace tirella {

Glib::RefPtr<Gdk::Pixbuf> decodificaImmagine(const std::vector<std::uint8_t>& bytes) {
    auto loader = Gdk::PixbufLoader::create();
    try {
        loader->write(bytes.data(), bytes.size());
        loader->close();
    } catch (...) {
        try {
            // The loader is closed even on failure, with any error from closing swallowed, so the
            // error rethrown is the original one.
            loader->close();
        } catch (...) {
        }
        throw;
    }
    auto pb = loader->get_pixbuf();
    if (!pb) throw std::runtime_error("immagine non valida");
    // Photos carry their orientation in EXIF.
    if (auto oriented = pb->apply_embedded_orientation()) return oriented;
    return pb;
}

FullScreenImageViewer::FullScreenImageViewer(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

FullScreenImageViewer::FullScreenImageViewer(Glib::RefPtr<Gdk::Pixbuf> image) : m_image(std::move(image)) {}

void FullScreenImageViewer::build() {
    scaffold().setTitleBarColors("#000000", "#ffffff");
    m_corpo.get_style_context()->add_class("tirella-black");
    m_viewer.get_accessible()->set_name("Immagine");
    m_corpo.pack_start(m_viewer, true, true);
    scaffold().setBody(m_corpo);
    if (m_image) m_viewer.setImage(m_image);
    else if (!m_bytes.empty()) spawn(_decodifica(), "Errore apertura immagine: ");
}

Task<void> FullScreenImageViewer::_decodifica() {
    // Holds the page alive across the await.
    auto self = shared_from_this();
    // Big photos take a while to decode: off the main loop, with a copy of the bytes.
    auto pb = co_await runInWorker([bytes = m_bytes] { return decodificaImmagine(bytes); });
    if (!mounted()) co_return;
    m_viewer.setImage(pb);
}

}  // namespace tirella
