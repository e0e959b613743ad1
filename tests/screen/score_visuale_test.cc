// The visual score sheet driven through its widgets: placing by drag, target and end navigation,
// opening links, the saves it sends (and the ones a read-only sheet must not send).
#include <gtest/gtest.h>

#include <set>

#include "app/dati_globali.h"
#include "app/main.h"
#include "app/score_visuale_paggina.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

// A fixed site and query. The link puts the optional fragment after "#".
const std::string kSito = "https://sito.example";
const std::string kQuery = "?nome=Rossi%20Mario&tessera=123&giorno=01-02-2026";

std::string link(const std::string& percorso, const std::string& frammento = "") {
    return kSito + percorso + kQuery + (frammento.empty() ? "" : "#" + frammento);
}

// Builds the fragment: arrow count, target count, the encoded ends as base64 and then
// percent-encoded, since base64 can hold "+", "/" and "=", and a zero total.
std::string frammento(int frecce, int bersagli, const VoleeVisuali& volee) {
    return "frecce=" + std::to_string(frecce) + "&bersagli=" + std::to_string(bersagli) +
           "&d=" + percentEncodeComponent(base64Encode(codificaVolee(volee))) + "&tot=0";
}

// n ends, each holding bersagli empty targets.
VoleeVisuali volee(int n, int bersagli) {
    return VoleeVisuali(size_t(n), VoleeVisuale(size_t(bersagli)));
}

class VisualeTest : public ScreenTest {
protected:
    // Each call writes a record whose only training sits in group 1 at index 0, with the link as
    // its first score. It then restarts the app and clears the send log and counter, so a loop may
    // call it again. The send hook answers "stamp" and local saves do nothing.
    std::shared_ptr<NativeVisualScorePage> apri(const std::string& l, bool solaLettura = false) {
        Json allenamento = {{"data", "01-02-2026"}, {"tipo", "Indoor, V.40cm"}, {"score", Json::array({l})}};
        DatiGlobali::arciere = {{"tessera", "1001"},
                                {"nome", "Mario"},
                                {"vet", Json::array({Json::array(), Json::array({allenamento}), Json::array()})}};
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Tirella"));
        m_inviati.clear();
        m_contatore = 0;
        auto p = std::make_shared<NativeVisualScorePage>(l, 0, 0, 1, solaLettura);
        ServiziSalvataggioVet s;
        s.invia = [this](std::string testo) -> Task<std::string> {
            m_inviati.push_back(testo);
            co_return "stamp";
        };
        s.salvaLocale = []() -> Task<void> { co_return; };
        s.incrementaContatore = [this] { ++m_contatore; };
        p->impostaServiziSalvataggio(s);
        nav().show(p);
        settle();
        return p;
    }

    // The link the page wrote back into the record, at the position apri placed it.
    std::string linkSalvato() const { return DatiGlobali::arciere["vet"][1][0]["score"][0].get<std::string>(); }

    // Drags on the drawing area and releases at (x, y).
    void trascina(NativeVisualScorePage& p, double x, double y, bool rilascia = true) {
        // Presses 30 px up and left of the target, moves in two steps, and releases on it. With
        // rilascia false the drag stays open, so the magnifier can be shot.
        auto& c = p.areaDisegno();
        press(c, x - 30, y - 30);
        motion(c, x - 15, y - 15);
        motion(c, x, y);
        if (rilascia) release(c, x, y);
        settle(std::chrono::milliseconds(60));
    }
    // The pixel where a drop lands at (x, y) face radii.
    std::pair<double, double> pixel(NativeVisualScorePage& p, double x, double y) {
        // Waits for a real allocation, so the radius comes from the face's drawn size and not from
        // a placeholder.
        EXPECT_TRUE(
            waitFor([&] { return p.areaDisegno().get_mapped() && p.areaDisegno().get_allocated_width() > 100; }));
        double w = p.areaDisegno().get_allocated_width(), h = p.areaDisegno().get_allocated_height();
        double r = raggioVisuale(w, h);
        // The face centre plus the point in radii. The 80 px added to y is the offset the first
        // test relies on: a release 80 px below the centre scores X.
        return {w / 2 + x * r, h / 2 + y * r + 80};
    }
    void premi(NativeVisualScorePage& p, const std::string& testo) {
        // Fails this test step, not the whole run, when no button shows that text.
        auto* w = p.pulsanteTesto(testo);
        ASSERT_NE(w, nullptr) << testo;
        click(*w);
        settle(std::chrono::milliseconds(60));
    }

    void TearDown() override {
        // The overlay does not stop its message timer when the window goes: let the message end.
        waitFor([&] { return !overlay().messageVisible(); }, std::chrono::seconds(5));
        settle(std::chrono::milliseconds(50));
        ScreenTest::TearDown();
        // Clears the record so no training leaks into the next test.
        DatiGlobali::arciere = Json::object();
    }

    std::vector<std::string> m_inviati;
    int m_contatore = 0;
};

TEST_F(VisualeTest, DropEightyPixelsBelowTheCentreScoresXAndSavesOnceAfterTheBurst) {
    auto p = apri(link("/ScoreVisuale/ScoreVisuale40.php", frammento(3, 1, volee(1, 1))));
    // A link with ends opens on the score view, not on setup.
    ASSERT_EQ(p->stato().view, ViewState::score);
    premi(*p, "Volée 1 bersaglio 1");
    ASSERT_EQ(p->stato().view, ViewState::target);
    auto [x, y] = pixel(*p, 0, 0);
    trascina(*p, x, y);
    const auto& b = p->stato().scheda.volee[0][0];
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].numero, 1);
    EXPECT_NEAR(b[0].x, 0, 1e-9);
    EXPECT_NEAR(b[0].y, 0, 1e-9);
    EXPECT_EQ(valoreFreccia(config40, b[0].x, b[0].y, false), "X");
    // After arrow 1 is placed, the selection moves on to arrow 2.
    EXPECT_EQ(p->stato().frecciaSelezionata, 2);

    // A second arrow within 300 ms: one save carries both.
    auto [x2, y2] = pixel(*p, 0.45, 0);
    trascina(*p, x2, y2);
    // Right after the second drop nothing has been sent; the wait is still running.
    EXPECT_TRUE(m_inviati.empty());
    ASSERT_TRUE(waitFor([&] { return !m_inviati.empty(); }, std::chrono::seconds(2)));
    // An extra 400 ms shows that no second save follows the first.
    settle(std::chrono::milliseconds(400));
    ASSERT_EQ(m_inviati.size(), 1u);
    EXPECT_EQ(m_inviati[0].rfind("set_vet||", 0), 0u);
    EXPECT_EQ(m_contatore, 1);
    auto salvato = linkSalvato();
    EXPECT_EQ(salvato.rfind(kSito + "/ScoreVisuale/ScoreVisuale40.php" + kQuery + "#frecce=3&bersagli=1&d=", 0), 0u);
    EXPECT_EQ(totaleLink(salvato), 16); // X + 6
    // Positions travel in thousandths of the radius.
    auto riaperta = apriLinkVisuale(salvato).volee;
    auto pagina = p->stato().scheda.volee;
    ASSERT_EQ(riaperta.size(), 1u);
    ASSERT_EQ(riaperta[0][0].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(riaperta[0][0][i].numero, pagina[0][0][i].numero);
        // The tolerance is half a thousandth, the rounding of one stored step.
        EXPECT_NEAR(riaperta[0][0][i].x, pagina[0][0][i].x, 5e-4);
        EXPECT_NEAR(riaperta[0][0][i].y, pagina[0][0][i].y, 5e-4);
    }
}

// The keyboard places through the drag's own path: the same positions, the same single save.
TEST_F(VisualeTest, KeysPlaceWhereADragWouldRemoveAndChangeEnd) {
    auto p = apri(link("/ScoreVisuale/ScoreVisuale40.php", frammento(3, 1, volee(1, 1))));
    premi(*p, "Volée 1 bersaglio 1");
    auto& faccia = p->areaDisegno();
    ASSERT_TRUE(waitFor([&] { return faccia.get_mapped(); }));
    faccia.grab_focus();
    key(GDK_KEY_Return); // the crosshair starts at the centre
    // Four Right steps reach x 0.2 and one Shift+Down reaches y 0.005, so Right moves 0.05 of the
    // radius and shifted Down 0.005. Two arrows are then on the face, the second at that point.
    for (int i = 0; i < 4; ++i)
        key(GDK_KEY_Right);
    key(GDK_KEY_Down, GDK_SHIFT_MASK);
    key(GDK_KEY_space);
    settle(std::chrono::milliseconds(60));
    EXPECT_TRUE(faccia.has_focus()); // the rebuild after a placement keeps it on the face
    const auto tasti = p->stato().scheda.volee[0][0];
    ASSERT_EQ(tasti.size(), 2u);
    EXPECT_NEAR(tasti[1].x, 0.2, 1e-9);
    EXPECT_NEAR(tasti[1].y, 0.005, 1e-9);
    // The face's accessible description lists the end, the target, each arrow's value and the
    // crosshair's value.
    EXPECT_EQ(faccia.get_accessible()->get_description(), "Volée 1, bersaglio 1: X, 9. Mirino: 9");

    // A finger dropping on the crosshair's pixel lands there too (within the pixel a pointer
    // rounds to) and scores the same.
    auto [x, y] = pixel(*p, 0.2, 0.005);
    trascina(*p, x, y);
    const auto& b = p->stato().scheda.volee[0][0];
    ASSERT_EQ(b.size(), 3u);
    // One pixel in radius units. The drop may differ from the key placement by up to 1.5 of them.
    double unPixel = 1.0 / raggioVisuale(faccia.get_allocated_width(), faccia.get_allocated_height());
    EXPECT_NEAR(b[2].x, tasti[1].x, 1.5 * unPixel);
    EXPECT_NEAR(b[2].y, tasti[1].y, 1.5 * unPixel);
    EXPECT_EQ(valoreFreccia(config40, b[2].x, b[2].y, false), valoreFreccia(config40, tasti[1].x, tasti[1].y, false));
    ASSERT_TRUE(waitFor([&] { return !m_inviati.empty(); }, std::chrono::seconds(2)));
    settle(std::chrono::milliseconds(400));
    // The key placements and the drag together produce a single save.
    EXPECT_EQ(m_inviati.size(), 1u);

    faccia.grab_focus();
    // BackSpace takes one arrow off the face, leaving two of three.
    key(GDK_KEY_BackSpace);
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(p->stato().scheda.volee[0][0].size(), 2u);
    // Page Down past the last end adds a second end and moves to it. Page Up goes back, and focus
    // stays on the face.
    key(GDK_KEY_Page_Down);
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(p->stato().voleeCorrente, 1u);
    EXPECT_EQ(p->stato().scheda.volee.size(), 2u);
    key(GDK_KEY_Page_Up);
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(p->stato().voleeCorrente, 0u);
    EXPECT_TRUE(faccia.has_focus());
}

// The same point, two tenths of the radius from the centre, scores 10 on the reduced face and 9 on
// the full one.
TEST_F(VisualeTest, TwoTenthsOfTheRadiusScoreByFace) {
    struct Caso {
        std::string percorso;
        std::string valore;
    };
    for (const auto& c :
         {Caso{"/ScoreVisuale/ScoreVisuale40Ridotta.php", "10"}, Caso{"/ScoreVisuale/ScoreVisuale40.php", "9"}}) {
        SCOPED_TRACE(c.percorso);
        auto p = apri(link(c.percorso, frammento(3, 1, volee(1, 1))));
        premi(*p, "Volée 1 bersaglio 1");
        auto [x, y] = pixel(*p, 0.2, 0);
        trascina(*p, x, y);
        const auto& b = p->stato().scheda.volee[0][0];
        ASSERT_EQ(b.size(), 1u);
        // The pointer only lands on whole pixels, so x is checked within 0.005.
        EXPECT_NEAR(b[0].x, 0.2, 0.005); // the pointer lands on whole pixels
        EXPECT_EQ(valoreFreccia(*p->stato().scheda.config, b[0].x, b[0].y, false), c.valore);
        EXPECT_EQ(sommaVolee(p->stato().scheda, 0), std::stoi(c.valore));
        // Pops this sheet before the next case. apri then restarts the app for the next face.
        nav().pop();
        settle();
    }
}

// The value bubble follows every step of a drag: restyling it must not grow with the drag's length.
TEST_F(VisualeTest, DragStepsRestyleTheValueBubbleOnlyWhenItsValueChanges) {
    auto p = apri(link("/ScoreVisuale/ScoreVisuale40.php", frammento(3, 1, volee(1, 1))));
    premi(*p, "Volée 1 bersaglio 1");
    // 0.55 of the radius from the centre lies inside the 5 ring, which the bubble text below
    // confirms.
    auto [x, y] = pixel(*p, 0.55, 0); // inside the 5 ring
    auto& c = p->areaDisegno();
    Gtk::Label* bolla = nullptr;
    // Looks among the drawing area's siblings for the value label. It is looked for again after
    // the drag starts, in case it only exists from then.
    for (auto* w : dynamic_cast<Gtk::Container*>(c.get_parent())->get_children())
        if (auto* l = dynamic_cast<Gtk::Label*>(w); l && l->get_name() == "bolla-valore") bolla = l;
    press(c, x - 40, y);
    motion(c, x - 20, y);
    motion(c, x, y);
    settle(std::chrono::milliseconds(60));
    if (!bolla)
        for (auto* w : dynamic_cast<Gtk::Container*>(c.get_parent())->get_children())
            if (auto* l = dynamic_cast<Gtk::Label*>(w); l && l->get_name() == "bolla-valore") bolla = l;
    ASSERT_NE(bolla, nullptr);
    ASSERT_TRUE(bolla->get_visible());
    EXPECT_EQ(bolla->get_text(), "5");
    // Every style sheet loaded while the drag goes on, by the provider that loads it.
    std::set<gpointer> fogli;
    int caricamenti = 0;
    // GTK emits this private signal when a CSS provider changes; the lookup returns 0 if the
    // signal is missing.
    guint segnale = g_signal_lookup("-gtk-private-changed", GTK_TYPE_CSS_PROVIDER);
    ASSERT_NE(segnale, 0u);
    struct Conta {
        std::set<gpointer>* fogli;
        int* caricamenti;
    } conta{&fogli, &caricamenti};
    // An emission hook sees the signal on every instance. valori[0] is the emitting object,
    // recorded only when it is a CSS provider.
    gulong aggancio = g_signal_add_emission_hook(
        segnale, 0,
        [](GSignalInvocationHint*, guint, const GValue* valori, gpointer dati) -> gboolean {
            // Style contexts pass the change on through their own providers: count the sheets only.
            gpointer foglio = g_value_get_object(&valori[0]);
            if (!GTK_IS_CSS_PROVIDER(foglio)) return TRUE;
            auto* c = static_cast<Conta*>(dati);
            c->fogli->insert(foglio);
            ++*c->caricamenti;
            return TRUE;
        },
        &conta, nullptr);
    // Thirty steps within the 5 ring: the same value, the same colours, nothing to restyle.
    for (int i = 1; i <= 30; ++i) {
        // Offsets of 0 to 2 pixels keep every step inside the 5 ring.
        motion(c, x + (i % 2), y + (i % 3));
        settle(std::chrono::milliseconds(5));
    }
    settle(std::chrono::milliseconds(60));
    EXPECT_EQ(bolla->get_text(), "5");
    // Thirty moves with the same value loaded no style sheet.
    EXPECT_EQ(caricamenti, 0);
    // Steps into other rings (5 → 9 → 7 → 9 → X) change the bubble at once, through its one provider.
    for (double r : {0.15, 0.35, 0.15, 0.05}) {
        auto [xr, yr] = pixel(*p, r, 0);
        motion(c, xr, yr);
        settle(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(bolla->get_text(), "X");
    EXPECT_EQ(caricamenti, 3); // 9 and X share their colours: one sheet fewer
    // Checks that 0.35 really is 7, so the path crosses four different values.
    EXPECT_EQ(valoreFreccia(config40, 0.35, 0, false), "7");
    // Every load went through a single provider, the bubble's own.
    EXPECT_EQ(fogli.size(), 1u);
    // The hook is removed before the release, so the drag's end is not counted.
    g_signal_remove_emission_hook(segnale, aggancio);
    auto [x9, y9] = pixel(*p, 0.15, 0);
    release(c, x9, y9);
    settle(std::chrono::milliseconds(60));
}

TEST_F(VisualeTest, FullTargetsMoveOnAndTheLastOneOpensTheSelection) {
    // Ends with three targets: a press on one opens target selection instead of the face.
    auto p = apri(link("/ScoreVisuale/ScoreVisuale40Ridotta.php", frammento(3, 3, volee(1, 3))));
    premi(*p, "Volée 1 bersaglio 2");
    ASSERT_EQ(p->stato().view, ViewState::targetSelection);
    premi(*p, "Bersaglio 2");
    ASSERT_EQ(p->stato().view, ViewState::target);
    ASSERT_EQ(p->stato().bersaglioCorrente, 1u);
    // Three drops at y 0.1 fill target 2. The page moves on to target 3, index 2, and stays on the
    // face view.
    for (int i = 0; i < 3; ++i) {
        auto [x, y] = pixel(*p, 0.1 * i, 0.1);
        trascina(*p, x, y);
    }
    EXPECT_EQ(p->stato().view, ViewState::target);
    EXPECT_EQ(p->stato().bersaglioCorrente, 2u);
    // Each number lives once per end: the chips take them off target 2 to fill the last one.
    for (int n = 1; n <= 3; ++n) {
        if (n > 1) premi(*p, "Freccia " + std::to_string(n));
        EXPECT_EQ(p->stato().frecciaSelezionata, n);
        auto [x, y] = pixel(*p, -0.1 * n, -0.1);
        trascina(*p, x, y);
    }
    // Filling the last target opens the selection. Target 2 is left empty, because its numbers
    // moved to target 3.
    EXPECT_EQ(p->stato().view, ViewState::targetSelection);
    EXPECT_EQ(p->stato().scheda.volee[0][2].size(), 3u);
    EXPECT_TRUE(p->stato().scheda.volee[0][1].empty());
    // The drop that opened the selection is saved too.
    EXPECT_TRUE(waitFor([&] { return !m_inviati.empty(); }, std::chrono::seconds(2)));
    // The saved link decodes to the same three arrows on target 3.
    EXPECT_EQ(apriLinkVisuale(linkSalvato()).volee[0][2].size(), 3u);
}

TEST_F(VisualeTest, RedraggingAnArrowAppendsItWithoutSorting) {
    auto p = apri(link("/ScoreVisuale/ScoreVisuale40.php", frammento(3, 1, volee(1, 1))));
    premi(*p, "Volée 1 bersaglio 1");
    // Arrows 1, 2 and 3 go at 0, 0.3 and 0.6 of the radius.
    for (int i = 0; i < 3; ++i) {
        auto [x, y] = pixel(*p, 0.3 * i, 0);
        trascina(*p, x, y);
    }
    // Choosing arrow 2 takes it off the face, leaving two arrows.
    premi(*p, "Freccia 2");
    EXPECT_EQ(p->stato().frecciaSelezionata, 2);
    EXPECT_EQ(p->stato().scheda.volee[0][0].size(), 2u);
    auto [x, y] = pixel(*p, 0, 0);
    trascina(*p, x, y);
    std::vector<int> ordine;
    for (const auto& f : p->stato().scheda.volee[0][0])
        ordine.push_back(f.numero);
    // The redragged arrow is appended after arrow 3, not put back in number order.
    EXPECT_EQ(ordine, (std::vector<int>{1, 3, 2}));
}

TEST_F(VisualeTest, TwentyEndsIsTheLimitInBothViews) {
    {
        auto p = apri(link("/ScoreVisuale/ScoreVisuale40.php", frammento(3, 1, volee(20, 1))));
        // With 20 ends already, the add button is shown but disabled.
        auto* agg = p->pulsanteTesto("Aggiungi Volée");
        ASSERT_NE(agg, nullptr);
        EXPECT_FALSE(agg->get_sensitive());
        premi(*p, "Volée 20 bersaglio 1");
        // Next from end 20 only shows the limit message and stays on end 20's face.
        premi(*p, "Succ →");
        EXPECT_EQ(overlay().currentMessage(), "Raggiunto il limite massimo di 20 volée.");
        EXPECT_EQ(p->stato().scheda.volee.size(), 20u);
        EXPECT_EQ(p->stato().view, ViewState::target);
        EXPECT_EQ(p->stato().voleeCorrente, 19u);
        nav().pop();
        settle();
    }
    {
        // 19 ends with three targets. "Nuova" adds end 20, and a second "Nuova" is refused with
        // its own message.
        auto p = apri(link("/ScoreVisuale/ScoreVisuale40Ridotta.php", frammento(3, 3, volee(19, 3))));
        premi(*p, "Volée 19 bersaglio 1");
        premi(*p, "Nuova");
        EXPECT_EQ(p->stato().scheda.volee.size(), 20u);
        EXPECT_EQ(p->stato().voleeCorrente, 19u);
        // "Nuova" saves at once, no debounce.
        EXPECT_TRUE(waitFor([&] { return m_inviati.size() == 1; }, std::chrono::milliseconds(200)));
        premi(*p, "Nuova");
        EXPECT_EQ(overlay().currentMessage(), "Limite massimo di 20 volée.");
        EXPECT_EQ(p->stato().scheda.volee.size(), 20u);
    }
}

TEST_F(VisualeTest, OpeningPicksTheViewFromTheLink) {
    {
        // A link without a fragment opens on setup, with the compound switch offered.
        auto p = apri(link("/ScoreVisuale/ScoreVisuale40.php"));
        EXPECT_EQ(p->stato().view, ViewState::setup);
        EXPECT_EQ(p->scaffold().title(), "Impostazioni Iniziali");
        EXPECT_NE(p->pulsanteTesto("Arco Compound"), nullptr);
        // Starting the score saves at once. The saved link carries the default of 3 arrows and 1
        // target.
        premi(*p, "Inizia Score →");
        EXPECT_EQ(p->stato().view, ViewState::score);
        EXPECT_TRUE(waitFor([&] { return m_inviati.size() == 1; }, std::chrono::milliseconds(200))) << m_inviati.size();
        EXPECT_NE(linkSalvato().find("#frecce=3&bersagli=1&d="), std::string::npos);
        nav().pop();
        settle();
    }
    {
        // The field face offers no compound switch.
        auto p = apri(link("/ScoreVisuale/ScoreVisualeHF.php"));
        EXPECT_EQ(p->stato().view, ViewState::setup);
        EXPECT_EQ(p->pulsanteTesto("Arco Compound"), nullptr);
        nav().pop();
        settle();
    }
    // "d" that is not base64, base64 of no JSON, JSON of the wrong shape.
    for (std::string d : {std::string("%21%21%21"), base64Encode("non json"), base64Encode("[[1,2]]")}) {
        SCOPED_TRACE(d);
        // Each bad "d" still opens the score view, with 6 arrows and one empty end of 3 targets.
        // The title reads 0, although the link says 50, so the total comes from the ends.
        auto p = apri(link("/ScoreVisuale/ScoreVisuale40Ridotta.php", "frecce=6&bersagli=3&d=" + d + "&tot=50"));
        EXPECT_EQ(p->stato().view, ViewState::score);
        EXPECT_EQ(p->stato().scheda.frecce, 6);
        ASSERT_EQ(p->stato().scheda.volee.size(), 1u);
        EXPECT_EQ(p->stato().scheda.volee[0].size(), 3u);
        for (const auto& b : p->stato().scheda.volee[0])
            EXPECT_TRUE(b.empty());
        EXPECT_EQ(p->scaffold().title(), "Totale: 0");
        nav().pop();
        settle();
    }
}

TEST_F(VisualeTest, ReadOnlySheetShowsEverythingAndSendsNothing) {
    VoleeVisuali v = volee(1, 1);
    // Arrows at the centre and at a quarter of the radius, which together give the title's 18.
    v[0][0] = {Freccia{1, 0, 0}, Freccia{2, 0.25, 0}};
    auto l = link("/ScoreVisuale/ScoreVisuale40.php", frammento(3, 1, v));
    auto p = apri(l, true);
    EXPECT_EQ(p->scaffold().title(), "Totale: 18");
    // A read-only sheet shows no add button.
    EXPECT_EQ(p->pulsanteTesto("Aggiungi Volée"), nullptr);
    premi(*p, "Rosata Totale");
    EXPECT_EQ(p->scaffold().title(), "Rosata Totale");
    // Returns to the score view directly, since the page now shows the total rose.
    p->mostraVista(ViewState::score);
    settle(std::chrono::milliseconds(60));
    premi(*p, "Volée 1 bersaglio 1");
    // A drop, an arrow chip and Next are all tried. The arrows stay two and no save is pending.
    auto [x, y] = pixel(*p, 0.5, 0.5);
    trascina(*p, x, y);
    premi(*p, "Freccia 1");
    premi(*p, "Succ →");
    EXPECT_EQ(p->stato().scheda.volee[0][0].size(), 2u);
    EXPECT_FALSE(p->salvataggioInSospeso());
    settle(std::chrono::milliseconds(450));
    EXPECT_TRUE(m_inviati.empty());
    EXPECT_EQ(m_contatore, 0);
    // The record still holds the link the sheet opened with.
    EXPECT_EQ(linkSalvato(), l);
}

// Every view on every face, the magnifier during a drag, light and dark: looked at after each change.
TEST_F(VisualeTest, Screenshots) {
    struct Faccia {
        std::string nome, percorso;
    };
    // Four ends of three targets with two arrows each, numbered 1 to 6 across an end. Radii run
    // from 0.08 to 0.38, and positions are rounded to thousandths, as the link stores them.
    VoleeVisuali v = volee(4, 3);
    for (size_t e = 0; e < v.size(); ++e)
        for (size_t t = 0; t < 3; ++t)
            for (int n = 1; n <= 2; ++n) {
                double a = 1.3 * double(e * 7 + t * 3 + size_t(n)),
                       r = 0.08 + 0.06 * double((e + t * 2 + size_t(n)) % 6);
                v[e][t].push_back(Freccia{int(t) * 2 + n, std::round(r * std::cos(a) * 1000) / 1000,
                                          std::round(r * std::sin(a) * 1000) / 1000});
            }
    for (bool scuro : {false, true}) {
        applyTheme(scuro);
        std::string tema = scuro ? "_dark" : "_light";
        for (const auto& f : {Faccia{"40", "/ScoreVisuale/ScoreVisuale40.php"},
                              Faccia{"40R", "/ScoreVisuale/ScoreVisuale40Ridotta.php"},
                              Faccia{"80R", "/ScoreVisuale/ScoreVisuale80Ridotta.php"},
                              Faccia{"HF", "/ScoreVisuale/ScoreVisualeHF.php"}}) {
            std::string base = "visuale_" + f.nome + "_";
            // The bare link is shot on setup, then popped before the sheet with data opens.
            auto nuova = apri(link(f.percorso));
            screenshot(base + "setup" + tema);
            nav().pop();
            settle();
            auto p = apri(link(f.percorso, frammento(6, 3, v)));
            screenshot(base + "score" + tema);
            premi(*p, "Volée 4 bersaglio 1");
            screenshot(base + "selezione" + tema);
            premi(*p, "Bersaglio 2");
            auto [x, y] = pixel(*p, 0.27, -0.12);
            screenshot(base + "bersaglio" + tema);
            // The drag is left unreleased, so the magnifier is on screen for the shot.
            trascina(*p, x, y, false);
            screenshot(base + "lente" + tema);
            release(p->areaDisegno(), x, y);
            settle(std::chrono::milliseconds(60));
            p->mostraVista(ViewState::score);
            settle(std::chrono::milliseconds(60));
            premi(*p, "Rosata Totale");
            screenshot(base + "rosata" + tema);
            nav().pop();
            settle();
        }
    }
    // Leaves the light theme on for the tests that follow.
    applyTheme(false);
}

} // namespace
} // namespace tirella::test
