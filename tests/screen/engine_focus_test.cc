// The keyboard through the engine: overlays and the drawer keep the focus inside and give it back
// to the control that opened them; the back keys work with the focus anywhere, or nowhere.
#include <gtest/gtest.h>

#include "engine/ui/engine.h"
#include "engine/ui/focus.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

// A page with a field and three buttons, a "Menu" action in its title bar and a drawer.
class Pagina : public Page {
public:
    void build() override {
        scaffold().setTitle("Pagina");
        m_menu.get_accessible()->set_name("Menu");
        scaffold().addAction(m_menu);
        m_corpo.set_spacing(6);
        for (auto* w : std::initializer_list<Gtk::Widget*>{&campo, &a, &b, &c, &conPopover})
            m_corpo.pack_start(*w);
        voce.set_label("Elimina");
        m_voci.pack_start(voce);
        m_voci.show_all();
        popover.add(m_voci);
        conPopover.set_popover(popover);
        conPopover.get_accessible()->set_name("Opzioni");
        scaffold().setBody(m_corpo);
        for (auto* w : {&primaVoce, &secondaVoce})
            m_cassetto.pack_start(*w, false, false);
        scaffold().setEndDrawer(m_cassetto, 0.5);
    }
    Gtk::Button& menu() { return m_menu; }
    Gtk::Entry campo;
    Gtk::Button a{"A"}, b{"B"}, c{"C"};
    Gtk::MenuButton conPopover;
    Gtk::Popover popover;
    Gtk::Button voce;
    Gtk::Button primaVoce{"Cambia Password"}, secondaVoce{"Esci"};

private:
    Gtk::Button m_menu{"Menu"};
    Gtk::Box m_corpo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_voci{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_cassetto{Gtk::ORIENTATION_VERTICAL};
};

// Sheet content: a text and two buttons, the second named as the one to start on.
class Foglio : public ModalContent {
public:
    Foglio() {
        m_box.pack_start(m_titolo);
        m_box.pack_start(primo);
        m_box.pack_start(secondo);
        m_box.show_all();
        setInitialFocus(secondo);
    }
    Gtk::Widget& widget() override { return m_box; }
    Gtk::Button primo{"Primo"}, secondo{"Secondo"};

private:
    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo{"Nuovo Allenamento"};
};

Task<void> chiedi(bool dismissible, std::optional<std::optional<int>>* out) {
    *out = co_await Overlay::instance().ask("Elimina Arco", "Sicuro?", {"Annulla", "Elimina"}, dismissible);
}

Task<void> foglio(std::shared_ptr<Foglio> f, bool* chiuso) {
    co_await Overlay::instance().showBottomSheet(f);
    *chiuso = true;
}

bool dentro(Gtk::Widget* w, Gtk::Widget& area) {
    return w && (w == &area || w->is_ancestor(area));
}

class Focus : public ScreenTest {
protected:
    Gtk::Widget* fuoco() { return focusedWidget(view()); }
    std::string nomeFuoco() {
        auto* w = fuoco();
        return w ? std::string(w->get_accessible()->get_name()) : std::string("(nessuno)");
    }
    // A key press with its hardware code, as the X server sends it: the toolkit's key bindings
    // (Tab, Return on a button) look keys up by code.
    void tasto(guint keyval, GdkModifierType state = GdkModifierType(0)) {
        GdkKeymapKey* voci = nullptr;
        gint n = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &voci, &n);
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        e->key.window = GDK_WINDOW(g_object_ref(window().get_window()->gobj()));
        e->key.keyval = keyval;
        e->key.state = state;
        e->key.time = GDK_CURRENT_TIME;
        if (n > 0) {
            e->key.hardware_keycode = guint16(voci[0].keycode);
            e->key.group = guint8(voci[0].group);
        }
        g_free(voci);
        gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(e);
        gdk_event_free(e);
        settle(std::chrono::milliseconds(20));
    }
    std::shared_ptr<Pagina> avvia() {
        auto p = std::make_shared<Pagina>();
        view().runApp("Prova", p);
        settle();
        return p;
    }
};

TEST_F(Focus, AtStartTheFirstControlOfThePageHasIt) {
    // A first page with no back arrow: its first control, the title bar's action, has it.
    auto p = avvia();
    EXPECT_EQ(fuoco(), &p->menu());
    auto q = std::make_shared<Pagina>();
    nav().clearAndShow(q);
    view().window()->unset_focus();
    settle();
    // With the focus nowhere, the new page's first control takes it.
    EXPECT_TRUE(dentro(fuoco(), q->scaffold())) << nomeFuoco();
}

TEST_F(Focus, DialogHoldsTheKeyboardBlocksThePageAndGivesTheFocusBack) {
    auto p = avvia();
    p->b.grab_focus();
    std::optional<std::optional<int>> got;
    spawn(chiedi(true, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle(std::chrono::milliseconds(50));
    auto* frame = overlay().topFrame();
    EXPECT_EQ(frame->get_accessible()->get_role(), Atk::ROLE_DIALOG);
    EXPECT_EQ(frame->get_accessible()->get_name(), "Elimina Arco");
    EXPECT_EQ(nomeFuoco(), "Annulla");      // its first control
    EXPECT_FALSE(p->c.is_sensitive());      // the page behind takes no keys or clicks
    EXPECT_FALSE(p->menu().is_sensitive());

    // Tab and Shift+Tab go round the two buttons and never leave.
    std::vector<std::string> giro;
    for (int i = 0; i < 5; ++i) {
        tasto(GDK_KEY_Tab);
        ASSERT_TRUE(dentro(fuoco(), *frame)) << "Tab " << i << " left the dialog for " << nomeFuoco();
        giro.push_back(nomeFuoco());
    }
    EXPECT_EQ(giro, (std::vector<std::string>{"Elimina", "Annulla", "Elimina", "Annulla", "Elimina"}));
    tasto(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(nomeFuoco(), "Annulla");
    tasto(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(nomeFuoco(), "Elimina");

    tasto(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(p->c.is_sensitive());
    EXPECT_EQ(fuoco(), &p->b);
}

TEST_F(Focus, NonDismissibleDialogKeepsItsFocusThroughEscape) {
    auto p = avvia();
    p->a.grab_focus();
    std::optional<std::optional<int>> got;
    spawn(chiedi(false, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    tasto(GDK_KEY_Escape);
    EXPECT_TRUE(overlay().hasModal());
    EXPECT_TRUE(dentro(fuoco(), *overlay().topFrame()));
    // Pressing "Elimina" with the keyboard closes it; the focus is back on the opener.
    tasto(GDK_KEY_Tab);
    tasto(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->value_or(-1), 1);
    EXPECT_EQ(fuoco(), &p->a);
}

TEST_F(Focus, SheetStartsOnTheNamedControlAndAGoneOpenerFallsBackToThePage) {
    auto p = avvia();
    p->c.grab_focus();
    auto f = std::make_shared<Foglio>();
    bool chiuso = false;
    spawn(foglio(f, &chiuso));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    EXPECT_EQ(overlay().topFrame()->get_accessible()->get_name(), "Nuovo Allenamento");
    EXPECT_EQ(fuoco(), &f->secondo);
    // The opener goes while the sheet is open (a list rebuilt under it).
    p->c.hide();
    f->close();
    ASSERT_TRUE(waitFor([&] { return chiuso; }));
    EXPECT_TRUE(dentro(fuoco(), p->scaffold())) << nomeFuoco();
}

TEST_F(Focus, DialogOpenedFromAPopoverReturnsToItsButton) {
    auto p = avvia();
    p->conPopover.grab_focus();
    p->conPopover.set_active(true);
    settle();
    p->voce.grab_focus();
    ASSERT_TRUE(dentro(fuoco(), p->popover));
    std::optional<std::optional<int>> got;
    p->popover.popdown();
    spawn(chiedi(true, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle();
    tasto(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    settle();
    EXPECT_EQ(fuoco(), &p->conPopover) << nomeFuoco();
}

TEST_F(Focus, DrawerTakesTheFocusLeavesThePageOutAndEscapeReturnsIt) {
    auto p = avvia();
    p->menu().grab_focus();
    p->scaffold().openEndDrawer();
    settle();
    EXPECT_EQ(fuoco(), &p->primaVoce);
    EXPECT_FALSE(p->a.is_sensitive());
    for (int i = 0; i < 3; ++i) {
        tasto(GDK_KEY_Tab);
        EXPECT_TRUE(fuoco() == &p->primaVoce || fuoco() == &p->secondaVoce) << nomeFuoco();
    }
    tasto(GDK_KEY_Escape);
    EXPECT_FALSE(p->scaffold().endDrawerOpen());
    EXPECT_TRUE(p->mounted());
    EXPECT_TRUE(p->a.is_sensitive());
    EXPECT_EQ(fuoco(), &p->menu());
}

TEST_F(Focus, ProgressHoldsTheKeyboardAndGivesItBack) {
    auto p = avvia();
    p->b.grab_focus();
    {
        ProgressScope attesa;
        EXPECT_FALSE(p->b.is_sensitive());
        tasto(GDK_KEY_Tab);
        tasto(GDK_KEY_Tab);
        EXPECT_FALSE(dentro(fuoco(), p->scaffold()));
    }
    EXPECT_EQ(fuoco(), &p->b);
}

TEST_F(Focus, BackKeysWorkWithTheFocusNowhere) {
    avvia();
    for (guint k : {guint(GDK_KEY_Escape), guint(GDK_KEY_Left)}) {
        auto q = std::make_shared<Pagina>();
        nav().show(q);
        settle();
        view().window()->unset_focus();
        tasto(k, k == GDK_KEY_Left ? GDK_MOD1_MASK : GdkModifierType(0));
        ASSERT_TRUE(waitFor([&] { return !q->mounted(); })) << k;
    }
}

} // namespace
} // namespace tirella::test
