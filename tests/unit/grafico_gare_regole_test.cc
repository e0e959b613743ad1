/*
 * Tests the competitions chart. The server reply is read into one of three states, Errore, Vuoto
 * or Dati, together with a total and per-type counts kept in reply order. A colour is chosen for
 * each type label from a fixed palette, and a count is shown on a slice only when the slice is
 * large enough. The message texts for the two non-data states are checked as well.
 */
#include "app/grafico_gare_regole.h"

#include <gtest/gtest.h>

using namespace tirella;
using S = DatiGraficoGare::Stato;

// Anything that is not a JSON object with success true is Errore, and so is success true with no
// "dati" at all. With "dati" present, a total of zero or no total, or "dati" that is not an
// object, gives Vuoto.
TEST(GraficoGareRegole, ReplyStates) {
    struct Case {
        const char* testo;
        S stato;
    } cases[] = {
        {"", S::Errore},
        {"[]", S::Errore},
        {"[{\"success\":true}]", S::Errore},
        {"non json", S::Errore},
        {R"({"success":false,"totale":3,"dati":{"Indoor":3}})", S::Errore},
        {R"({"success":true})", S::Errore},
        {R"({"success":true,"totale":0,"dati":{"Indoor":0}})", S::Vuoto},
        {R"({"success":true,"totale":5,"dati":[]})", S::Vuoto},
        {R"({"success":true,"dati":{"Indoor":2}})", S::Vuoto},
        {R"({"success":true,"totale":5,"dati":{"Indoor":3,"Targa":2}})", S::Dati},
    };
    for (auto& c : cases) EXPECT_EQ(leggiGraficoGare(c.testo).stato, c.stato) << c.testo;
    EXPECT_EQ(messaggioGraficoGare(S::Errore), "Nessuna gara trovata o errore di rete");
    EXPECT_EQ(messaggioGraficoGare(S::Vuoto), "Ancora nessuna gara registrata.");
}

TEST(GraficoGareRegole, EntriesKeepTheirOrder) {
    // Counts and the total may come as JSON numbers or as numeric strings. Entries keep the
    // reply's order rather than being sorted.
    auto d = leggiGraficoGare(R"({"success":true,"totale":"10","dati":{"Targa":6,"Indoor":"3","Campagna":1}})");
    ASSERT_EQ(d.stato, S::Dati);
    EXPECT_EQ(d.totale, 10);
    ASSERT_EQ(d.voci.size(), 3u);
    EXPECT_EQ(d.voci[0], (std::pair<std::string, long long>{"Targa", 6}));
    EXPECT_EQ(d.voci[1], (std::pair<std::string, long long>{"Indoor", 3}));
    EXPECT_EQ(d.voci[2], (std::pair<std::string, long long>{"Campagna", 1}));
}

TEST(GraficoGareRegole, ColourByCrcOfTheLabel) {
    // CRC-32("18 m") = 3844918711 → % 15 = 1; "Indoor" is coloured as "18 m".
    EXPECT_EQ(coloreTipo("Indoor"), 0xFF8EC73Eu);
    EXPECT_EQ(coloreTipo("18 m"), 0xFF8EC73Eu);
    // CRC-32("") = 0 → entry 0.
    EXPECT_EQ(coloreTipo(""), 0xFF607D8Bu);
    // CRC-32("123456789") = 0xCBF43926 = 3421780262 → % 15 = 2.
    EXPECT_EQ(coloreTipo("123456789"), 0xFFE91E63u);
    // Labels beyond the checked ones still map to some entry of the palette.
    for (const char* t : {"Targa", "Campagna", "3D", "Città"}) {
        bool inPalette = false;
        for (auto c : paletteGrafici()) inPalette |= c == coloreTipo(t);
        EXPECT_TRUE(inPalette) << t;
    }
}

// A count is shown only above 5% of the total. 6 of 100 and 1 of 19 (about 5.3%) pass, while
// exactly 5% does not. A total of 0 never shows a count.
TEST(GraficoGareRegole, CountShownAboveFivePercent) {
    EXPECT_FALSE(mostraConteggio(5, 100));
    EXPECT_TRUE(mostraConteggio(6, 100));
    EXPECT_TRUE(mostraConteggio(1, 19));
    EXPECT_FALSE(mostraConteggio(1, 20));
    EXPECT_FALSE(mostraConteggio(3, 0));
}
