/*
 * Checks how an archer's profile record, held as Json, becomes a title, label=value rows and bow
 * cards. leggiProfiloArciere parses the reply, righeAnagrafiche and datiAggiuntiviProfilo give
 * rows, and schedeArchiProfilo builds one card per entry of "Archi". The helpers flatten rows to
 * label=value strings and wrap a single bow in an "Archi" array, so each case reads as one card.
 */
#include "app/admin/profilo_arciere_regole.h"

#include <gtest/gtest.h>

using namespace tirella;

namespace {
std::vector<std::string> etichette(const std::vector<RigaProfilo>& r) {
    std::vector<std::string> out;
    for (auto& x : r) out.push_back(x.etichetta + "=" + x.valore);
    return out;
}
SchedaArcoProfilo scheda(const Json& arco) {
    // Expects exactly one card. An empty result gets a default card, so the caller's checks fail
    // rather than index an empty vector.
    auto s = schedeArchiProfilo(Json{{"Archi", Json::array({arco})}});
    EXPECT_EQ(s.size(), 1u);
    return s.empty() ? SchedaArcoProfilo{} : s[0];
}
using V = std::vector<std::string>;
} // namespace

TEST(ProfiloArciere, ReplyDecoding) {
    // Text that is not JSON, empty text, a JSON array and a truncated object all give no profile.
    EXPECT_FALSE(leggiProfiloArciere("no"));
    EXPECT_FALSE(leggiProfiloArciere(""));
    EXPECT_FALSE(leggiProfiloArciere("[1,2]"));
    EXPECT_FALSE(leggiProfiloArciere("{\"nome\":"));
    auto r = leggiProfiloArciere(R"({"cognome":"Ricci","nome":"Elena"})");
    ASSERT_TRUE(r);
    // The title puts the surname before the name.
    EXPECT_EQ(titoloProfilo(*r), "Ricci Elena");
}

TEST(ProfiloArciere, BlankRowsLeftOut) {
    Json rec{{"data_di_nascita", "  "}, {"mano", "Destro"}, {"agg", Json{{"Taglia", " "}, {"Società", ""}}}};
    // Values of only spaces count as blank and drop their row, at the top level and inside agg
    // alike.
    EXPECT_EQ(etichette(righeAnagrafiche(rec)), V{"Mano=Destro"});
    EXPECT_TRUE(datiAggiuntiviProfilo(rec).empty()) << "an agg of blanks shows no card";
    rec["agg"]["Società"] = "Arcieri Tirella";
    rec["agg"]["Peso"] = 12;
    // Rows keep the order the keys were added, not alphabetical order, and a number is shown as
    // its text.
    EXPECT_EQ(etichette(datiAggiuntiviProfilo(rec)), (V{"Società=Arcieri Tirella", "Peso=12"}));
    EXPECT_TRUE(datiAggiuntiviProfilo(Json{{"agg", "testo"}}).empty());
}

TEST(ProfiloArciere, BowCards) {
    struct Caso {
        Json arco;
        const char* titolo;
        const char* sottotitolo;
        V specifiche;
    } casi[] = {
        {Json::object(), "Arco Sconosciuto", "Modello non specificato", {}},
        // The template holds both model keys, blank: the riser an olympic bow names is the model.
        {Json{{"tipo", "Olimpico"}, {"arco", ""}, {"riser", "Hoyt Formula Xi"}}, "Olimpico", "Hoyt Formula Xi", {}},
        {Json{{"tipo", "Compound"}, {"arco", "Mathews"}, {"riser", "X"}}, "Compound", "Mathews", {}},
        // Old bows keep "libbre" as a number.
        {Json{{"libbre", 38.5}, {"allungo", 28}}, "Arco Sconosciuto", "Modello non specificato",
         {"Libbre=38.5", "Allungo=28"}},
        // "visete" present, even blank, decides; only a bow without it shows "visette".
        {Json{{"visete", ""}, {"visette", "Specialty"}}, "Arco Sconosciuto", "Modello non specificato", {}},
        {Json{{"visette", "Specialty"}, {"corda", "8125"}}, "Arco Sconosciuto", "Modello non specificato",
         {"Visette=Specialty", "Corda=8125"}},
        {Json{{"visete", "Shrewd"}, {"visette", "Specialty"}}, "Arco Sconosciuto", "Modello non specificato",
         {"Visette=Shrewd"}},
    };
    // A bow without keys falls back to the fixed title and subtitle. A non-blank arco wins over
    // riser, which names the model only when arco is blank, and numbers show as 38.5 and 28.
    for (auto& c : casi) {
        auto s = scheda(c.arco);
        EXPECT_EQ(s.titolo, c.titolo) << c.arco.dump();
        EXPECT_EQ(s.sottotitolo, c.sottotitolo) << c.arco.dump();
        EXPECT_EQ(etichette(s.specifiche), c.specifiche) << c.arco.dump();
    }
}

TEST(ProfiloArciere, ArrowBlocksSequenceAndAdditionalData) {
    auto s = scheda(Json{{"asta_i", ""},
                         {"punta_i", "100"},
                         {"asta_e", "X10"},
                         {"punta_e", "110"},
                         {"lunghezza_e", " "},
                         {"sequenza_di_tiro", "Piedi\nMira"},
                         {"agg", Json{{"Marca stabilizzatore", ""}, {"Peso", "12"}}}});
    // The outdoor block shows only non-blank fields, so the blank length is left out.
    EXPECT_TRUE(s.frecceIndoor.empty()) << "no indoor block without a shaft";
    EXPECT_EQ(etichette(s.frecceOutdoor), (V{"Asta=X10", "Punta=110"}));
    EXPECT_EQ(s.sequenzaDiTiro, "Piedi\nMira");
    EXPECT_EQ(etichette(s.aggiuntivi), V{"Peso=12"});
    // A sequence of only spaces counts as none, while line breaks in a real one are kept.
    EXPECT_TRUE(scheda(Json{{"sequenza_di_tiro", "  "}}).sequenzaDiTiro.empty());
}

TEST(ProfiloArciere, NoBowsAndOrder) {
    // A missing "Archi" or one that is not an array gives no cards, and entries keep their order.
    EXPECT_TRUE(schedeArchiProfilo(Json::object()).empty());
    EXPECT_TRUE(schedeArchiProfilo(Json{{"Archi", "x"}}).empty());
    auto s = schedeArchiProfilo(Json{{"Archi", Json::array({Json{{"tipo", "Nudo"}}, 3, Json{{"tipo", "Longbow"}}})}});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].titolo, "Nudo");
    EXPECT_EQ(s[1].titolo, "Arco Sconosciuto") << "a bow that is not an object still gets its card";
    EXPECT_EQ(s[2].titolo, "Longbow");
}
