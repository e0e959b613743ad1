/*
 * Tests for the target-face tables and the arrow-scoring helpers. They check that the ring value
 * depends only on the distance from the centre after the arrow radius is taken off, how compound
 * scoring changes the inner ring, which face a page path selects, that each face's table lengths
 * match, how value strings become points, and the colour picked for each arrow and value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/visuali.h"

using namespace tirella;

namespace {

struct CasoValore {
    const VisualeConfig* visuale;
    double distanza;
    bool compound;
    std::string atteso;
};

// The fixture takes one CasoValore per run, so each face, distance and mode combination is
// reported as its own test.
class ValoreFreccia : public ::testing::TestWithParam<CasoValore> {};

TEST_P(ValoreFreccia, LineCutterOnEveryAxis) {
    const auto& c = GetParam();
    // The same distance must give the same value whatever the direction.
    for (double angolo : {0.0, 0.7, 2.0, 3.9, 5.5}) {
        double x = c.distanza * std::cos(angolo), y = c.distanza * std::sin(angolo);
        EXPECT_EQ(valoreFreccia(*c.visuale, x, y, c.compound), c.atteso)
            << "distanza " << c.distanza << " angolo " << angolo;
    }
}

INSTANTIATE_TEST_SUITE_P(Casi, ValoreFreccia,
                         ::testing::Values(
                             // The shaft radius 0.035 is taken off the distance before the ring lookup.
                             CasoValore{&config40, 0.0, false, "X"}, CasoValore{&config40, 0.08, false, "X"},
                             CasoValore{&config40, 0.125, false, "10"}, CasoValore{&config40, 0.14, false, "9"},
                             CasoValore{&config40, 0.2, false, "9"}, CasoValore{&config40R, 0.2, false, "10"},
                             CasoValore{&config40, 0.5, false, "6"}, CasoValore{&config40, 1.03, false, "1"},
                             CasoValore{&config40, 1.04, false, "M"}, CasoValore{&config40, 5.0, false, "M"},
                             // Compound: the 10 ring scores 9, the X ring stays X.
                             CasoValore{&config40, 0.125, true, "9"}, CasoValore{&config40, 0.08, true, "X"},
                             CasoValore{&config40R, 0.2, true, "9"}, CasoValore{&config40R, 0.5, true, "8"},
                             CasoValore{&config40R, 0.9, false, "6"}, CasoValore{&config40R, 1.04, false, "M"},
                             CasoValore{&config80R, 0.1, false, "X"}, CasoValore{&config80R, 0.2, false, "10"},
                             CasoValore{&config80R, 1.0, false, "5"}, CasoValore{&configHF, 0.0, false, "6"},
                             CasoValore{&configHF, 0.2, false, "5"}, CasoValore{&configHF, 1.03, false, "1"},
                             CasoValore{&configHF, 1.1, false, "M"}));

TEST(ValoreFrecciaLimiti, PositionsThatAreNotNumbersMiss) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    // Neither NaN nor infinity has a finite distance from the centre, so both must fall through to
    // a miss instead of matching a ring.
    EXPECT_EQ(valoreFreccia(config40, nan, 0, false), "M");
    EXPECT_EQ(valoreFreccia(config40, 0, inf, false), "M");
}

TEST(Visuali, FaceOfAPathIsChosenLowerCased) {
    // The path is compared in lower case, so upper-case paths pick the same face.
    EXPECT_EQ(&visualePerPercorso("/ScoreVisuale/ScoreVisuale40Ridotta.php"), &config40R);
    EXPECT_EQ(&visualePerPercorso("/SCOREVISUALE/SCOREVISUALE80RIDOTTA.PHP"), &config80R);
    EXPECT_EQ(&visualePerPercorso("/ScoreVisuale/ScoreVisualeHF.php"), &configHF);
    // The full 80 cm path and an empty path both fall back to config40.
    EXPECT_EQ(&visualePerPercorso("/ScoreVisuale/ScoreVisuale80.php"), &config40);
    EXPECT_EQ(&visualePerPercorso("/ScoreVisuale/ScoreVisuale40.php"), &config40);
    EXPECT_EQ(&visualePerPercorso(""), &config40);
}

TEST(Visuali, FaceTablesAreConsistent) {
    for (const auto* v : {&config40, &config40R, &config80R, &configHF}) {
        // Every ring limit needs a value and every drawn radius a colour. The outer limit and the
        // first drawn radius are both 1.0 in face units.
        ASSERT_EQ(v->limitiAnelli.size(), v->valoriAnelli.size());
        ASSERT_EQ(v->raggiDisegno.size(), v->coloriDisegno.size());
        EXPECT_DOUBLE_EQ(v->limitiAnelli.back(), 1.0);
        EXPECT_DOUBLE_EQ(v->raggiDisegno.front(), 1.0);
    }
    // The reduced 80 cm face outlines its X ring instead of painting it.
    EXPECT_EQ(config80R.raggiDisegno.size() + 1, config80R.limitiAnelli.size());
    EXPECT_TRUE(configHF.campo);
}

TEST(Visuali, PointsOfAValue) {
    struct {
        const char* valore;
        int punti;
    } casi[] = {{"X", 10},  {"M", 0},   {"10", 10}, {"11", 11}, {"0", 0},
                {" 7 ", 7}, {"abc", 0}, {"", 0},    {"9.5", 0}, {"99999999999", 0}};
    for (const auto& c : casi)
        EXPECT_EQ(puntiValore(c.valore), c.punti) << c.valore;
}

TEST(Visuali, ArrowPaletteWrapsEveryTwelve) {
    EXPECT_EQ(coloreFreccia(1), 0xFFFF6A00u);
    EXPECT_EQ(coloreFreccia(12), 0xFFFF3B30u);
    // The palette has 12 colours, so arrow 13 reuses arrow 1's colour and arrow 0 wraps back to
    // arrow 12's.
    EXPECT_EQ(coloreFreccia(13), coloreFreccia(1));
    EXPECT_EQ(coloreFreccia(0), coloreFreccia(12));
}

TEST(Visuali, ValueColoursAndTheirText) {
    EXPECT_EQ(coloreValore("X", false), 0xFFFFD700u);
    EXPECT_EQ(coloreValore("5", false), 0xFF039BE5u);
    // In compound mode the same "5" gets the colour that X has in normal mode.
    EXPECT_EQ(coloreValore("5", true), 0xFFFFD700u);
    EXPECT_EQ(coloreValore("M", false), 0xFF555555u);
    // Black text on gold and white, white text on the dark keys.
    EXPECT_GT(luminanza(coloreValore("10", false)), 0.5);
    EXPECT_GT(luminanza(coloreValore("1", false)), 0.5);
    EXPECT_LT(luminanza(coloreValore("3", false)), 0.5);
    EXPECT_LT(luminanza(coloreValore("7", false)), 0.5);
}

} // namespace
