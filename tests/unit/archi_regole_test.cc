/*
 * Exercises the bow-list rules on JSON bows: the card title and detail text, the type icon path,
 * moving a bow within the list, copying a template from the base data by card title, and finding
 * again the bow that a deletion was confirmed for.
 */
#include "app/archi_regole.h"

#include <gtest/gtest.h>

using namespace tirella;

// The title is "Arco" plus tipo, or Sconosciuto when tipo is missing. The model falls back from a
// blank arco to riser and then to a placeholder. Pounds, as text or number, follow a bullet only
// when not blank, and 32.5 keeps its decimal.
TEST(ArchiRegole, CardTexts) {
    struct Case {
        const char* arco;
        const char* titolo;
        const char* dettaglio;
    } cases[] = {
        {R"({"tipo":"Olimpico","arco":"Hoyt","libbre":"38"})", "Arco Olimpico", "Modello: Hoyt • 38 lbs"},
        {R"({"tipo":"Compound","arco":"  ","riser":"Xceed"})", "Arco Compound", "Modello: Xceed"},
        {R"({"tipo":"Nudo"})", "Arco Nudo", "Modello: Modello non specificato"},
        {R"({"arco":"Spigarelli","libbre":38})", "Arco Sconosciuto", "Modello: Spigarelli • 38 lbs"},
        {R"({"tipo":"Longbow","arco":"L","libbre":"  "})", "Arco Longbow", "Modello: L"},
        {R"({"tipo":"Storico","arco":"X","libbre":32.5})", "Arco Storico", "Modello: X • 32.5 lbs"},
    };
    for (auto& c : cases) {
        auto j = Json::parse(c.arco);
        EXPECT_EQ(titoloArco(j), c.titolo) << c.arco;
        EXPECT_EQ(dettaglioArco(j), c.dettaglio) << c.arco;
    }
}

// Known types match in any case. Storico, empty and any other type get the generic track_changes
// icon.
TEST(ArchiRegole, TypeIconIgnoresCase) {
    EXPECT_EQ(iconaTipoArco("Compound"), "assets/icone/compound.svg");
    EXPECT_EQ(iconaTipoArco("OLIMPICO"), "assets/icone/olimpico.svg");
    EXPECT_EQ(iconaTipoArco("nudo"), "assets/icone/nudo.svg");
    EXPECT_EQ(iconaTipoArco("Longbow"), "assets/icone/longbow.svg");
    EXPECT_EQ(iconaTipoArco("Storico"), "assets/icone/track_changes.svg");
    EXPECT_EQ(iconaTipoArco(""), "assets/icone/track_changes.svg");
}

// The bow leaves its position and is inserted at the target: 0 to 2 turns [1,2,3] into [2,3,1]. A
// target outside the list returns false and leaves the list as it was.
TEST(ArchiRegole, MoveWithinTheList) {
    Json l = Json::parse(R"([{"a":1},{"a":2},{"a":3}])");
    EXPECT_TRUE(spostaArco(l, 0, 2));
    EXPECT_EQ(l, Json::parse(R"([{"a":2},{"a":3},{"a":1}])"));
    EXPECT_TRUE(spostaArco(l, 2, 1));
    EXPECT_EQ(l, Json::parse(R"([{"a":2},{"a":1},{"a":3}])"));
    EXPECT_FALSE(spostaArco(l, 0, -1)) << "up from the first";
    EXPECT_FALSE(spostaArco(l, 2, 3)) << "down from the last";
    EXPECT_EQ(l, Json::parse(R"([{"a":2},{"a":1},{"a":3}])"));
}

// The card title "Arco X" picks the first base bow with tipo X. An unknown type or an empty
// "Archi" throws runtime_error.
TEST(ArchiRegole, TemplateFromBase) {
    Json base = Json::parse(R"({"Archi":[{"tipo":"Olimpico"},{"tipo":"Compound"},{"tipo":"Nudo"},{"tipo":"Longbow"}]})");
    EXPECT_EQ(modelloDaBase(base, "Arco Nudo")["tipo"], "Nudo");
    EXPECT_EQ(modelloDaBase(base, "Arco Longbow")["tipo"], "Longbow");
    try {
        modelloDaBase(base, "Arco Storico");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tipo arco non riconosciuto");
    }
    EXPECT_THROW(modelloDaBase(Json::parse(R"({"Archi":[]})"), "Arco Olimpico"), std::runtime_error);
}

// The element at the confirmed index wins if it still equals b, which settles the twin case.
// Otherwise the first equal element is taken, which also covers an index past the end. Any changed
// field, an empty list or a null list gives nullopt.
TEST(ArchiRegole, TheBowConfirmedForDeletionIsFoundByContent) {
    Json a = Json::parse(R"({"tipo":"Olimpico","arco":"A"})"), b = Json::parse(R"({"tipo":"Compound","arco":"B"})"),
         c = Json::parse(R"({"tipo":"Nudo","arco":"C"})");
    Json bModificato = Json::parse(R"({"tipo":"Compound","arco":"B","libbre":"50"})");
    struct Case {
        Json archi;
        size_t indice;
        std::optional<size_t> atteso;
    } cases[] = {
        {Json::array({a, b, c}), 1, 1},                      // unchanged
        {Json::array({b, a, c}), 1, 0},                      // reordered: b is at 0 now
        {Json::array({a, c}), 1, std::nullopt},              // b removed
        {Json::array({a, bModificato, c}), 1, std::nullopt}, // b changed
        {Json::array({b, a, b}), 2, 2},                      // twins: the one at the confirmed position
        {Json::array({b, a, c}), 7, 0},                      // position past the end
        {Json::array(), 0, std::nullopt},
        {Json(nullptr), 0, std::nullopt},
    };
    for (const auto& k : cases)
        EXPECT_EQ(posizioneArcoConfermato(k.archi, k.indice, b), k.atteso) << k.archi.dump();
}
