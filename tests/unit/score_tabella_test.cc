/*
 * Unit tests for the score table sheet as plain functions. The lower-cased page path picks a kind,
 * which sets ends, arrows per end, tie-break labels and a key pad. A link is opened into name,
 * card, day and cells, and cells are edited with the pad, delete and cursor helpers. End totals
 * and tie-breaks are computed per end, and a new link is written after saving. The `LiteFile`
 * fixture checks that the Lite trainings file is only changed at an existing index of a readable
 * list. The last test follows a name whose bytes are not UTF-8 through the sheet, the archer
 * record and the Lite file.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/score_link.h"
#include "app/score_record.h"
#include "app/score_tabella.h"
#include "engine/log.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

// Each path, in any case, gives its kind, ends, arrows per end and the two tie-break labels. An
// empty path falls back to indoor.
TEST(Tabella, KindAndSizesFromTheLowerCasedPath) {
    struct {
        const char* percorso;
        TipoTabella tipo;
        int volee, frecce;
        const char *s1, *s2;
    } casi[] = {
        {"/scoreT.php", TipoTabella::targa, 6, 6, "X", "10+X"},
        {"/SCORET.PHP", TipoTabella::targa, 6, 6, "X", "10+X"},
        {"/ScoreHF.php", TipoTabella::hf, 12, 3, "6", "5"},
        {"/score3D.php", TipoTabella::treD, 12, 2, "11", "10"},
        {"/scorePinocchio.php", TipoTabella::pinocchio, 8, 3, "X", "10+X"},
        {"/scoreConi.php", TipoTabella::coni, 10, 3, "X", "10+X"},
        {"/score18.php", TipoTabella::indoor, 10, 3, "10", "9"},
        {"", TipoTabella::indoor, 10, 3, "10", "9"},
    };
    for (const auto& c : casi) {
        auto f = formatoTabella(tipoTabellaDaPercorso(c.percorso));
        EXPECT_EQ(f.tipo, c.tipo) << c.percorso;
        EXPECT_EQ(f.numeroVolee, c.volee) << c.percorso;
        EXPECT_EQ(f.freccePerVolee, c.frecce) << c.percorso;
        EXPECT_EQ(f.spareggio1, c.s1);
        EXPECT_EQ(f.spareggio2, c.s2);
    }
    // Targa: 6 ends × 6 arrows = 36 cells.
    EXPECT_EQ(formatoTabella(TipoTabella::targa).totaleFrecce(), 36);
}

// Keeps only the value of each key, in pad order.
std::vector<std::string> valori(TipoTabella t) {
    std::vector<std::string> v;
    for (const auto& k : tastiPad(t))
        v.push_back(k.valore);
    return v;
}

TEST(Tabella, KeyPadsPerKind) {
    using V = std::vector<std::string>;
    EXPECT_EQ(valori(TipoTabella::hf), (V{"6", "5", "4", "3", "2", "1", "M"}));
    EXPECT_EQ(valori(TipoTabella::treD), (V{"11", "10", "8", "5", "M"}));
    V indoor{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "M"};
    EXPECT_EQ(valori(TipoTabella::indoor), indoor);
    V conX = indoor;
    conX.insert(conX.begin(), "X");
    // The three kinds with an X key share the indoor pad with X added first.
    for (auto t : {TipoTabella::targa, TipoTabella::pinocchio, TipoTabella::coni})
        EXPECT_EQ(valori(t), conX);

    auto pad = tastiPad(TipoTabella::targa);
    EXPECT_EQ(pad[0].colore, 0xFFFFC107u); // X amber
    EXPECT_EQ(pad[3].colore, 0xFFF44336u); // 8 red, white text
    EXPECT_EQ(pad[3].coloreTesto, 0xFFFFFFFFu);
    EXPECT_EQ(pad[5].colore, 0xFF03A9F4u); // 6 light blue, black text
    EXPECT_EQ(pad[5].coloreTesto, 0xFF000000u);
    EXPECT_TRUE(pad[9].bordo);              // 2: white key with a border
    EXPECT_EQ(pad[11].colore, 0xFFBDBDBDu); // M grey
    EXPECT_EQ(tastiPad(TipoTabella::hf)[2].colore, 0xFF000000u);
}

// `figureVolee(kind, cells, end, arrows per end)` gives the end total and how many cells match
// each tie-break label.
TEST(Tabella, EndFiguresAndTieBreaks) {
    struct {
        TipoTabella tipo;
        std::vector<std::string> celle;
        int tot, s1, s2;
    } casi[] = {
        {TipoTabella::indoor, {"X", "10", "9"}, 29, 2, 1}, // a stored X counts as 10 on an indoor sheet
        {TipoTabella::indoor, {"M", "", "abc"}, 0, 0, 0},
        {TipoTabella::targa, {"X", "10", "9", "X", "", "M"}, 39, 2, 3},
        {TipoTabella::coni, {"10", "10", "X"}, 30, 1, 3},
        {TipoTabella::hf, {"6", "5", "5"}, 16, 1, 2},
        {TipoTabella::treD, {"11", "5"}, 16, 1, 0},
        {TipoTabella::treD, {"10", "M"}, 10, 0, 1},
    };
    for (const auto& c : casi) {
        auto f = figureVolee(c.tipo, c.celle, 0, int(c.celle.size()));
        EXPECT_EQ(f.tot, c.tot) << c.celle[0];
        EXPECT_EQ(f.s1, c.s1) << c.celle[0];
        EXPECT_EQ(f.s2, c.s2) << c.celle[0];
    }
    std::vector<std::string> due{"10", "9", "8", "X", "", ""};
    // End 1 of three arrows is cells 3–5: X, "", "" → 10 on indoor.
    EXPECT_EQ(figureVolee(TipoTabella::indoor, due, 1, 3).tot, 10);
    // The table total adds every end: 10 + 9 + 8 + 10 = 37.
    EXPECT_EQ(totaleTabella(TipoTabella::indoor, due, 3), 37);
}

// Builds a link with a percent-escaped name and the cells as base64 JSON.
std::string link(const char* percorso, const Json& data) {
    return std::string("https://s.it") + percorso +
           "?nome=Rossi%20Mario&tessera=123&giorno=05-03-2026&data=" + base64Encode(data.dump()) + "&tot=0";
}

TEST(Tabella, OpeningALink) {
    // Stored cells are normalised on opening: "x" and "0x" read as X, null and "" as empty, the
    // number 9 as "9", and "m" as M. The rest is padded to the sheet's 30 cells.
    auto s = apriLinkTabella(link("/score18.php", {"x", "0x", nullptr, "", 9, "m"}));
    EXPECT_EQ(s.nome, "Rossi Mario");
    EXPECT_EQ(s.tessera, "123");
    EXPECT_EQ(s.giorno, "05-03-2026");
    ASSERT_EQ(s.celle.size(), 30u);
    EXPECT_EQ((std::vector<std::string>(s.celle.begin(), s.celle.begin() + 7)),
              (std::vector<std::string>{"X", "X", "", "", "9", "M", ""}));

    // Data longer than the sheet is cut to its size.
    Json lunga = Json::array();
    for (int i = 0; i < 40; ++i)
        lunga.push_back("7");
    // 40 values on a 36-cell targa sheet keep the first 36.
    auto t = apriLinkTabella(link("/scoreT.php", lunga));
    ASSERT_EQ(t.celle.size(), 36u);
    EXPECT_EQ(t.celle.back(), "7");

    // A link with no data opens an empty sheet of its kind's size, and a missing card reads as "".
    auto nuovo = apriLinkTabella("https://s.it/score3D.php?nome=A");
    EXPECT_EQ(nuovo.celle, std::vector<std::string>(24, ""));
    EXPECT_EQ(nuovo.tessera, "");
}

TEST(Tabella, BrokenDataIsLoggedAndKeepsTheSheet) {
    std::vector<std::string> righe;
    auto prima = setLogSink([&](const std::string& r) { righe.push_back(r); });
    // Data that is not base64 JSON is logged and leaves an empty sheet of the link's kind, with
    // the name still read.
    auto rotto = apriLinkTabella("https://s.it/scoreHF.php?nome=A&data=W1tb");
    auto nonLista = apriLinkTabella("https://s.it/scoreHF.php?nome=A&data=" + base64Encode("{\"a\":1}"));
    // A bad port makes the whole address unreadable.
    auto indirizzo = apriLinkTabella("https://s.it:80x/scoreHF.php?nome=A");
    setLogSink(prima);
    EXPECT_EQ(rotto.celle.size(), 36u);
    EXPECT_EQ(rotto.nome, "A");
    EXPECT_EQ(nonLista.celle.size(), 36u);
    EXPECT_EQ(indirizzo.celle.size(), 30u); // an unreadable address: an empty sheet of the default kind
    // Each of the three opens logs one line with the data error prefix.
    ASSERT_EQ(righe.size(), 3u);
    for (const auto& r : righe)
        EXPECT_EQ(r.rfind("Errore parsing data: ", 0), 0u) << r;
}

TEST(Tabella, KeyPadEditing) {
    std::vector<std::string> c(6, "");
    // A press fills the cell and returns the next cursor.
    int cur = premiTasto(c, 0, "X");
    EXPECT_EQ(cur, 1);
    // The last cell keeps the cursor: the next key overwrites it.
    cur = premiTasto(c, 5, "9");
    EXPECT_EQ(cur, 5);
    cur = premiTasto(c, cur, "8");
    EXPECT_EQ(cur, 5);
    EXPECT_EQ(c[5], "8");

    // Delete on an empty first cell does nothing.
    std::vector<std::string> v(6, "");
    // Delete returns the new cursor.
    EXPECT_EQ(cancellaCella(v, 0), 0);
    EXPECT_EQ(v, std::vector<std::string>(6, ""));
    // Delete on a filled cell clears it and stays; on an empty cell 5 it clears cell 4 and moves there.
    v = {"1", "2", "3", "4", "5", ""};
    EXPECT_EQ(cancellaCella(v, 2), 2);
    EXPECT_EQ(v[2], "");
    EXPECT_EQ(cancellaCella(v, 5), 4);
    EXPECT_EQ(v, (std::vector<std::string>{"1", "2", "", "4", "", ""}));

    // The cursor is clamped to 0 and to the last index, here 29 of 30.
    EXPECT_EQ(spostaCursore(0, -1, 30), 0);
    EXPECT_EQ(spostaCursore(29, 1, 30), 29);
    EXPECT_EQ(spostaCursore(4, 1, 30), 5);
}

TEST(Tabella, LinkAfterSavingDecodesToTheSameSheet) {
    // The original link carries one X in cell 0, and three more cells are set before saving.
    const std::string originale = link("/scoreT.php", {"X"});
    auto s = apriLinkTabella(originale);
    s.celle[1] = "10";
    s.celle[35] = "M";
    s.celle[7] = "9";
    auto nuovo = linkTabellaDopoSalvataggio(originale, s);
    // The new link keeps path and parameters and writes the name with a plain space.
    EXPECT_EQ(nuovo.rfind("https://s.it/scoreT.php?nome=Rossi Mario&tessera=123&giorno=05-03-2026&data=", 0), 0u)
        << nuovo;
    // The total is X (10) + 10 + 9 + M (0) = 29.
    EXPECT_EQ(nuovo.substr(nuovo.size() - 7), "&tot=29");
    auto riletto = apriLinkTabella(nuovo);
    EXPECT_EQ(riletto.celle, s.celle);
    EXPECT_EQ(riletto.nome, "Rossi Mario");
    EXPECT_EQ(totaleLink(nuovo), 29);
}

TEST(Tabella, AMalformedEscapeKeepsTheOtherParametersAndTheCells) {
    const std::string dati = base64Encode(R"(["9","X","M"])");
    // Each name has a percent sign that does not start a valid escape. The name is kept as
    // written, and the card and cells are still read.
    for (const char* nome : {"Citt%", "50%zz", "%E", "A%2"}) {
        auto link = std::string("https://s.it/scoreT.php?nome=") + nome + "&tessera=12&giorno=01-02-2026&data=" + dati;
        auto s = apriLinkTabella(link);
        EXPECT_EQ(s.nome, nome);
        EXPECT_EQ(s.tessera, "12") << nome;
        ASSERT_EQ(s.celle.size(), 36u);
        EXPECT_EQ((std::vector<std::string>(s.celle.begin(), s.celle.begin() + 4)),
                  (std::vector<std::string>{"9", "X", "M", ""}))
            << nome;
        // The first key press saves: the sheet it writes keeps the stored cells and the odd name.
        premiTasto(s.celle, 3, "10");
        // Saving after a press must write a link that reopens with the same odd name and cells.
        auto riletta = apriLinkTabella(linkTabellaDopoSalvataggio(link, s));
        EXPECT_EQ(riletta.nome, nome);
        EXPECT_EQ(riletta.celle, s.celle) << nome;
    }
}

class LiteFile : public ::testing::Test {
protected:
    // A directory per process in the temp folder, removed whole in `TearDown`.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("score_lite_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = (dir / "lite_trainings.json").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void scrivi(const std::string& t) { std::ofstream(file) << t; }
    std::string leggi() {
        std::stringstream ss;
        ss << std::ifstream(file).rdbuf();
        return ss.str();
    }
    std::filesystem::path dir;
    std::string file;
};

TEST_F(LiteFile, SetsLinkAndTotalOfThatTrainingOnly) {
    scrivi(R"([{"data":"01-01-2026","link":"vecchio","total":"0"},{"data":"02-01-2026","link":"b","total":"3"}])");
    // Only entry 1 changes. The total is written as text, and keys keep their order.
    EXPECT_TRUE(aggiornaLiteTrainings(file, 1, "nuovo", 287));
    EXPECT_EQ(
        leggi(),
        R"([{"data":"01-01-2026","link":"vecchio","total":"0"},{"data":"02-01-2026","link":"nuovo","total":"287"}])");
}

TEST_F(LiteFile, NothingIsWrittenOutsideTheList) {
    // A missing file is not created.
    EXPECT_FALSE(aggiornaLiteTrainings(file, 0, "x", 1)); // missing file
    EXPECT_FALSE(std::filesystem::exists(file));
    scrivi("non json");
    EXPECT_FALSE(aggiornaLiteTrainings(file, 0, "x", 1));
    EXPECT_EQ(leggi(), "non json"); // an unreadable file is never overwritten
    scrivi(R"([{"link":"a"}])");
    // Index 1 is past the one-entry list, so the file is left byte for byte.
    EXPECT_FALSE(aggiornaLiteTrainings(file, 1, "x", 1));
    EXPECT_EQ(leggi(), R"([{"link":"a"}])");
}

TEST_F(LiteFile, ANameThatIsNotUtf8IsSavedAndReadBackByteForByte) {
    // "Città" in Latin-1: the decoded name is a lone byte that is not UTF-8.
    const std::string link = "https://s.it/score18.php?nome=Citt%E0&tessera=1%FF&giorno=01-02-2026";
    auto s = apriLinkTabella(link);
    ASSERT_EQ(s.nome, "Citt\xE0");
    premiTasto(s.celle, 0, "X");
    // The saved link escapes those bytes again, so it matches the original prefix exactly.
    auto salvato = linkTabellaDopoSalvataggio(link, s);
    EXPECT_EQ(salvato.rfind("https://s.it/score18.php?nome=Citt%E0&tessera=1%FF&giorno=01-02-2026&data=", 0), 0u)
        << salvato;

    // Every later save of the archer record writes the link as it is, not U+FFFD.
    Json arciere = {{"nome", "Mario"}, {"vet", Json::array({Json::array(), Json::array({{{"score", {link}}}})})}};
    // Storing the saved link in the record must leave a record that dumps and parses back to the
    // same link.
    ASSERT_TRUE(impostaLinkScore(arciere, 1, 0, 0, salvato));
    std::string testo;
    ASSERT_NO_THROW(testo = arciere.dump());
    EXPECT_EQ(Json::parse(testo)["vet"][1][0]["score"][0], salvato);
    auto riletta = apriLinkTabella(salvato);
    EXPECT_EQ(riletta.nome, s.nome);
    EXPECT_EQ(riletta.tessera, s.tessera);
    EXPECT_EQ(riletta.celle, s.celle);

    // The Lite file as well.
    scrivi(R"([{"data":"01-02-2026","link":"x","total":"0"}])");
    // The Lite file stores the same link unchanged.
    ASSERT_TRUE(aggiornaLiteTrainings(file, 0, salvato, 10));
    EXPECT_EQ(Json::parse(leggi())[0]["link"], salvato);
}

} // namespace
