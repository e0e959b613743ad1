/*
 * Unit tests for the training statistics. `CalcolatoreStatistiche::calcola` reads score links and
 * adds up arrows, points, ends and a per-value count. Table links carry the cells as base64 JSON
 * in the query "data" parameter. Visual links carry arrow coordinates in a fragment "d" parameter,
 * and the page path picks the target face. Broken links are logged and skipped without losing what
 * was already counted. The last test feeds back links written by the table and visual sheets, so
 * the statistics and the sheets agree on totals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_link.h"
#include "app/score_tabella.h"
#include "engine/log.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

// Builds a table link with the cells as base64 JSON in "data". The page path picks the sheet kind.
std::string linkTabella(const Json& celle, const char* percorso = "/score18.php") {
    return std::string("https://s.it") + percorso +
           "?nome=A&tessera=1&giorno=01-01-2026&data=" + base64Encode(celle.dump()) + "&tot=0";
}

// Builds a visual link: parameters follow "#" and the base64 arrow data is also percent-encoded.
// `comp` appends the compound flag.
std::string linkVisuale(const char* json, const char* percorso = "/ScoreVisuale/ScoreVisuale40.php",
                        bool comp = false) {
    return std::string("https://s.it") + percorso +
           "?nome=A#frecce=3&bersagli=1&d=" + percentEncodeComponent(base64Encode(json)) + "&tot=0" +
           (comp ? "&comp=1" : "");
}

// Captures the log lines while alive.
struct LogCatturato {
    std::vector<std::string> righe;
    LogSink prima;
    LogCatturato() {
        prima = setLogSink([this](const std::string& r) { righe.push_back(r); });
    }
    ~LogCatturato() { setLogSink(prima); }
};

// With no links every fixed key still exists, at zero, in the order 11, X, 10 down to 1, M.
TEST(Statistiche, EmptyListGivesZerosWithAllKeysInOrder) {
    auto s = CalcolatoreStatistiche::calcola(std::vector<std::string>{});
    EXPECT_EQ(s.punti, 0);
    EXPECT_EQ(s.frecce, 0);
    EXPECT_EQ(s.volee, 0);
    std::vector<std::string> chiavi;
    for (const auto& [k, n] : s.distribuzione) {
        chiavi.push_back(k);
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(chiavi, (std::vector<std::string>{"11", "X", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "M"}));
}

// Checks how single values score: X counts 10, blanks are trimmed, "0" is a miss, text that is not
// a number counts as an arrow of no points, and "12" scores its number.
TEST(Statistiche, CountingOneValue) {
    DatiStatisticiAllenamento s;
    for (const char* v : {"X", " 10 ", "0", "M", "11", "abc", "abc", "12"})
        s.aggiungiPunteggio(v);
    // A JSON number is accepted as well as text.
    s.aggiungiPunteggio(Json(9));
    EXPECT_EQ(s.frecce, 9);
    // 10 (X) + 10 + 0 + 0 (M) + 11 + 0 + 0 (abc twice) + 12 + 9 = 52 over 9 arrows.
    EXPECT_EQ(s.punti, 10 + 10 + 0 + 0 + 11 + 0 + 0 + 12 + 9);
    EXPECT_EQ(s.conteggio("M"), 2); // "0" is a miss
    EXPECT_EQ(s.conteggio("0"), 0);
    EXPECT_EQ(s.conteggio("11"), 1);
    EXPECT_EQ(s.conteggio("9"), 1);
    // Unknown values are appended in order of first appearance.
    ASSERT_EQ(s.distribuzione.size(), 15u);
    EXPECT_EQ(s.distribuzione[13], (std::pair<std::string, int>{"abc", 2}));
    EXPECT_EQ(s.distribuzione[14], (std::pair<std::string, int>{"12", 1}));
}

// Ends are counted in threes whatever the sheet: 30 arrows give 10 ends and 36 give 12, even on
// the targa sheet whose table uses six per end.
TEST(Statistiche, TableLinksCountEndsOfThree) {
    Json trenta = Json::array(), trentasei = Json::array();
    for (int i = 0; i < 30; ++i)
        trenta.push_back("9");
    for (int i = 0; i < 36; ++i)
        trentasei.push_back(i % 2 ? "X" : "10");
    auto s = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkTabella(trenta)});
    EXPECT_EQ(s.volee, 10);
    EXPECT_EQ(s.frecce, 30);
    EXPECT_EQ(s.punti, 270);
    auto t = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkTabella(trentasei, "/scoreT.php")});
    EXPECT_EQ(t.volee, 12);
    EXPECT_EQ(t.conteggio("X"), 18);
    EXPECT_EQ(t.punti, 360);

    // Empty cells are skipped; four values still make two ends.
    auto u = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkTabella({"0", "", "11", "", "M", "7", ""})});
    EXPECT_EQ(u.frecce, 4);
    EXPECT_EQ(u.volee, 2);
    EXPECT_EQ(u.punti, 18);
    EXPECT_EQ(u.conteggio("M"), 2);
    EXPECT_EQ(u.conteggio("11"), 1);

    // Only empty cells, so no arrows and no ends.
    auto vuoto = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkTabella({"", "", ""})});
    EXPECT_EQ(vuoto.volee, 0);
}

TEST(Statistiche, OnlyTheEmptyTextIsAnEmptyCell) {
    // A cell of blanks is a value: counted as an arrow of no points, under its trimmed text.
    auto s = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkTabella({" ", "9", "", "\t", " X "})});
    EXPECT_EQ(s.frecce, 4);
    EXPECT_EQ(s.volee, 2);
    EXPECT_EQ(s.punti, 19);
    EXPECT_EQ(s.conteggio(""), 2);
    EXPECT_EQ(s.conteggio("X"), 1);
    auto vuote = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkTabella({"", ""})});
    EXPECT_EQ(vuote.frecce, 0);
    EXPECT_EQ(vuote.volee, 0);
}

TEST(Statistiche, VisualLinksUseTheFaceOfThePathAndTheCompoundFlag) {
    // 0.2 radii scores 9 on the full face and 10 on the reduced spot; 0.125 is a 10 (9 in compound).
    const char* d = "[[[[1,200,0],[2,0,125],[3,0,80]]],[[[1,1040,0]]],[[]]]";
    // Full face: 9 + 10 + X (10) + M (0) = 29.
    auto intera = CalcolatoreStatistiche::calcola(std::vector<std::string>{linkVisuale(d)});
    EXPECT_EQ(intera.volee, 3); // the last end is empty and still counts
    EXPECT_EQ(intera.frecce, 4);
    EXPECT_EQ(intera.conteggio("9"), 1);
    EXPECT_EQ(intera.conteggio("10"), 1);
    EXPECT_EQ(intera.conteggio("X"), 1);
    EXPECT_EQ(intera.conteggio("M"), 1);
    EXPECT_EQ(intera.punti, 29);

    // On the reduced spot 0.2 becomes a 10 and 0.125 an X, so X rises to 2.
    auto ridotta = CalcolatoreStatistiche::calcola(
        std::vector<std::string>{linkVisuale(d, "/ScoreVisuale/ScoreVisuale40Ridotta.php")});
    EXPECT_EQ(ridotta.conteggio("10"), 1);
    EXPECT_EQ(ridotta.conteggio("X"), 2);

    // The compound flag turns 0.125 into a 9: 9 + 9 + 10 = 28.
    auto compound = CalcolatoreStatistiche::calcola(
        std::vector<std::string>{linkVisuale(d, "/ScoreVisuale/ScoreVisuale40.php", true)});
    EXPECT_EQ(compound.conteggio("9"), 2);
    EXPECT_EQ(compound.conteggio("X"), 1);
    EXPECT_EQ(compound.punti, 28);

    // The centre of the HF face scores 6.
    auto hf = CalcolatoreStatistiche::calcola(
        std::vector<std::string>{linkVisuale("[[[[1,0,0]]]]", "/ScoreVisuale/ScoreVisualeHF.php")});
    EXPECT_EQ(hf.conteggio("6"), 1);
}

TEST(Statistiche, ABadLinkIsSkippedAndLoggedKeepingWhatItCounted) {
    LogCatturato log;
    Json trenta = Json::array();
    for (int i = 0; i < 3; ++i)
        trenta.push_back("8");
    // The four malformed entries are logged. A link without data and plain text count nothing and
    // log nothing.
    std::vector<std::string> links{
        linkTabella({"X"}),
        "https://s.it/score18.php?data=%%%",                             // bad escape
        "https://s.it/score18.php?data=W1tb",                            // bad JSON
        "https://s.it/score18.php?data=" + base64Encode("[\"7\",\"7\""), // cut JSON: nothing counted, no ends
        linkVisuale("[[[[1,0,0]]],[[[1,0,0],[2,\"x\",0]]]]"),            // second end has a broken arrow
        "https://s.it/scoreT.php?nome=A",                                // no data: nothing, no log
        "non un link",                                                   // nothing to count
        linkTabella(trenta),
    };
    // Counting goes on after each failure, and values already taken from a failing link are kept.
    auto s = CalcolatoreStatistiche::calcola(links);
    // X, the visual link's X arrows before its broken one, and the last link's three 8s.
    EXPECT_EQ(s.conteggio("X"), 3);
    EXPECT_EQ(s.conteggio("8"), 3);
    EXPECT_EQ(s.frecce, 6);
    // One end from the first link, two from the visual link (its broken end still counts), one
    // from the last link. The cut JSON adds none.
    EXPECT_EQ(s.volee, 1 + 2 + 1);
    ASSERT_EQ(log.righe.size(), 4u);
    for (const auto& r : log.righe)
        EXPECT_EQ(r.rfind("Errore parsing score per statistiche: ", 0), 0u) << r;
}

// Entries that are not text (null, 42) are skipped silently: 10 + 9 + a centre 10 = 29 over two
// ends.
TEST(Statistiche, ScoreArrayOfATraining) {
    Json score = Json::array({linkTabella({"10", "9"}), nullptr, 42, linkVisuale("[[[[1,0,0]]]]")});
    auto s = CalcolatoreStatistiche::calcola(score);
    EXPECT_EQ(s.frecce, 3);
    EXPECT_EQ(s.punti, 29);
    EXPECT_EQ(s.volee, 2);
}

// A targa sheet with 12 filled cells: every third is X, so 4 × 10 + 8 × 9 = 112 over 12 arrows and
// 4 ends. This must equal the "tot" the sheet wrote.
TEST(Statistiche, LinksWrittenBySheetsCountAsTheyShow) {
    // What the table sheet writes is what the statistics read.
    auto scheda = apriLinkTabella("https://s.it/scoreT.php?nome=A&tessera=1&giorno=01-01-2026");
    for (int i = 0; i < 12; ++i)
        scheda.celle[size_t(i)] = i % 3 == 0 ? "X" : "9";
    auto link = linkTabellaDopoSalvataggio("https://s.it/scoreT.php?nome=A&tessera=1&giorno=01-01-2026", scheda);
    auto s = CalcolatoreStatistiche::calcola(std::vector<std::string>{link});
    EXPECT_EQ(s.punti, totaleLink(link));
    EXPECT_EQ(s.frecce, 12);
    EXPECT_EQ(s.volee, 4);

    auto originale = IndirizzoScore::parse("https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A");
    // Three arrows at radius 0, 0.3 and 0.6 of the 40 cm face, which the statistics score 10, 8
    // and 5.
    VoleeVisuali volee{{{{1, 0.0, 0.0}, {2, 0.3, 0.0}, {3, 0.0, -0.6}}}};
    auto visuale = linkVisualeSalvato(originale, 3, 1, volee, 23, false);
    auto v = CalcolatoreStatistiche::calcola(std::vector<std::string>{visuale});
    EXPECT_EQ(v.punti, 10 + 8 + 5);
}

} // namespace
