// The busy state of a button that sent a request: on while the reply is awaited, a second press
// does nothing, and the button comes back exactly as it was.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include "app/attesa_pulsante.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Fixture with a text button, a button whose child is a box with an icon and a label, and a plain
// button, all in one column; m_premuto counts clicks of the text button.
class AttesaPulsanteTest : public ScreenTest {
protected:
    // Packs the widgets, counts clicks on the text button and shows the column in a page.
    void mostra() {
        m_colonna.pack_start(m_testo, false, false);
        m_composto.add(m_contenuto);
        m_contenuto.pack_start(m_icona, false, false);
        m_contenuto.pack_start(m_etichetta, false, false);
        m_colonna.pack_start(m_composto, false, false);
        m_colonna.pack_start(m_altro, false, false);
        m_testo.signal_clicked().connect([this] { ++m_premuto; });
        nav().show(std::make_shared<PaginaOspite>(m_colonna, "Attesa", 300));
        settle();
    }
    // Its "click" action, as a screen reader (and the keyboard) presses: refused while insensitive.
    void premi(Gtk::Button& b) {
        // Action 0 of the button's accessible object is its click; going through the accessibility
        // layer means the press is refused while the button is insensitive.
        atk_action_do_action(ATK_ACTION(gtk_widget_get_accessible(GTK_WIDGET(b.gobj()))), 0);
        settle(50ms);
    }
    // The first spinner found inside the button, or null.
    static Gtk::Spinner* spinner(Gtk::Button& b) {
        auto s = tutti<Gtk::Spinner>(b);
        return s.empty() ? nullptr : s.front();
    }

    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_testo{"Salva"};
    Gtk::Button m_composto, m_altro{"Altro"};
    Gtk::Box m_contenuto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_icona{"document-save-symbolic", Gtk::ICON_SIZE_BUTTON};
    Gtk::Label m_etichetta{"Aggiungi"};
    int m_premuto = 0;
};

TEST_F(AttesaPulsanteTest, WhileWaitingASecondPressDoesNothingAndTheButtonComesBackAsItWas) {
    mostra();
    // Kept to check that the same child comes back after the wait.
    Gtk::Widget* figlio = m_testo.get_child();
    // Focus is set before the wait, to check that it returns afterwards.
    m_testo.grab_focus();
    premi(m_testo);
    ASSERT_EQ(m_premuto, 1);

    // inizia returns a handle and the wait lasts while the handle lives; a second inizia on the
    // same button gives an empty handle.
    auto attesa = AttesaPulsante::inizia(m_testo);
    ASSERT_TRUE(attesa);
    settle(100ms);
    EXPECT_TRUE(AttesaPulsante::inAttesa(m_testo));
    EXPECT_FALSE(AttesaPulsante::inizia(m_testo)) << "a second wait on the same button";
    EXPECT_FALSE(m_testo.get_sensitive());
    auto* s = spinner(m_testo);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->get_mapped());
    EXPECT_TRUE(s->property_active().get_value());
    EXPECT_NE(trova<Gtk::Label>(m_testo, "Salva"), nullptr) << "the text stays beside the spinner";
    premi(m_testo);
    EXPECT_EQ(m_premuto, 1) << "a press while waiting went through";
    screenshot("attesa_pulsante_light");

    // Releasing the handle ends the wait.
    attesa.reset();
    settle(100ms);
    EXPECT_FALSE(AttesaPulsante::inAttesa(m_testo));
    EXPECT_TRUE(m_testo.get_sensitive());
    EXPECT_EQ(m_testo.get_child(), figlio);
    EXPECT_EQ(spinner(m_testo), nullptr);
    EXPECT_TRUE(m_testo.is_focus()) << "the keyboard focus goes back to the button";
    premi(m_testo);
    EXPECT_EQ(m_premuto, 2);
}

TEST_F(AttesaPulsanteTest, ABoxedContentGetsTheSpinnerFirstAndKeepsItsOwnChildren) {
    mostra();
    // The inner box's children before the wait.
    auto prima = m_contenuto.get_children();
    {
        auto attesa = AttesaPulsante::inizia(m_composto);
        settle(50ms);
        auto durante = m_contenuto.get_children();
        ASSERT_EQ(durante.size(), prima.size() + 1);
        // The spinner is packed first in the box.
        EXPECT_NE(dynamic_cast<Gtk::Spinner*>(durante.front()), nullptr);
        EXPECT_EQ(m_composto.get_child(), &m_contenuto);
    }
    EXPECT_EQ(m_contenuto.get_children(), prima);
    EXPECT_TRUE(m_composto.get_sensitive());
}

TEST_F(AttesaPulsanteTest, AButtonDisabledBeforeStaysDisabledAndOneGoneMeanwhileIsNoFault) {
    mostra();
    m_altro.set_sensitive(false);
    // A wait begun and ended at once must leave a button that was disabled beforehand still
    // disabled.
    AttesaPulsante::inizia(m_altro).reset();
    EXPECT_FALSE(m_altro.get_sensitive());

    auto* effimero = Gtk::make_managed<Gtk::Button>("Riga");
    m_colonna.pack_start(*effimero, false, false);
    effimero->show();
    auto attesa = AttesaPulsante::inizia(*effimero);
    // The button leaves the window while the wait is on, so ending the wait meets a detached
    // widget; the test passes if that does not crash.
    m_colonna.remove(*effimero); // a list rebuilt while the reply was awaited
    settle(50ms);
    attesa.reset();
}

} // namespace
} // namespace tirella::test
