/*
 * Tests the readers and request builders for race enrolments: the HTML report for members, the
 * officers' row arrays, the admin JSON keyed by race code, the state change applied to an
 * enrolment list and the request texts sent to the server. The report reader runs on one crafted
 * page that covers struck names, orphan details, separators and entities, and on a 20000-entry
 * run. The other readers take nlohmann ordered_json values, whose key order is kept as received.
 */
#include "app/iscritti_gare_regole.h"

#include <gtest/gtest.h>

using namespace tirella;
using Json = nlohmann::ordered_json;

TEST(IscrittiGareRegole, ReportReader) {
    // Each race begins at an h3, and each bold name ending in a colon pairs with the following
    // &nbsp; details line. The page also holds a name with no details, a details line with no
    // name, an empty gap between two hr tags, and a Legenda block followed by an h3 that yields no
    // race.
    std::string html = "<h3 class=\"g\">Gara di <i>Natale</i>, Iscritti: 3</h3>\n"
                       "<b>Rossi Anna:</b><br>&nbsp;Arco Nudo, Stato:⏳<br>"
                       "<s><b>Verdi Luca:</b></s><br>&nbsp;Arco Olimpico<br>"
                       "<b>Senza dettagli:</b><br><b>Neri Sara:</b><br><s>&nbsp;Compound</s><br>"
                       "&nbsp;orfano<br><hr>  \n <hr>"
                       "<h3>Tom &amp; Jerry &lt;b&gt;</h3><b>D&#39;Angelo &quot;Ale&quot;:</b><br>&nbsp;a &amp;lt; b<br>"
                       "<hr><b>Legenda:</b><h3>Non una gara</h3>";
    auto gare = leggiIscrittiGare(html);
    ASSERT_EQ(gare.size(), 2u);
    // The title loses its inner tags and the ", Iscritti:" label but keeps the count.
    EXPECT_EQ(gare[0].titolo, "Gara di Natale 3");
    ASSERT_EQ(gare[0].arcieri.size(), 3u);
    // Details are kept exactly, state emoji included. In the third entry only Neri Sara's details
    // are struck, not her name, yet she is cancelled: striking either part marks the entry.
    EXPECT_EQ(gare[0].arcieri[0], (ArciereIscritto{"Rossi Anna", "Arco Nudo, Stato:⏳", false}));
    // A struck name marks the member cancelled even when the details are not struck.
    EXPECT_TRUE(gare[0].arcieri[1].annullato);
    // A name without details is replaced by the next name.
    EXPECT_EQ(gare[0].arcieri[2], (ArciereIscritto{"Neri Sara", "Compound", true}));
    // Entities are decoded after the tags go, once: typed text cannot forge a tag or a name.
    EXPECT_EQ(gare[1].titolo, "Tom & Jerry <b>");
    EXPECT_EQ(gare[1].arcieri[0], (ArciereIscritto{"D'Angelo \"Ale\"", "a &lt; b", false}));
    EXPECT_TRUE(leggiIscrittiGare("").empty());
    EXPECT_TRUE(leggiIscrittiGare("<hr><hr>").empty());
    // An h3 that is never closed yields no race, rather than a race running to the end of the
    // text.
    EXPECT_TRUE(leggiIscrittiGare("<h3>senza fine").empty());
    // A long report does not recurse.
    std::string lungo;
    for (int i = 0; i < 20000; ++i)
        lungo += "<b>A:</b><br>&nbsp;x<br>";
    // .at(0) throws instead of reading an empty result if the single race were lost.
    EXPECT_EQ(leggiIscrittiGare("<h3>G</h3>" + lungo).at(0).arcieri.size(), 20000u);
}

// The split happens before the last "Stato:", and a preceding ", " goes with the tail, so the two
// parts join back into the input. An earlier "Stato:" inside the notes stays in the details. Text
// with no state gives an empty tail.
TEST(IscrittiGareRegole, CancelledDetailsSplitAtTheLastState) {
    EXPECT_EQ(dividiDettagliAnnullati("Arco, Note: Stato: boh, Stato:⏳"),
              (std::pair<std::string, std::string>{"Arco, Note: Stato: boh", ", Stato:⏳"}));
    EXPECT_EQ(dividiDettagliAnnullati("ArcoStato:🟢"), (std::pair<std::string, std::string>{"Arco", "Stato:🟢"}));
    EXPECT_EQ(dividiDettagliAnnullati("Arco"), (std::pair<std::string, std::string>{"Arco", ""}));
}

// A row holds "name:\ndetails", the card and an optional cancellation state. The state is the
// emoji after the last "Stato:", and a missing or unrecognised one such as X reads as ⏳. A leading
// "d:" on the details line marks the enrolment cancelled and is stripped. An absent or empty third
// element gives ⏳, and a numeric card does not break the row.
TEST(IscrittiGareRegole, OfficersRows) {
    struct Caso {
        Json riga;
        std::string nome, dettagli, stato, statoDisiscrizione;
        bool annullata;
    } casi[] = {
        {Json::array({"Rossi Anna:\nArco Nudo, Note: Stato: libero, Stato:🟠", "200"}), "Rossi Anna",
         "Arco Nudo, Note: Stato: libero", "🟠", "⏳", false},
        // "David:" holds "d:" but does not start with it.
        {Json::array({"Bruno David:\nArco Olimpico, Stato:🟢", "201"}), "Bruno David", "Arco Olimpico", "🟢", "⏳",
         false},
        {Json::array({"Neri Sara:\nd:Compound, Stato:⏳", "202", "🟢"}), "Neri Sara", "Compound", "⏳", "🟢", true},
        {Json::array({"Verdi Luca:\nArco, Stato:X", 203, ""}), "Verdi Luca", "Arco", "⏳", "⏳", false},
        {Json::array({"Solo nome"}), "Solo nome", "", "⏳", "⏳", false},
    };
    for (const auto& c : casi) {
        auto r = leggiRigaIscrizione(c.riga);
        EXPECT_EQ(r.nome, c.nome) << c.riga;
        EXPECT_EQ(r.dettagli, c.dettagli) << c.riga;
        EXPECT_EQ(r.stato, c.stato) << c.riga;
        EXPECT_EQ(r.statoDisiscrizione, c.statoDisiscrizione) << c.riga;
        EXPECT_EQ(r.annullata, c.annullata) << c.riga;
    }
    // The details go above "Tessera: " and the card, and an empty details line is left out
    // entirely.
    EXPECT_EQ(leggiRigaIscrizione(Json::array({"A:\nArco", "7"})).testoSotto(), "Arco\nTessera: 7");
    EXPECT_EQ(leggiRigaIscrizione(Json::array({"A:\n", "7"})).testoSotto(), "Tessera: 7");

    // Each key maps to [description, turns]. C, whose value is not an array, is dropped. The
    // string "no" and the empty list still count as turns, so B has three. Its first turn keeps
    // one row because the stray 7 is skipped. A has a description and no turns.
    auto gare = leggiIscrittiAdmin(R"({"B":["Como",[[["A:\nx","1"],7],"no",[]]],"A":["Monza"],"C":5})");
    ASSERT_EQ(gare.size(), 2u);
    EXPECT_EQ(gare[0].codice, "B") << "keys in the order received";
    ASSERT_EQ(gare[0].turni.size(), 3u);
    EXPECT_EQ(gare[0].turni[0].size(), 1u);
    EXPECT_EQ(gare[1].descrizione, "Monza");
    // None of these texts is an object of races, and each gives an empty list rather than
    // throwing.
    for (const char* vuoto : {"[]", "no", "", "{}", "3"})
        EXPECT_TRUE(leggiIscrittiAdmin(vuoto).empty()) << vuoto;
}

// The result is an optional list, empty when the code is absent, and r is reassigned after each
// call. A participant's trailing state is replaced, or ", Stato:" and the emoji are appended.
// partecipi is padded with empty texts up to turni entries. stato_disiscrizione is created padded
// up to the larger of turni and the turn index plus one.
TEST(IscrittiGareRegole, StateChanges) {
    Json lista = Json::parse(R"([{"codice":"X","turni":3,"partecipi":["Arco, Note: Stato: x, Stato:⏳"]},
                                 {"codice":"Y","partecipi":["Nudo"]}])");
    auto r = applicaCambioStato(lista, "X", 0, "🟠", false);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0]["partecipi"], (Json{"Arco, Note: Stato: x, Stato:🟠", "", ""}));
    // The cancellation state of turn 2 when there was none: three texts.
    r = applicaCambioStato(lista, "X", 1, "🟢", true);
    EXPECT_EQ((*r)[0]["stato_disiscrizione"], (Json{"", "🟢", ""}));
    // Longer than "turni": padded to the turn.
    r = applicaCambioStato(lista, "Y", 2, "🟢", true);
    EXPECT_EQ((*r)[1]["stato_disiscrizione"], (Json{"", "", "🟢"}));
    r = applicaCambioStato(lista, "Y", 0, "🔴", false);
    EXPECT_EQ((*r)[1]["partecipi"][0], "Nudo, Stato:🔴");
    EXPECT_FALSE(applicaCambioStato(lista, "Z", 0, "🟢", false));
    // A || inside a JSON value becomes a space before the parts are joined with ||, so typed text
    // cannot add request fields.
    EXPECT_EQ(richiestaSetGareArciere("200", Json::array({Json{{"n", "a||b"}}})),
              R"(set_gare_from_arciere||200||[{"n":"a b"}])");
    // The race code is trimmed, with its inner || turned into a space, and the turn count follows
    // as a number.
    EXPECT_EQ(richiestaAggiungiGara(" 0260||06 ", 3), "aggiungi_gara||0260 06||3");
}
