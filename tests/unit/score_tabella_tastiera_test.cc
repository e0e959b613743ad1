/*
 * Unit tests for the interactive table sheet. `StatoTabellaScore` is built from a score link and a
 * read-only flag. It takes key-pad presses, typed characters with their time in milliseconds, cell
 * taps and deletes. From these it keeps the cells, the cursor, the running totals and the
 * tie-break counts, and it writes a new link. Typed digits can join into a two-digit value when
 * they arrive close together and the pair is a value of the sheet. The last test covers the
 * numbered writes to the Lite trainings file, where a slower, older write must not replace a newer
 * one.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/score_tabella_tastiera.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

// An indoor link without data, so each sheet starts with 30 empty cells.
const char* link18 = "https://s.it/score18.php?nome=A&tessera=1&giorno=01-01-2026";

// A read-only sheet hides the pad, refuses presses and deletes, and ignores taps, so the cursor
// stays at 0 and every cell stays empty.
TEST(StatoTabella, ReadOnlySheetIgnoresEveryEdit) {
    StatoTabellaScore s(link18, true);
    EXPECT_FALSE(s.padVisibile());
    EXPECT_FALSE(s.premi("9"));
    s.tocca(4);
    EXPECT_FALSE(s.cancella());
    EXPECT_EQ(s.cursore(), 0);
    EXPECT_FALSE(s.padVisibile());
    EXPECT_EQ(s.celle(), std::vector<std::string>(30, ""));
}

// Typing on the sheet: what a run of keys (character, milliseconds) leaves in the first cells.
TEST(StatoTabella, TypingEntersThePadsValuesWithTwoDigitsWithin700Ms) {
    struct Caso {
        const char* link;
        std::vector<std::pair<char, uint32_t>> tasti;
        std::vector<std::string> celle;
        int cursore;
    };
    const char* treD = "https://s.it/score3D.php?nome=A";
    const char* targa = "https://s.it/scoreT.php?nome=A";
    // Each case types on a fresh sheet and then checks the first cells and the cursor. Lower-case
    // letters are taken as their upper-case keys, and a two-digit value replaces the single digit
    // in the same cell. A pair that is not a value of the sheet is not joined, so "11" on indoor
    // gives two cells of 1. On 3D, 1 then 5 leaves only the 5.
    for (const Caso& c : std::vector<Caso>{
             {link18, {{'9', 0}, {'9', 100}, {'m', 200}}, {"9", "9", "M"}, 3},
             {link18, {{'1', 0}, {'0', 300}}, {"10", "", ""}, 1},          // 10 in the first cell
             {link18, {{'1', 0}, {'0', 701}}, {"1", "", ""}, 1},           // too late: 0 is no value
             {link18, {{'1', 0}, {'1', 100}}, {"1", "1", ""}, 2},          // 11 is no indoor value
             {link18, {{'x', 0}, {'X', 10}, {'7', 20}}, {"7", "", ""}, 1}, // no X key on indoor
             {targa, {{'x', 0}, {'1', 10}, {'0', 20}}, {"X", "10", ""}, 2},
             {treD, {{'1', 0}, {'1', 50}, {'1', 900}, {'0', 1000}}, {"11", "10"}, 2},
             {treD, {{'1', 0}, {'5', 50}, {'9', 70}}, {"5", ""}, 1}, // 15 and 9 are no values
         }) {
        StatoTabellaScore s(c.link, false);
        for (auto [k, ms] : c.tasti)
            s.digita(k, ms);
        // Only the first cells named by the case are compared, because sheets differ in size.
        std::vector<std::string> inizio(s.celle().begin(), s.celle().begin() + long(c.celle.size()));
        EXPECT_EQ(inizio, c.celle) << c.link << " " << c.tasti.size();
        EXPECT_EQ(s.cursore(), c.cursore) << c.link << " " << c.tasti.size();
    }
    // A read-only sheet takes nothing; another key in between ends a two-digit value.
    StatoTabellaScore r(link18, true);
    EXPECT_FALSE(r.digita('9', 0));
    StatoTabellaScore s(link18, false);
    s.digita('1', 0);
    // Breaking off the typing means the next "0" can no longer join the "1". A lone 0 is no value,
    // so the cell keeps "1".
    s.interrompiDigitazione();
    s.digita('0', 10);
    EXPECT_EQ(s.celle()[0], "1");
}

TEST(StatoTabella, RunningTotalsAndTheLinkItWrites) {
    // Indoor ends of three: 10 + 9 + M = 19, then 8 + 8 + 8 = 24. The last cell, 29, gets 10.
    StatoTabellaScore s(link18, false);
    for (auto v : {"10", "9", "M", "8", "8", "8"})
        s.premi(v);
    s.tocca(29);
    s.premi("10");
    // Running totals add each end to the ones before: 19, then 19 + 24 = 43, then 43 + 10 = 53 at
    // end 9.
    EXPECT_EQ(s.progressivo(0), 19);
    EXPECT_EQ(s.progressivo(1), 43);
    EXPECT_EQ(s.progressivo(9), 53);
    EXPECT_EQ(s.totale(), 53);
    // On indoor the tie-breaks are "10" (two cells) and "9" (one cell).
    EXPECT_EQ(s.sommaS1(), 2);
    EXPECT_EQ(s.sommaS2(), 1);
    // The cursor stays on the last cell after a press there, so the counter shows arrow 30.
    EXPECT_EQ(s.testoContatore(), "Freccia 30 di 30");
    // What the sheet writes opens again as the same sheet.
    StatoTabellaScore riaperto(s.nuovoLink(), true);
    EXPECT_EQ(riaperto.celle(), s.celle());
    EXPECT_EQ(riaperto.scheda().nome, "A");
}

// `prossimoNumeroScrittura` hands out increasing numbers, and a write whose number is lower than
// one already applied is refused.
TEST(StatoTabella, LiteWritesFinishingOutOfOrderKeepTheNewestSheet) {
    namespace fs = std::filesystem;
    // The pid in the file name keeps parallel test runs apart.
    auto file = (fs::temp_directory_path() / ("lite-ordine-" + std::to_string(::getpid()) + ".json")).string();
    std::ofstream(file) << R"([{"link":"a","total":"0"}])";
    auto vecchio = prossimoNumeroScrittura();
    auto nuovo = prossimoNumeroScrittura();
    EXPECT_TRUE(scriviLiteInOrdine(file, nuovo, 0, "nuovo", 20));
    EXPECT_FALSE(scriviLiteInOrdine(file, vecchio, 0, "vecchio", 10));
    // Index 3 does not exist in the one-entry list, so the write is refused even with the newest
    // number.
    EXPECT_FALSE(scriviLiteInOrdine(file, prossimoNumeroScrittura(), 3, "fuori", 1)); // no training 3
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    auto lista = Json::parse(ss.str());
    EXPECT_EQ(lista[0]["link"], "nuovo");
    // The total is stored as text.
    EXPECT_EQ(lista[0]["total"], "20");
    fs::remove(file);
}

} // namespace
