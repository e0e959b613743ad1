// The keyboard focus ring: drawn on the orange and the light-blue buttons, a text field and the
// face, in both themes, with at least 3:1 against the colour it sits on. Screenshots of each.
#include <gtest/gtest.h>

#include <cmath>

#include "app/dati_globali.h"
#include "app/main.h"
#include "app/score_page.h"
#include "app/score_visuale_paggina.h"
#include "engine/ui/theme.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

// Checks that keyboard focus draws a ring with at least 3:1 contrast on a text field, the orange
// primary button, a light-blue key of the table sheet and the target face, in the light and the
// dark theme. Colours are read from the window's drawn pixels, turned into relative luminance with
// the sRGB curve, and compared as (lighter + 0.05) / (darker + 0.05). Each widget is measured once
// with focus removed and once with focus shown, so the ring has to beat the widget's own edge. The
// face test instead samples one point just outside the target's circle. Every case also saves a
// screenshot.
struct Rgb {
    double r, g, b;
};

double lineare(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Green weighs most, so white gives 1 and black gives 0.
double luminanza(Rgb c) {
    return 0.2126 * lineare(c.r) + 0.7152 * lineare(c.g) + 0.0722 * lineare(c.b);
}
// Order of the arguments does not matter; the result runs from 1 for equal colours to 21 for black
// on white (1.05 / 0.05).
double contrasto(Rgb a, Rgb b) {
    double la = luminanza(a), lb = luminanza(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class AnelloFuoco : public ScreenTest {
protected:
    // The pixel at (x, y) of w, in w's coordinates.
    Rgb colore(Gtk::Widget& w, int x, int y) {
        // Coordinates are moved into the window first, so points outside the widget, such as
        // negative x, still read the pixel drawn there.
        int wx = 0, wy = 0;
        w.translate_coordinates(window(), x, y, wx, wy);
        // Captures a 1×1 image of the window at that point; only its first three bytes (red,
        // green, blue) are used, and any alpha byte is ignored.
        auto pb = Gdk::Pixbuf::create(window().get_window(), wx, wy, 1, 1);
        const guint8* p = pb->get_pixels();
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    }
    // The best contrast to the widget's fill (its middle row, 12 pixels from the right, clear of
    // any text) of a pixel along that row, from 4 pixels outside its left edge to 8 inside: the
    // ring, when there is one.
    double contrastoAnello(Gtk::Widget& w) {
        int h = w.get_allocated_height();
        Rgb fondo = colore(w, w.get_allocated_width() - 12, h / 2);
        // 1 is the lowest ratio contrasto can give, so it is the neutral starting value for the
        // maximum over the 13 sampled pixels.
        double migliore = 1;
        for (int x = -4; x <= 8; ++x)
            migliore = std::max(migliore, contrasto(colore(w, x, h / 2), fondo));
        return migliore;
    }
    void metti(Gtk::Widget& w) {
        // Asks for the keyboard-style focus indicator even though focus arrives through
        // grab_focus, then waits 250 ms for the redraw before pixels are read.
        window().set_focus_visible(true);
        w.grab_focus();
        settle(std::chrono::milliseconds(250));
    }
};

// A text field above the orange primary button, both start-aligned so they keep their natural
// width, inside a 40-pixel border so the samples left of each widget land on the page background.
class Pulsanti : public Page {
public:
    void build() override {
        scaffold().setTitle("Anello di fuoco");
        arancio.get_style_context()->add_class("tirella-primary-button");
        arancio.set_size_request(220, 48);
        campo.set_text("100013");
        campo.get_accessible()->set_name("Tessera");
        m_colonna.set_spacing(24);
        m_colonna.set_border_width(40);
        m_colonna.set_halign(Gtk::ALIGN_START);
        for (auto* w : std::initializer_list<Gtk::Widget*>{&campo, &arancio}) {
            w->set_halign(Gtk::ALIGN_START);
            m_colonna.pack_start(*w, false, false);
        }
        scaffold().setBody(m_colonna);
    }
    Gtk::Button arancio{"Login"};
    Gtk::Entry campo;

private:
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
};

TEST_F(AnelloFuoco, OrangeAndLightBlueButtonsAndTextFieldInBothThemes) {
    // Each theme rebuilds the app from scratch, so the sheet and the Pulsanti page are new in
    // every round.
    for (bool scuro : {false, true}) {
        applyTheme(scuro);
        auto p = std::make_shared<Pulsanti>();
        view().runApp("Tirella", p);
        settle();
        std::string tema = scuro ? "scuro" : "chiaro";
        struct Caso {
            Gtk::Widget* w;
            const char* nome;
        };
        // The light-blue keys are the table sheet's, paper-coloured in both themes.
        auto foglio =
            std::make_shared<NativeTableScorePage>("https://sito.example/score18.php?nome=A", 0, 0, 1, false, false);
        // The null widget stands for the light-blue key; it can only be resolved after the table
        // sheet is shown, which happens last because showing the sheet covers the Pulsanti page.
        for (auto [w, nome] : {Caso{&p->arancio, "arancio"}, Caso{&p->campo, "campo"}, Caso{nullptr, "azzurro"}}) {
            if (!w) {
                nav().show(foglio);
                settle();
                w = &foglio->tasto("6");
            }
            // Focus is removed first so that senza measures the bare edge; requiring con to exceed
            // it shows that the ring, not an existing border, gives the contrast.
            window().unset_focus();
            settle(std::chrono::milliseconds(100));
            double senza = contrastoAnello(*w);
            metti(*w);
            double con = contrastoAnello(*w);
            screenshot("anello-" + std::string(nome) + "-" + tema);
            EXPECT_GE(con, 3.0) << nome << " " << tema;
            EXPECT_GT(con, senza) << nome << " " << tema << ": no ring drawn";
        }
    }
}

TEST_F(AnelloFuoco, TheFaceShowsItsRingAndCrosshair) {
    for (bool scuro : {false, true}) {
        applyTheme(scuro);
        std::string l = "https://sito.example/ScoreVisuale/ScoreVisuale40.php?nome=A#frecce=3&bersagli=1";
        Json allenamento = {{"data", "01-02-2026"}, {"score", Json::array({l})}};
        // The training holding the link goes in the second of the three "vet" slots.
        DatiGlobali::arciere = {{"vet", Json::array({Json::array(), Json::array({allenamento}), Json::array()})}};
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Tirella"));
        auto p = std::make_shared<NativeVisualScorePage>(l, 0, 0, 1, true);
        nav().show(p);
        settle();
        // The face is only laid out in the target view, so the test waits until its drawing area
        // is mapped before measuring it.
        p->mostraVista(ViewState::target);
        ASSERT_TRUE(waitFor([&] { return p->areaDisegno().get_mapped(); }));
        settle();
        auto& faccia = p->areaDisegno();
        double w = faccia.get_allocated_width(), h = faccia.get_allocated_height();
        double r = raggioVisuale(w, h);
        Rgb fuori = colore(faccia, int(w / 2), int(h / 2 - r - 5));
        metti(faccia);
        Rgb anello = colore(faccia, int(w / 2), int(h / 2 - r - 5));
        screenshot(std::string("anello-faccia-") + (scuro ? "scuro" : "chiaro"));
        EXPECT_GE(contrasto(anello, fuori), 3.0) << (scuro ? "scuro" : "chiaro");
        EXPECT_EQ(faccia.get_accessible()->get_description(), "Volée 1, bersaglio 1: nessuna freccia. Mirino: X");
        // Clears the record so the next theme round and the following tests start without it.
        DatiGlobali::arciere = Json::object();
    }
}

} // namespace
} // namespace tirella::test
