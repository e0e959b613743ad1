/*
 * Implements the screen-test fixture. SetUp builds an undecorated 1280x720 window holding an
 * EngineView, applies the light palette, shows the window and focuses the view. TearDown closes
 * overlays and destroys the window, running the loop between steps. The input helpers build GDK
 * events and send them through gtk_main_do_event, each followed by a short settle so handlers and
 * redraws run. m_buttonState carries the button-1 mask from press into later motion and release
 * events, so a drag must begin with press. main starts gtest, then GTK, and fails with a message
 * when there is no display.
 */
#include "tests/screen/screen_fixture.h"

#include <glib/gstdio.h>

#include "app/main.h"

namespace tirella::test {

namespace {
// Walks up from the running executable, e.g. /b/bin/screen_tests → /b/bin → /b, giving
// /b/screenshots, and creates it if missing so every save has a place to go.
std::string screenshotDir() {
    // The binary sits in <build>/bin.
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    gchar* bin = g_path_get_dirname(exe);
    gchar* build = g_path_get_dirname(bin);
    std::string dir = std::string(build) + "/screenshots";
    g_free(build);
    g_free(bin);
    g_free(exe);
    g_mkdir_with_parents(dir.c_str(), 0755);
    return dir;
}
}  // namespace

void ScreenTest::SetUp() {
    m_window = std::make_unique<Gtk::Window>();
    // The drawer test expects 0.85 × 1280, so it depends on this width.
    m_window->set_default_size(1280, 720);
    m_window->set_decorated(false);
    EngineProject project = EngineProject::besideExecutable();
    // The window takes ownership of the managed view once it is added, so m_view is only a
    // borrowed pointer.
    m_view = Gtk::make_managed<EngineView>(project);
    m_window->add(*m_view);
    applyTheme(false);
    m_window->show_all();
    m_window->move(0, 0);
    m_window->present();
    m_view->grab_focus();
    // Lets the first layout and draw finish before the test body runs.
    settle(std::chrono::milliseconds(100));
}

void ScreenTest::TearDown() {
    // Close what the test left open, then let pending idle work run before the window goes.
    overlay().closeAll();
    m_window->hide();
    settle(std::chrono::milliseconds(50));
    // Destroying the window also destroys the managed view, so m_view is cleared next to avoid a
    // dangling pointer.
    m_window.reset();
    m_view = nullptr;
    settle(std::chrono::milliseconds(50));
}

void ScreenTest::settle(std::chrono::milliseconds ms) {
    // The predicate is never true, so the loop runs for the whole duration.
    runLoopUntil([] { return false; }, ms);
}

void ScreenTest::applyTheme(bool dark) {
    applyPalette(ThemeManager::paletteFor(dark ? ThemeMode::dark : ThemeMode::light, false), 0);
}

std::string ScreenTest::screenshot(const std::string& name) {
    // The default settle lets short animations finish before the pixels are read.
    settle();
    auto win = m_window->get_window();
    // Copies only this window's own GdkWindow, from its top-left corner at full size.
    auto pb = Gdk::Pixbuf::create(win, 0, 0, win->get_width(), win->get_height());
    std::string path = screenshotDir() + "/" + name + ".png";
    pb->save(path, "png");
    return path;
}

// Returns a new event that the caller must free with gdk_event_free, which also drops the window
// reference taken below.
GdkEvent* ScreenTest::pointerEvent(GdkEventType type, Gtk::Widget& w, double x, double y) {
    auto gdkWin = w.get_window();
    // Widgets without their own window draw in an ancestor's: translate into it.
    int wx = 0, wy = 0;
    // Example: a windowless widget allocated at (40,100) with x=10, y=5 gets event coordinates
    // (50,105) in the ancestor window.
    if (!w.get_has_window()) {
        auto a = w.get_allocation();
        wx = a.get_x();
        wy = a.get_y();
    }
    GdkEvent* e = gdk_event_new(type);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    gdk_event_set_device(e, pointer);
    double rx = 0, ry = 0;
    int ox = 0, oy = 0;
    // Root coordinates add the window's screen origin. With the origin at (0,0), the example above
    // gives root (50,105).
    gdk_window_get_origin(gdkWin->gobj(), &ox, &oy);
    rx = ox + wx + x;
    ry = oy + wy + y;
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.window = GDK_WINDOW(g_object_ref(gdkWin->gobj()));
        e->motion.x = wx + x;
        e->motion.y = wy + y;
        e->motion.x_root = rx;
        e->motion.y_root = ry;
        // After a press this carries BUTTON1_MASK, so drag gestures treat motion as the button
        // being held.
        e->motion.state = m_buttonState;
        e->motion.time = GDK_CURRENT_TIME;
    } else {
        e->button.window = GDK_WINDOW(g_object_ref(gdkWin->gobj()));
        e->button.x = wx + x;
        e->button.y = wy + y;
        e->button.x_root = rx;
        e->button.y_root = ry;
        // Every pointer event is for the primary button.
        e->button.button = 1;
        e->button.state = m_buttonState;
        e->button.time = GDK_CURRENT_TIME;
    }
    return e;
}

void ScreenTest::press(Gtk::Widget& w, double x, double y) {
    GdkEvent* e = pointerEvent(GDK_BUTTON_PRESS, w, x, y);
    // The mask is set after the press event is built, so the press itself carries state 0 and
    // later events carry the held button.
    m_buttonState = GDK_BUTTON1_MASK;
    gtk_main_do_event(e);
    gdk_event_free(e);
    settle(std::chrono::milliseconds(10));
}

void ScreenTest::motion(Gtk::Widget& w, double x, double y) {
    GdkEvent* e = pointerEvent(GDK_MOTION_NOTIFY, w, x, y);
    gtk_main_do_event(e);
    gdk_event_free(e);
    settle(std::chrono::milliseconds(10));
}

void ScreenTest::release(Gtk::Widget& w, double x, double y) {
    GdkEvent* e = pointerEvent(GDK_BUTTON_RELEASE, w, x, y);
    gtk_main_do_event(e);
    gdk_event_free(e);
    // The mask is cleared only after the release is sent, so the release still reports the button
    // as held.
    m_buttonState = 0;
    settle(std::chrono::milliseconds(10));
}

void ScreenTest::tap(Gtk::Widget& w, double x, double y) {
    press(w, x, y);
    // The release may close (and destroy) the widget: nothing touches it afterwards.
    GdkEvent* e = pointerEvent(GDK_BUTTON_RELEASE, w, x, y);
    gtk_main_do_event(e);
    gdk_event_free(e);
    m_buttonState = 0;
    settle(std::chrono::milliseconds(20));
}

void ScreenTest::click(Gtk::Widget& w) {
    // Buttons are activated through their clicked signal without pointer events. Other widgets get
    // a tap at their centre, e.g. (100,20) for a 200x40 widget.
    if (auto* b = dynamic_cast<Gtk::Button*>(&w)) {
        b->clicked();
    } else {
        double cx = w.get_allocated_width() / 2.0, cy = w.get_allocated_height() / 2.0;
        tap(w, cx, cy);
    }
    settle(std::chrono::milliseconds(20));
}

void ScreenTest::key(guint keyval, GdkModifierType state) {
    // Straight to the view's handler, as the window would deliver it to the focused view.
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    // The event targets the toplevel's GdkWindow, and the window passes it on to the focused
    // widget.
    e->key.window = GDK_WINDOW(g_object_ref(m_window->get_window()->gobj()));
    e->key.keyval = keyval;
    e->key.state = state;
    e->key.time = GDK_CURRENT_TIME;
    // Key bindings (Tab moving the focus, Return activating) match on the hardware key code.
    GdkKeymapKey* codici = nullptr;
    gint n = 0;
    // Only the first keymap entry is used. If the keyval has no entry, the keycode and group stay
    // 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &codici, &n) &&
        n > 0) {
        e->key.hardware_keycode = guint16(codici[0].keycode);
        e->key.group = guint8(codici[0].group);
    }
    g_free(codici);
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(e);
    gdk_event_free(e);
    settle(std::chrono::milliseconds(20));
}

}  // namespace tirella::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (the build does it) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // gtk_init_check fails without a display, and the run then exits with status 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "screen_tests: no display (run under xvfb-run -a)\n");
        return 1;
    }
    // Italian dates and the toolkit's Italian strings, as the app sets them (after GTK's own setlocale).
    std::setlocale(LC_TIME, "it_IT.UTF-8");
    std::setlocale(LC_MESSAGES, "it_IT.UTF-8");
    // Bindings are set up once, before any test builds a view.
    tirella::EngineView::initBindings();
    return RUN_ALL_TESTS();
}
