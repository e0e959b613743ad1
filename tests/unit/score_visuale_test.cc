/*
 * Tests for the visual score sheet: opening a sheet from a link, saving it back into the link's
 * fragment, placing arrows by drag or keyboard, moving between ends and targets, and summing the
 * scores. Many tests open a SchedaVisuale with apriLinkVisuale and change it through the rule
 * functions such as piazzaFreccia, dopoPiazzamento and avanzaBersaglio. They then check it
 * directly, or write it with linkVisualeDopoSalvataggio and read it back to check the round trip.
 * The geometry tests pin the mapping between touch pixels and face coordinates, the column count
 * for each width and the group plot's zoomable square.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_visuale_paggina.h"
#include "app/score_visuale_regole.h"
#include "engine/log.h"

using namespace tirella;

namespace {

// Lists the arrow numbers of one target in stored order, so tests can check ordering without
// comparing coordinates.
std::vector<int> numeri(const Bersaglio& b) {
    std::vector<int> n;
    for (const auto& f : b)
        n.push_back(f.numero);
    return n;
}

// A link with no fragment opens a new sheet with one end holding one target, and the face is
// chosen from the page path.
TEST(SchedaVisuale, OpeningALink) {
    auto nuova =
        apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisuale40Ridotta.php?nome=A&tessera=1&giorno=01-01-2026");
    EXPECT_TRUE(nuova.nuova);
    EXPECT_EQ(nuova.config, &config40R);
    ASSERT_EQ(nuova.volee.size(), 1u);
    EXPECT_EQ(nuova.volee[0].size(), 1u);

    // Only "frecce" is not enough: both settings must be there.
    EXPECT_TRUE(apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisuale40.php?a=1#frecce=6").nuova);

    // The log sink is swapped so the one line logged for the unreadable data payload can be
    // counted, then restored so later tests log normally.
    std::vector<std::string> righe;
    auto prima = setLogSink([&](const std::string& r) { righe.push_back(r); });
    auto rotta =
        apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisualeHF.php?a=1#frecce=6&bersagli=3&d=%21%21&tot=9&comp=1");
    setLogSink(prima);
    EXPECT_FALSE(rotta.nuova);
    EXPECT_EQ(rotta.config, &configHF);
    EXPECT_EQ(rotta.frecce, 6);
    EXPECT_EQ(rotta.bersagli, 3);
    EXPECT_TRUE(rotta.compound);
    // The broken payload still keeps frecce, bersagli and comp from the fragment, and the sheet
    // falls back to a single empty end with one slot for each of the 3 targets.
    ASSERT_EQ(rotta.volee.size(), 1u); // one empty end with all its targets
    EXPECT_EQ(rotta.volee[0], VoleeVisuale(3));
    EXPECT_EQ(righe.size(), 1u);

    // Bad settings are clamped or defaulted. Non-numbers give 3 arrows and 1 target, 99 arrows
    // clamps to 12, -4 targets rises to 1, and 12 by 12 is kept as it is.
    struct {
        const char* frammento;
        int frecce, bersagli;
    } impostazioni[] = {
        {"frecce=x&bersagli=y", 3, 1}, {"frecce=99&bersagli=-4", 12, 1}, {"frecce=12&bersagli=12", 12, 12}};
    for (const auto& c : impostazioni) {
        auto s = apriLinkVisuale(std::string("https://s.it/ScoreVisuale/ScoreVisuale40.php?a=1#") + c.frammento);
        EXPECT_EQ(s.frecce, c.frecce) << c.frammento;
        EXPECT_EQ(s.bersagli, c.bersagli) << c.frammento;
        EXPECT_EQ(s.volee.size(), 1u);
    }
}

// A stray or bad percent escape elsewhere in the link, even a bare % in the query, must not stop
// the fragment's settings and ends from being read.
TEST(SchedaVisuale, AMalformedEscapeKeepsTheSettingsAndTheEnds) {
    VoleeVisuali volee{{{{1, 0.0, 0.0}, {2, 0.25, -0.1}}, {}}};
    // The payload is built with the same chain the parser has to undo: encode the ends, base64
    // them, then percent-escape the result for the fragment.
    auto d = percentEncodeComponent(base64Encode(codificaVolee(volee)));
    for (const char* strano : {"&nota=50%", "&x=%zz", "&%=1"}) {
        auto link = "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=Citt%#frecce=4&bersagli=2&d=" + d +
                    "&tot=18&comp=1" + strano;
        auto s = apriLinkVisuale(link);
        EXPECT_FALSE(s.nuova) << strano;
        EXPECT_EQ(s.frecce, 4) << strano;
        EXPECT_EQ(s.bersagli, 2) << strano;
        EXPECT_TRUE(s.compound) << strano;
        EXPECT_EQ(s.volee, volee) << strano;
        EXPECT_EQ(totaleLink(link), 18) << strano;
    }
}

// Arrows dropped a hair from a ring line: the sheet scores them where the link stores them, so the
// total shown, the stored total and the ends read back always agree.
TEST(SchedaVisuale, APlacedArrowIsScoredWhereTheLinkStoresIt) {
    // The seed is fixed, so the 200 random sheets are the same on every run and any failure can be
    // reproduced by its sheet index.
    const std::string originale = "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A";
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> anello(0, 10);
    std::uniform_real_distribution<double> scarto(-0.0006, 0.0006), angolo(0, 6.283185307179586);
    // The face radius for a 1000 by 800 area is 0.455 * 0.96 * 800 = 349.44 px, so a distance in
    // face units times this gives pixels from the drop centre.
    const double larghezza = 1000, altezza = 800, raggio = raggioVisuale(larghezza, altezza);
    for (int foglio = 0; foglio < 200; ++foglio) {
        // Each sheet starts from a saved link with total 0, then its ends are replaced by one
        // empty end with one target, so the six drops fill exactly that target.
        NativeVisualScorePageState stato(originale + "#frecce=6&bersagli=1&tot=0");
        stato.scheda.volee = {voleeVuota(1)};
        for (int n = 1; n <= 6; ++n) {
            // A drag released near a line: distance from the centre = limit + arrow radius ± 0.6 thousandths.
            double r = config40.limitiAnelli[size_t(anello(rng))] + 0.035 + scarto(rng), a = angolo(rng);
            stato.frecciaSelezionata = n;
            stato.touch =
                PuntoSchermo{larghezza / 2 + r * std::cos(a) * raggio, altezza / 2 + 80 + r * std::sin(a) * raggio};
            ASSERT_TRUE(stato.rilascia(larghezza, altezza));
        }
        // Directly through the rule as well (the keyboard places arrows this way).
        piazzaFreccia(stato.scheda.volee, 0, 0, 6, 0.1354, 0.0);
        const auto& f = stato.scheda.volee[0][0].back();
        EXPECT_EQ(f.x, 0.135);
        auto link = linkVisualeDopoSalvataggio(originale, stato.scheda);
        auto riletta = apriLinkVisuale(link);
        // The ends read back, the sheet's total, the tot field in the link and the statistics
        // calculator run over that link must all give the same score for every sheet.
        ASSERT_EQ(riletta.volee, stato.scheda.volee) << foglio;
        EXPECT_EQ(totaleVisuale(riletta), totaleVisuale(stato.scheda)) << foglio;
        EXPECT_EQ(totaleLink(link), totaleVisuale(stato.scheda)) << foglio;
        auto statistiche = CalcolatoreStatistiche::calcola(std::vector<std::string>{link});
        EXPECT_EQ(statistiche.punti, totaleVisuale(stato.scheda)) << foglio;
    }
}

TEST(SchedaVisuale, SavedLinkOpensToTheSameSheet) {
    const std::string originale =
        "https://s.it/ScoreVisuale/ScoreVisuale40Ridotta.php?nome=A%20B&tessera=1&giorno=01-01-2026";
    auto s = apriLinkVisuale(originale);
    // The opened sheet is edited in place: 3 arrows on 3 targets in compound mode, with one end
    // partly filled and a second end left empty.
    s.nuova = false;
    s.frecce = 3;
    s.bersagli = 3;
    s.compound = true;
    s.volee = {{{{1, 0.0, 0.0}}, {{2, 0.2, 0.1}, {3, -0.9, 0.3}}, {}}, voleeVuota(3)};
    auto link = linkVisualeDopoSalvataggio(originale, s);
    // The saved link keeps the original URL unchanged, query included, and puts the settings and
    // the data in the fragment in this order.
    EXPECT_EQ(link.rfind(originale + "#frecce=3&bersagli=3&d=", 0), 0u) << link;
    EXPECT_EQ(link.substr(link.size() - 14), "&tot=25&comp=1");
    auto riletta = apriLinkVisuale(link);
    EXPECT_EQ(riletta.volee, s.volee);
    EXPECT_TRUE(riletta.compound);
    EXPECT_EQ(totaleVisuale(riletta), 25); // X + 9 (a compound 10) + 6
    EXPECT_EQ(totaleLink(link), 25);
}

// The drop centre is 80 px below the middle of the area, so (500, 480) in a 1000 by 800 area maps
// to face position (0, 0).
TEST(SchedaVisuale, DropEightyPixelsBelowTheCentreIsTheCentre) {
    auto [x, y] = posizioneDaTocco(500, 400 + 80, 1000, 800);
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, 0);
    EXPECT_EQ(valoreFreccia(config40, x, y, false), "X");
    double r = raggioVisuale(1000, 800);
    // The radius is 0.455 * 0.96 * 800 = 349.44 px; moving 0.2 of it to the right gives x = 0.2.
    EXPECT_DOUBLE_EQ(r, 0.455 * 0.96 * 800);
    auto [x2, y2] = posizioneDaTocco(500 + 0.2 * r, 480, 1000, 800);
    EXPECT_DOUBLE_EQ(x2, 0.2);
    // The same position gives different values on different faces: 10 on the reduced 40 face and 9
    // on the full 40 face.
    EXPECT_EQ(valoreFreccia(config40R, x2, y2, false), "10");
    EXPECT_EQ(valoreFreccia(config40, x2, y2, false), "9");
}

TEST(SchedaVisuale, ThreeArrowsOnThreeTargets) {
    SchedaVisuale s = apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisuale40Ridotta.php?a=1#frecce=3&bersagli=3");
    size_t e = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        // On an empty sheet the first free arrow is 1, then 2, then 3, because each placed number
        // counts as used.
        int n = primaFrecciaLibera(s.volee, e, t, s.frecce);
        EXPECT_EQ(n, i + 1);
        piazzaFreccia(s.volee, e, t, n, 0.1 * i, 0);
        // With 3 arrows for each target the sheet stays on target 0 until its third arrow, then
        // moves to the next target.
        EXPECT_EQ(dopoPiazzamento(s, e, t), i < 2 ? DopoPiazzamento::resta : DopoPiazzamento::bersaglioSuccessivo);
    }
    t = 1;
    // Arrows 1 to 3 are placed again on target 1; piazzaFreccia moves an arrow number that already
    // exists in the end rather than duplicating it.
    for (int i = 1; i <= 3; ++i)
        piazzaFreccia(s.volee, e, 1, i, 0, 0);
    EXPECT_EQ(dopoPiazzamento(s, e, t), DopoPiazzamento::bersaglioSuccessivo);
    // Moving arrows 1 to 3 onto target 1 took them off target 0.
    EXPECT_TRUE(s.volee[0][0].empty());
    for (int i = 1; i <= 3; ++i)
        piazzaFreccia(s.volee, e, 2, i, 0, 0);
    // Once the last target is full there is no next one in the end, so the user is asked to choose
    // a target.
    EXPECT_EQ(dopoPiazzamento(s, e, 2), DopoPiazzamento::sceltaBersaglio);

    SchedaVisuale uno = apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisuale40.php?a=1#frecce=3&bersagli=1");
    for (int i = 1; i <= 3; ++i)
        piazzaFreccia(uno.volee, 0, 0, i, 0, 0);
    EXPECT_EQ(dopoPiazzamento(uno, 0, 0), DopoPiazzamento::resta); // one target: nothing to move to
}

// Keyboard placing: the crosshair's pixel is the drop that lands on it, it stays near the face,
// the face's description reads the end, and Backspace finds the end's last arrow.
TEST(SchedaVisuale, CrosshairDescriptionAndLastArrow) {
    // toccoDaPosizione and posizioneDaTocco must be exact inverses, including for points outside
    // the face such as x = -1.2.
    for (auto [x, y] : std::initializer_list<std::pair<double, double>>{{0.0, 0.0}, {0.25, -0.4}, {-1.2, 0.735}}) {
        auto [tx, ty] = toccoDaPosizione(x, y, 1000, 700);
        auto [x2, y2] = posizioneDaTocco(tx, ty, 1000, 700);
        EXPECT_NEAR(x2, x, 1e-12);
        EXPECT_NEAR(y2, y, 1e-12);
    }
    // The coarse x step from 1.49 runs past the edge and is clamped to limiteMirino, while the
    // fine negative y step from 0 gives -0.005.
    EXPECT_EQ(muoviMirino(1.49, 0, passoMirino, -passoMirinoFine), (std::pair{limiteMirino, -0.005}));

    SchedaVisuale s = apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisuale40.php?a=1#frecce=3&bersagli=2");
    s.volee.push_back(voleeVuota(2));
    // Ends and targets are zero-based in the call but shown one-based in the text, and a crosshair
    // at the centre reads X.
    EXPECT_EQ(descrizioneBersaglio(s, 1, 1, 0, 0), "Volée 2, bersaglio 2: nessuna freccia. Mirino: X");
    piazzaFreccia(s.volee, 1, 1, 2, 0.15, 0);
    piazzaFreccia(s.volee, 1, 1, 1, 0.01, 0);
    piazzaFreccia(s.volee, 1, 1, 3, 0, 0.3);
    // Values are listed in placement order rather than arrow-number order: arrow 2 at 0.15 gives
    // 9, arrow 1 at 0.01 gives X, arrow 3 at 0.3 gives 8. The crosshair at (2, 0) is off the face,
    // so it reads M.
    EXPECT_EQ(descrizioneBersaglio(s, 1, 1, 2, 0), "Volée 2, bersaglio 2: 9, X, 8. Mirino: M");
    // The last arrow placed on end 1 is arrow 3; a target with nothing on it in that end gives 0.
    EXPECT_EQ(ultimaFrecciaVolee(s.volee, 1, 1), 3);
    EXPECT_EQ(ultimaFrecciaVolee(s.volee, 1, 0), 0);
    piazzaFreccia(s.volee, 0, 0, 1, 0, 0);
    EXPECT_EQ(ultimaFrecciaVolee(s.volee, 0, 1), 1); // the target before it in the end
}

TEST(SchedaVisuale, RedraggingAnArrowAppendsIt) {
    VoleeVisuali v{{{{1, 0, 0}, {2, 0.5, 0}, {3, 0.9, 0}}}};
    // Moving arrow 2 takes it out of its old slot and appends it with its new position, so the
    // target's order follows the order of placement.
    piazzaFreccia(v, 0, 0, 2, 0.1, 0.1);
    EXPECT_EQ(numeri(v[0][0]), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(v[0][0][2], (Freccia{2, 0.1, 0.1}));
    // Removing arrow 1 from end 0 leaves only 3 and 2, still in placement order.
    rimuoviFreccia(v, 0, 1);
    EXPECT_EQ(numeri(v[0][0]), (std::vector<int>{3, 2}));
}

TEST(SchedaVisuale, FirstFreeArrow) {
    struct {
        VoleeVisuale volee;
        size_t bersaglio;
        int attesa;
    } casi[] = {
        {{{}}, 0, 1},
        {{{{1, 0, 0}, {3, 0, 0}}}, 0, 2},
        {{{{2, 0, 0}}, {{1, 0, 0}}}, 0, 3},          // numbers used on any target count
        {{{{2, 0, 0}, {3, 0, 0}, {1, 0, 0}}}, 0, 2}, // all used: the current target's first
        {{{{3, 0, 0}, {1, 0, 0}}, {{2, 0, 0}}}, 1, 2},
        {{{{3, 0, 0}, {1, 0, 0}}, {{2, 0, 0}}, {}}, 2, 1}, // all used, empty target: 1
    };
    // Each case is wrapped as a single end with 3 arrows, so the result depends only on which
    // numbers are used and on the chosen target.
    for (const auto& c : casi)
        EXPECT_EQ(primaFrecciaLibera({c.volee}, 0, c.bersaglio, 3), c.attesa);
}

TEST(SchedaVisuale, TwentyEndLimit) {
    SchedaVisuale s = apriLinkVisuale("https://s.it/ScoreVisuale/ScoreVisuale40.php?a=1#frecce=3&bersagli=2");
    size_t e = 0, t = 0;
    // Advancing from the last target of the last end appends a new end with as many empty targets
    // as the sheet has.
    EXPECT_TRUE(avanzaBersaglio(s, e, t));
    EXPECT_EQ(std::pair(e, t), std::pair(size_t(0), size_t(1)));
    EXPECT_TRUE(avanzaBersaglio(s, e, t));
    EXPECT_EQ(std::pair(e, t), std::pair(size_t(1), size_t(0)));
    EXPECT_EQ(s.volee.size(), 2u);
    EXPECT_EQ(s.volee[1].size(), 2u);
    indietroBersaglio(s, e, t);
    EXPECT_EQ(std::pair(e, t), std::pair(size_t(0), size_t(1)));
    // Going back from the first target of the first end leaves the position where it is.
    indietroBersaglio(s, e, t);
    indietroBersaglio(s, e, t);
    EXPECT_EQ(std::pair(e, t), std::pair(size_t(0), size_t(0)));

    while (s.volee.size() < 20)
        s.volee.push_back(voleeVuota(2));
    e = 19;
    t = 1;
    // At the twentieth end's last target advancing fails, leaving the position unchanged and
    // adding no twenty-first end.
    EXPECT_FALSE(avanzaBersaglio(s, e, t));
    EXPECT_EQ(std::pair(e, t), std::pair(size_t(19), size_t(1)));
    EXPECT_EQ(s.volee.size(), 20u);
}

TEST(SchedaVisuale, SumsAndAverages) {
    SchedaVisuale s;
    s.config = &config40;
    s.frecce = 2;
    s.bersagli = 2;
    // End 0 has arrow 1 at the centre (X, 10) and arrow 2 at 0.3 (8). End 1 has a miss at 1.5 (0)
    // and 0.125 (10). Sums are 18 and 10, cumulative 28; by target 10+10 = 20 and 8.
    s.volee = {{{{1, 0, 0}}, {{2, 0.3, 0}}}, {{{1, 1.5, 0}, {2, 0.125, 0}}, {}}};
    EXPECT_EQ(sommaVolee(s, 0), 18);
    EXPECT_EQ(sommaVolee(s, 1), 10);
    EXPECT_EQ(sommaCumulata(s, 1), 28);
    EXPECT_EQ(totaleVisuale(s), 28);
    EXPECT_EQ(totaleBersaglio(s, 0), 20);
    EXPECT_EQ(totaleBersaglio(s, 1), 8);
    // The average per arrow number runs across ends: arrow 1 is (10+0)/2 = 5.0, arrow 2 is
    // (8+10)/2 = 9.0, and arrow 3 was never shot, so it shows "-".
    EXPECT_EQ(testoMedia(mediaFreccia(s, 1)), "5.0");
    EXPECT_EQ(testoMedia(mediaFreccia(s, 2)), "9.0");
    EXPECT_EQ(testoMedia(mediaFreccia(s, 3)), "-");
    s.compound = true;
    // In compound mode the arrow at 0.125 falls in the 10 ring and scores 9, so end 1 drops from
    // 10 to 9.
    EXPECT_EQ(sommaVolee(s, 1), 9);
}

TEST(SchedaVisuale, TargetColumnsByWidth) {
    struct {
        double larghezza;
        int bersagli, colonne;
    } casi[] = {{269, 12, 1}, {270, 12, 2}, {359, 12, 2}, {360, 12, 3},   {599, 12, 3}, {600, 12, 4},
                {799, 12, 4}, {800, 12, 6}, {999, 12, 6}, {1000, 12, 12}, {1000, 3, 3}, {500, 1, 1}};
    // The column count steps up at 270, 360, 600, 800 and 1000 px of width, and is never more than
    // the number of targets.
    for (const auto& c : casi)
        EXPECT_EQ(colonneBersagli(c.larghezza, c.bersagli), c.colonne) << c.larghezza;
}

} // namespace

namespace {
TEST(SchedaVisuale, TheGroupPlotIsA096SquareWithASixtyPixelMargin) {
    ZoomRosata z;
    // The square's side is 0.96 of the shorter side, 0.96 * 800 = 768, centred at ((1000-768)/2,
    // (800-768)/2) = (116, 16).
    auto q = z.quadrato(1000, 800);
    EXPECT_DOUBLE_EQ(q.lato, 768);
    EXPECT_DOUBLE_EQ(q.x, 116);
    EXPECT_DOUBLE_EQ(q.y, 16);
    // Unzoomed it moves up to 60 px past where its edges meet the area's.
    z.sposta(-1000, 1000, 1000, 800);
    // A large drag is clamped at 60 px beyond the area's edges: x stops at -60 and the bottom edge
    // at 800 + 60 = 860.
    q = z.quadrato(1000, 800);
    EXPECT_DOUBLE_EQ(q.x, -60);
    EXPECT_DOUBLE_EQ(q.y + q.lato, 860);
    // The zoom stays between 0.5 and 4 and keeps the point under the pointer.
    z.reset();
    // A zoom factor of 100 is clamped to 4. The square's centre lands on the pointer (500, 400),
    // which is where the centre sat before zooming.
    z.zoomAt(100, 500, 400, 1000, 800);
    EXPECT_DOUBLE_EQ(z.zoom, 4);
    q = z.quadrato(1000, 800);
    EXPECT_NEAR(q.x + q.lato / 2, 500, 1e-9);
    EXPECT_NEAR(q.y + q.lato / 2, 400, 1e-9);
    z.zoomAt(0.01, 0, 0, 1000, 800);
    EXPECT_DOUBLE_EQ(z.zoom, 0.5);
}
} // namespace
