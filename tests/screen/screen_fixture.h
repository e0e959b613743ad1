// A window with an EngineView under Xvfb: build pages in it, run the main loop until something
// holds, click widgets, and save PNGs of the window under <build>/screenshots/.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/ui/engine.h"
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

}  // namespace tirella::test
