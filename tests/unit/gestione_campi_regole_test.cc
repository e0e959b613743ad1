/*
 * Tests for the extra-field templates of a base record: a general "agg" map plus one "agg" per
 * entry of "Archi". Fields are edited by section number, where 0 is the general map and 1 to 4 are
 * the four bow entries in order. The record is then serialized as "update_campi" followed by the
 * five sections, each joined by "||", with the field names inside a section joined by ", ". Typed
 * names are cleaned before use, and a record is checked for four usable bow templates.
 */
#include <gtest/gtest.h>

#include "app/admin/gestione_campi_regole.h"

using namespace tirella;

namespace {
// The demo covers every section shape: a filled agg, a missing one on Compound, an empty one, and
// two fields on Longbow.
Json baseDemo() {
    return Json::parse(R"({"nome":"base","agg":{"Società":""},
        "Archi":[{"tipo":"Olimpico","agg":{"Marca stabilizzatore":""}},{"tipo":"Compound"},
                 {"tipo":"Nudo","agg":{}},{"tipo":"Longbow","agg":{"A":"","B":""}}]})");
}
} // namespace

// Each case edits a fresh copy of the demo, so one case's change cannot leak into the next.
TEST(GestioneCampiRegole, ListsOnTheWire) {
    struct Caso {
        const char* descrizione;
        std::function<void(Json&)> cambia;
        const char* richiesta;
    } casi[] = {
        {"unchanged", [](Json&) {}, "update_campi||Società||Marca stabilizzatore||||||A, B"},
        {"added last", [](Json& b) { aggiungiCampo(b, 0, "Taglia maglia"); },
         "update_campi||Società, Taglia maglia||Marca stabilizzatore||||||A, B"},
        {"already present keeps its place", [](Json& b) { aggiungiCampo(b, 4, "A"); },
         "update_campi||Società||Marca stabilizzatore||||||A, B"},
        {"a missing agg is created", [](Json& b) { aggiungiCampo(b, 2, "Peso"); },
         "update_campi||Società||Marca stabilizzatore||Peso||||A, B"},
        // Removing a section's only field leaves two "||" side by side.
        {"only field removed", [](Json& b) { eliminaCampo(b, 1, "Marca stabilizzatore"); },
         "update_campi||Società||||||||A, B"},
        {"removing an absent name", [](Json& b) { eliminaCampo(b, 4, "Z"); },
         "update_campi||Società||Marca stabilizzatore||||||A, B"},
    };
    for (auto& c : casi) {
        Json b = baseDemo();
        c.cambia(b);
        EXPECT_EQ(richiestaUpdateCampi(b), c.richiesta) << c.descrizione;
    }
}

TEST(GestioneCampiRegole, TypedNames) {
    std::string errore;
    // Names are trimmed and "||" becomes a space, so a name can never split the request.
    EXPECT_EQ(nomeCampoPulito("  Taglia maglia "), "Taglia maglia");
    EXPECT_EQ(nomeCampoPulito("Gara||sociale"), "Gara sociale");
    EXPECT_EQ(nomeCampoPulito("Peso,kg"), "Peso,kg") << "a comma without a blank travels";
    // A blank name is refused without an error message. A name containing ", " is refused with
    // one, because ", " separates names on the wire.
    EXPECT_FALSE(nomeCampoPulito("   ", &errore));
    EXPECT_TRUE(errore.empty());
    EXPECT_FALSE(nomeCampoPulito("Taglia, maglia", &errore));
    EXPECT_EQ(errore, "Il nome non può contenere \", \".");
    EXPECT_FALSE(nomeCampoPulito("a||, b", &errore)) << "cleaned first, then checked";
}

TEST(GestioneCampiRegole, BowTemplatesAndReplies) {
    // The demo is complete with its four bow entries. Dropping one makes section 4 unavailable, so
    // adding to it fails and reading it gives no fields.
    EXPECT_TRUE(modelliArchiCompleti(baseDemo()));
    Json tre = baseDemo();
    tre["Archi"].erase(3);
    EXPECT_FALSE(modelliArchiCompleti(tre));
    EXPECT_FALSE(aggiungiCampo(tre, 4, "X"));
    EXPECT_TRUE(campiSezione(tre, 4).empty());
    // Four entries are not enough when one of them is not an object.
    EXPECT_FALSE(modelliArchiCompleti(Json::parse(R"({"Archi":[{},{},{},3]})")));
    // A reply that is not JSON, or is not a JSON object, gives no record.
    EXPECT_FALSE(leggiRecordBase("no"));
    EXPECT_FALSE(leggiRecordBase(""));
    EXPECT_FALSE(leggiRecordBase("[]"));
    // An agg that is not an object yields an empty field list rather than failing.
    EXPECT_EQ(campiSezione(*leggiRecordBase(R"({"agg":"x"})"), 0), std::vector<std::string>{});
}
