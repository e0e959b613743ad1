// A window with an EngineView under Xvfb: build pages in it, run the main loop until something
// holds, click widgets, and save PNGs of the window under <build>/screenshots/.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/engine.h"
#include "engine/ui/page.h"
#include "engine/ui/services.h"
#include "tests/support/loop.h"

namespace tirella::test {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    EngineView& view() { return *m_view; }
    Navigator& nav() { return m_view->navigator(); }
    Overlay& overlay() { return m_view->overlay(); }
    Gtk::Window& window() { return *m_window; }

    // Lets GTK lay out and draw (and finish short animations).
    void settle(std::chrono::milliseconds ms = std::chrono::milliseconds(350));
    template <class Pred>
    bool waitFor(Pred p, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return runLoopUntil(p, limit);
    }
    // A light or dark palette like the app's.
    static void applyTheme(bool dark);
    // Writes <build>/screenshots/<name>.png; returns its path.
    std::string screenshot(const std::string& name);

    // Real pointer events through GTK's event path (gestures see them), in widget coordinates.
    void press(Gtk::Widget& w, double x, double y);
    void motion(Gtk::Widget& w, double x, double y);
    void release(Gtk::Widget& w, double x, double y);
    // Press and release; the widget may be gone after it (a shade that closes its dialog).
    void tap(Gtk::Widget& w, double x, double y);
    void click(Gtk::Widget& w);
    void key(guint keyval, GdkModifierType state = GdkModifierType(0));

private:
    GdkEvent* pointerEvent(GdkEventType type, Gtk::Widget& w, double x, double y);

    std::unique_ptr<Gtk::Window> m_window;
    EngineView* m_view = nullptr;
    guint m_buttonState = 0;
};

// A shown label with that text, or a widget with that accessible name, anywhere under w.
template <class T = Gtk::Widget>
T* trova(Gtk::Widget& w, const std::string& testo) {
    if (!w.get_visible()) return nullptr;
    if (auto* t = dynamic_cast<T*>(&w)) {
        auto* l = dynamic_cast<Gtk::Label*>(&w);
        if ((l && l->get_text() == testo) || (w.get_accessible() && w.get_accessible()->get_name() == testo)) return t;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : c->get_children())
            if (auto* f = trova<T>(*ch, testo)) return f;
    return nullptr;
}

// Every widget of type T under w, in widget order.
template <class T> std::vector<T*> tutti(Gtk::Widget& w) {
    std::vector<T*> r;
    if (auto* t = dynamic_cast<T*>(&w)) r.push_back(t);
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : c->get_children()) {
            auto sotto = tutti<T>(*ch);
            r.insert(r.end(), sotto.begin(), sotto.end());
        }
    return r;
}

// A page that shows one widget in a column of a given width, as the page that hosts it would.
class PaginaOspite : public Page {
public:
    PaginaOspite(Gtk::Widget& w, std::string titolo, int larghezza, bool carta = false)
        : m_w(w), m_titolo(std::move(titolo)), m_larghezza(larghezza), m_carta(carta) {}
    void build() override {
        scaffold().setTitle(m_titolo);
        m_colonna.set_size_request(m_larghezza, -1);
        m_colonna.set_halign(Gtk::ALIGN_START);
        m_colonna.set_valign(Gtk::ALIGN_START);
        if (m_carta) m_colonna.get_style_context()->add_class("tirella-card");
        m_w.set_margin_start(16);
        m_w.set_margin_end(16);
        m_w.set_margin_top(16);
        m_w.set_margin_bottom(16);
        m_colonna.pack_start(m_w, false, false);
        m_colonna.show_all();
        scaffold().setBody(m_colonna);
    }

private:
    Gtk::Widget& m_w;
    std::string m_titolo;
    int m_larghezza;
    bool m_carta;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
};

// A camera that hands back `foto`, or says there is none.
struct FotocameraFinta : CameraService {
    std::vector<unsigned char> foto;
    bool assente = false;
    Task<std::optional<std::vector<unsigned char>>> takePhoto() override {
        if (assente) throw NoCameraError();
        co_return foto;
    }
};

}  // namespace tirella::test
