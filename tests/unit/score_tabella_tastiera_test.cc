#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/score_tabella_tastiera.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

const char* link18 = "https://s.it/score18.php?nome=A&tessera=1&giorno=01-01-2026";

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

TEST(StatoTabella, RunningTotalsAndTheLinkItWrites) {
    StatoTabellaScore s(link18, false);
    for (auto v : {"10", "9", "M", "8", "8", "8"})
        s.premi(v);
    s.tocca(29);
    s.premi("10");
    EXPECT_EQ(s.progressivo(0), 19);
    EXPECT_EQ(s.progressivo(1), 43);
    EXPECT_EQ(s.progressivo(9), 53);
    EXPECT_EQ(s.totale(), 53);
    EXPECT_EQ(s.sommaS1(), 2);
    EXPECT_EQ(s.sommaS2(), 1);
    EXPECT_EQ(s.testoContatore(), "Freccia 30 di 30");
    // What the sheet writes opens again as the same sheet.
    StatoTabellaScore riaperto(s.nuovoLink(), true);
    EXPECT_EQ(riaperto.celle(), s.celle());
    EXPECT_EQ(riaperto.scheda().nome, "A");
}

TEST(StatoTabella, LiteWritesFinishingOutOfOrderKeepTheNewestSheet) {
    namespace fs = std::filesystem;
    auto file = (fs::temp_directory_path() / ("lite-ordine-" + std::to_string(::getpid()) + ".json")).string();
    std::ofstream(file) << R"([{"link":"a","total":"0"}])";
    auto vecchio = prossimoNumeroScrittura();
    auto nuovo = prossimoNumeroScrittura();
    EXPECT_TRUE(scriviLiteInOrdine(file, nuovo, 0, "nuovo", 20));
    EXPECT_FALSE(scriviLiteInOrdine(file, vecchio, 0, "vecchio", 10));
    EXPECT_FALSE(scriviLiteInOrdine(file, prossimoNumeroScrittura(), 3, "fuori", 1)); // no training 3
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    auto lista = Json::parse(ss.str());
    EXPECT_EQ(lista[0]["link"], "nuovo");
    EXPECT_EQ(lista[0]["total"], "20");
    fs::remove(file);
}

} // namespace
