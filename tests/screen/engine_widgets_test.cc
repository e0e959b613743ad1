// The engine's widgets: pickers, page view, canvas, pan-and-zoom, bottom navigation, theme fade.
#include <gtest/gtest.h>

#include "app/full_screen_image_viewer.h"
#include "app/main.h"
#include "engine/ui/bottom_navigation.h"
#include "engine/ui/canvas.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/page_view.h"
#include "engine/ui/pan_zoom.h"
#include "engine/ui/toggle_switch.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using Widgets = ScreenTest;

Glib::Date data(int d, int m, int y) { return Glib::Date(Glib::Date::Day(d), Glib::Date::Month(m), Glib::Date::Year(y)); }

class Corpo : public Page {
public:
    explicit Corpo(Gtk::Widget& w) : m_w(w) {}
    void build() override { scaffold().setBody(m_w); }

private:
    Gtk::Widget& m_w;
};

Task<void> pickAndRecord(Glib::Date initial, Glib::Date first, Glib::Date last,
                         std::optional<std::optional<Glib::Date>>* out) {
    *out = co_await pickDate(initial, first, last, "");
}

TEST_F(Widgets, DatePickerKeepsToItsLimits) {
    view().runApp("Prova", std::make_shared<PaginaVuota>());
    std::optional<std::optional<Glib::Date>> got;
    // The initial date lies after the last allowed one: the picker opens on the last.
    spawn(pickAndRecord(data(1, 6, 2026), data(20, 3, 2026), data(10, 4, 2026), &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    auto* picker = dynamic_cast<Gtk::Container*>(overlay().topFrame());
    ASSERT_NE(picker, nullptr);
    settle();
    screenshot("date_picker_limits");

    // Find the picker through its calendar: the one CalendarMonth under the frame.
    CalendarMonth* cal = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
        if (auto* c = dynamic_cast<CalendarMonth*>(&w)) cal = c;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* ch : c->get_children()) find(*ch);
    };
    find(*picker);
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->month(), Glib::Date::APRIL);
    EXPECT_FALSE(cal->canGoForward());
    EXPECT_FALSE(cal->forwardButton().get_sensitive());
    struct Case {
        Glib::Date day;
        bool sensitive;
    };
    for (Case c : {Case{data(1, 4, 2026), true}, Case{data(10, 4, 2026), true}, Case{data(11, 4, 2026), false},
                   Case{data(30, 4, 2026), false}}) {
        auto* b = cal->dayButton(c.day);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->get_sensitive(), c.sensitive) << c.day.get_day();
    }
    // Month names and the week come from the Italian locale, Monday first.
    EXPECT_EQ(cal->dayButton(data(6, 4, 2026))->get_accessible()->get_name(), "lunedì 6 aprile 2026");

    cal->goBack();
    EXPECT_EQ(cal->month(), Glib::Date::MARCH);
    EXPECT_FALSE(cal->canGoBack());
    cal->goBack();  // no month before the first one
    EXPECT_EQ(cal->month(), Glib::Date::MARCH);
    EXPECT_FALSE(cal->dayButton(data(19, 3, 2026))->get_sensitive());
    click(*cal->dayButton(data(25, 3, 2026)));

    Gtk::Button* ok = nullptr;
    std::function<void(Gtk::Widget&)> findOk = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_label() == "_OK") ok = b;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* ch : c->get_children()) findOk(*ch);
    };
    findOk(*picker);
    ASSERT_NE(ok, nullptr);
    click(*ok);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, data(25, 3, 2026));

    // Limits out of order are a caller's error, reported before anything is shown.
    EXPECT_THROW(runTask(pickDate(data(1, 1, 2026), data(2, 1, 2026), data(1, 1, 2026))), std::invalid_argument);
    EXPECT_FALSE(overlay().hasModal());
}

TEST_F(Widgets, DateRangePickerStartsOverOnAnEarlierDay) {
    DateRangePicker r(std::nullopt, data(1, 1, 2026), data(31, 12, 2026), "");
    r.calendar().showMonth(Glib::Date::MAY, 2026);
    EXPECT_FALSE(r.okButton().get_sensitive());
    r.calendar().dayButton(data(10, 5, 2026))->clicked();
    EXPECT_FALSE(r.okButton().get_sensitive());
    r.calendar().dayButton(data(5, 5, 2026))->clicked();  // before the start: a new start
    EXPECT_EQ(*r.start(), data(5, 5, 2026));
    EXPECT_FALSE(r.end().has_value());
    r.calendar().dayButton(data(5, 5, 2026))->clicked();  // one-day range
    EXPECT_EQ(*r.end(), data(5, 5, 2026));
    EXPECT_TRUE(r.okButton().get_sensitive());
    r.calendar().dayButton(data(20, 5, 2026))->clicked();  // a third tap starts again
    EXPECT_EQ(*r.start(), data(20, 5, 2026));
    EXPECT_FALSE(r.end().has_value());
    // An initial range given backwards is put in order.
    DateRangePicker back(DateRange{data(9, 2, 2026), data(2, 2, 2026)}, data(1, 1, 2026), data(31, 12, 2026), "");
    EXPECT_EQ(*back.start(), data(2, 2, 2026));
    EXPECT_EQ(*back.end(), data(9, 2, 2026));
}

TEST_F(Widgets, PageViewKeepsPagesAndTurnsOnSwipe) {
    PageView pv;
    Gtk::Entry a, b, c;
    for (auto* e : {&a, &b, &c}) {
        e->get_accessible()->set_name("campo");
        pv.addPage(*e);
    }
    std::vector<int> changes;
    pv.signal_page_changed().connect([&](int i) { changes.push_back(i); });
    view().runApp("Prova", std::make_shared<Corpo>(pv));
    settle();
    // A page turn animates in 200 ms.
    auto* pila = dynamic_cast<Gtk::Stack*>(pv.get_child());
    ASSERT_NE(pila, nullptr);
    EXPECT_EQ(pila->get_transition_duration(), 200u);
    a.set_text("scritto");
    pv.goTo(2);
    settle();
    pv.goTo(0);
    settle();
    EXPECT_EQ(a.get_text(), "scritto");
    pv.goTo(7);   // out of range: ignored
    pv.goTo(0);   // same page: no signal
    EXPECT_EQ(changes, (std::vector<int>{2, 0}));

    // A real drag to the left, far enough, turns to the next page; a short one does not.
    double y = pv.get_allocated_height() / 2.0;
    press(pv, 900, y);
    motion(pv, 850, y);
    motion(pv, 880, y);
    release(pv, 880, y);
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(pv.current(), 0);
    press(pv, 900, y);
    for (double x = 850; x >= 500; x -= 50) motion(pv, x, y);
    release(pv, 500, y);
    ASSERT_TRUE(waitFor([&] { return pv.current() == 1; }, std::chrono::seconds(2)));
    // At the last page a further swipe stays there.
    pv.goTo(2, false);
    pv.finishSwipe(-400, 0);
    EXPECT_EQ(pv.current(), 2);
    // Mostly vertical: the content scrolls, the page stays.
    pv.finishSwipe(200, 300);
    EXPECT_EQ(pv.current(), 2);
    pv.finishSwipe(200, 10);
    EXPECT_EQ(pv.current(), 1);
}

TEST_F(Widgets, CanvasReportsDragTapAndScroll) {
    Canvas canvas;
    canvas.get_accessible()->set_name("Tela");
    std::vector<std::string> events;
    auto rec = [&](const char* what) {
        return [&events, what](double x, double y) {
            events.push_back(std::string(what) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        };
    };
    canvas.onPress(rec("press"));
    canvas.onDragStart(rec("start"));
    canvas.onDragUpdate(rec("update"));
    canvas.onDragEnd(rec("end"));
    canvas.onTap(rec("tap"));
    int draws = 0;
    canvas.setDraw([&](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        ++draws;
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
    });
    view().runApp("Prova", std::make_shared<Corpo>(canvas));
    settle();
    EXPECT_GT(draws, 0);

    press(canvas, 100, 100);
    motion(canvas, 102, 101);  // inside the slop: still a possible tap
    motion(canvas, 140, 120);
    motion(canvas, 160, 130);
    release(canvas, 160, 130);
    EXPECT_EQ(events, (std::vector<std::string>{"press 100,100", "start 100,100", "update 140,120", "update 160,130",
                                                "end 160,130"}));
    events.clear();
    press(canvas, 50, 60);
    motion(canvas, 52, 61);
    release(canvas, 52, 61);
    EXPECT_EQ(events, (std::vector<std::string>{"press 50,60", "tap 50,60"}));
}

TEST(ZoomStateTest, ClampsZoomAndKeepsThePointUnderThePointer) {
    // 400x200 image in an 800x800 view: fitted to 800x400, centred vertically.
    ZoomState z;
    auto r = z.imageRect(800, 800, 400, 200);
    EXPECT_DOUBLE_EQ(r.x, 0);
    EXPECT_DOUBLE_EQ(r.y, 200);
    EXPECT_DOUBLE_EQ(r.width, 800);
    struct Case {
        double factor, expected;
    };
    for (Case c : {Case{2, 2}, Case{10, 4}, Case{0.01, 0.5}}) {
        ZoomState s;
        s.zoomAt(c.factor, 400, 400, 800, 800, 400, 200);
        EXPECT_DOUBLE_EQ(s.zoom, c.expected) << c.factor;
    }
    // Zooming at (200, 400) keeps that image point at (200, 400).
    z.zoomAt(2, 200, 400, 800, 800, 400, 200);
    r = z.imageRect(800, 800, 400, 200);
    EXPECT_NEAR(r.x + 0.25 * r.width, 200, 1e-9);
    // Panning stops at the edges of a magnified image.
    z.pan(5000, 0, 800, 800, 400, 200);
    r = z.imageRect(800, 800, 400, 200);
    EXPECT_NEAR(r.x, 0, 1e-9);
    // A shrunk image cannot be dragged out of the view.
    ZoomState small;
    small.zoomAt(0.5, 400, 400, 800, 800, 400, 200);
    small.pan(-5000, -5000, 800, 800, 400, 200);
    r = small.imageRect(800, 800, 400, 200);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
}

std::vector<std::uint8_t> pngBytes(int w, int h) {
    auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
    pb->fill(0xff7f2aff);
    gchar* buf = nullptr;
    gsize size = 0;
    pb->save_to_buffer(buf, size, "png");
    std::vector<std::uint8_t> out(buf, buf + size);
    g_free(buf);
    return out;
}

TEST_F(Widgets, ImageViewerDecodesBytesAndZoomsWithKeys) {
    view().runApp("Prova", std::make_shared<PaginaVuota>());
    auto viewer = std::make_shared<FullScreenImageViewer>(pngBytes(640, 360));
    nav().show(viewer);
    ASSERT_TRUE(waitFor([&] { return viewer->loaded(); }));
    EXPECT_EQ(viewer->viewer().image()->get_width(), 640);
    settle();
    screenshot("image_viewer");
    viewer->viewer().grab_focus();
    for (int i = 0; i < 10; ++i) key(GDK_KEY_plus);
    // Keys reach the focused viewer through the window.
    EXPECT_DOUBLE_EQ(viewer->viewer().state().zoom, ZoomState::kMax);
    key(GDK_KEY_0);
    EXPECT_DOUBLE_EQ(viewer->viewer().state().zoom, 1);

    // Bytes that are no image leave the page empty, without a crash.
    auto broken = std::make_shared<FullScreenImageViewer>(std::vector<std::uint8_t>{1, 2, 3});
    nav().show(broken);
    settle(std::chrono::milliseconds(500));
    EXPECT_FALSE(broken->loaded());
}

TEST_F(Widgets, BottomNavigationSelectsOneItem) {
    BottomNavigation nav;
    for (auto [icon, label] : {std::pair{"go-home-symbolic", "Home"}, std::pair{"x-office-calendar-symbolic", "Gare"}})
        nav.addItem(icon, label);
    std::vector<int> picked;
    nav.signal_selected().connect([&](int i) { picked.push_back(i); });
    EXPECT_EQ(nav.selected(), 0);
    nav.item(1).clicked();
    EXPECT_EQ(nav.selected(), 1);
    EXPECT_FALSE(nav.item(0).get_active());
    nav.item(1).clicked();  // clicking the selected one keeps it selected
    EXPECT_TRUE(nav.item(1).get_active());
    EXPECT_EQ(picked, std::vector<int>{1});
    EXPECT_EQ(nav.item(1).get_accessible()->get_name(), "Gare");
}

// Which side of the switch its knob is drawn on: the knob is the lightest spot in the light palette.
bool knobOnTheRight(ToggleSwitch& sw) {
    const int w = sw.get_allocated_width(), h = sw.get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(sw.gobj()), cr->cobj());
    surface->flush();
    auto lightness = [&](int x) {
        const unsigned char* p = surface->get_data() + (h / 2) * surface->get_stride() + x * 4;
        return p[0] + p[1] + p[2];
    };
    return lightness(w / 2 + 11) > lightness(w / 2 - 11);
}

TEST_F(Widgets, ToggleSwitchFlipsByItsActionAndShowsItsState) {
    applyTheme(false);
    ToggleSwitch sw;
    sw.set_halign(Gtk::ALIGN_START);
    sw.get_accessible()->set_name("Salva");
    view().runApp("Prova", std::make_shared<Corpo>(sw));
    settle();
    ASSERT_EQ(sw.get_allocated_width(), 48);
    EXPECT_FALSE(knobOnTheRight(sw));

    // As the accessibility tree (and the end-to-end tests) press it.
    AtkObject* acc = sw.get_accessible()->gobj();
    EXPECT_EQ(atk_object_get_role(acc), ATK_ROLE_TOGGLE_BUTTON);
    ASSERT_TRUE(ATK_IS_ACTION(acc));
    atk_action_do_action(ATK_ACTION(acc), 0);
    ASSERT_TRUE(waitFor([&] { return sw.get_active(); }));
    EXPECT_TRUE(knobOnTheRight(sw));
    AtkStateSet* states = atk_object_ref_state_set(acc);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_CHECKED));
    g_object_unref(states);

    atk_action_do_action(ATK_ACTION(acc), 0);
    ASSERT_TRUE(waitFor([&] { return !sw.get_active(); }));
    EXPECT_FALSE(knobOnTheRight(sw));
}

TEST_F(Widgets, ThemeChangeFadesThroughIntermediateColours) {
    view().runApp("Prova", std::make_shared<PaginaVuota>());
    settle();
    auto sample = [&] {
        auto win = window().get_window();
        auto pb = Gdk::Pixbuf::create(win, 640, 400, 1, 1);
        return int(pb->get_pixels()[0]);
    };
    int light = sample();
    applyPalette(ThemeManager::paletteFor(ThemeMode::dark, false), 200);
    std::vector<int> seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) {
        settle(std::chrono::milliseconds(10));
        seen.push_back(sample());
    }
    int dark = seen.back();
    EXPECT_EQ(light, 0xED);
    EXPECT_EQ(dark, 0x2C);
    bool between = std::any_of(seen.begin(), seen.end(), [&](int v) { return v < light - 8 && v > dark + 8; });
    EXPECT_TRUE(between) << "no intermediate colour during the 200 ms fade";
    applyTheme(false);
}

}  // namespace
}  // namespace tirella::test
