/*
 * Tests for the race rules and the registration rules. Small helpers build race objects as JSON,
 * and an archer whose "vet" array holds one list of those races. Every test whose result depends
 * on the date passes the fixed moment `ora` as now. The tests cover reading dates under two rules,
 * icons and places, the month-grouped race list, the search query paths, the chooser helpers and
 * the calendar reply. They also cover the registration side: initial choices, entry texts, turn
 * cards, padding of short lists, notification texts and the clean-up of past races.
 */
#include "app/gare_regole.h"

#include <gtest/gtest.h>

#include "app/iscrizione_gare_regole.h"

using namespace tirella;
using namespace std::chrono;
using Json = nlohmann::ordered_json;

namespace {

// Midnight of the given local day plus `ore` hours: giorno(2025, 3, 10, 12) is noon on 10 March
// 2025.
MomentoLocale giorno(int a, unsigned m, unsigned g, int ore = 0) {
    return MomentoLocale(local_days(year(a) / month(m) / day(g))) + hours(ore);
}

// The fixed "now". Every date the rules cannot read is expected to come back as exactly this
// moment.
const MomentoLocale ora = giorno(2025, 3, 10, 12);

// A race with a code, a date, a fixed place and a type. Keys of `extra` are added or overwrite
// these, and only when `extra` is an object, so the default leaves the race as built.
Json gara(const std::string& codice, const std::string& data, const std::string& tipo = "18 m", Json extra = {}) {
    Json g{{"codice", codice}, {"data", data}, {"luogo", "Milano (MI) Palazzetto"}, {"tipo", tipo}};
    if (extra.is_object())
        for (auto& [k, v] : extra.items())
            g[k] = v;
    return g;
}

// The races sit one level down, as element 0 of "vet", which is why the tests reach them through
// ["vet"][0].
Json arciereCon(Json gare) { return Json{{"nome", "Anna"}, {"cognome", "Rossi"}, {"vet", Json::array({gare})}}; }

} // namespace

TEST(GareRegole, DateRules) {
    // One reading per case: the text, the rule it is read under, and the moment expected back.
    struct Caso {
        const char* testo;
        RegolaData regola;
        MomentoLocale atteso;
    } casi[] = {
        {"Dal 05/10/2025 al 07/10/2025", RegolaData::Lista, giorno(2025, 10, 5)},
        {"Dal 05/10/2025 al 07/10/2025", RegolaData::DettaglioCalendario, giorno(2025, 10, 5)},
        // Without "Dal" the list does not split: five pieces, so now.
        {"05/10/2025 al 07/10/2025", RegolaData::Lista, ora},
        // The detail and the calendar split at "al" and read the end.
        {"05/10/2025 al 07/10/2025", RegolaData::DettaglioCalendario, giorno(2025, 10, 7)},
        {"2025-10-05", RegolaData::Lista, ora},
        {"", RegolaData::DettaglioCalendario, ora},
        {"5/1/2026", RegolaData::Lista, giorno(2026, 1, 5)},
        {"32/01/2026", RegolaData::Lista, giorno(2026, 2, 1)},
        {"aa/01/2026", RegolaData::Lista, ora},
        {"01/99999999999999999999/2026", RegolaData::Lista, ora},
    };
    // Per the cases above: "32/01/2026" rolls over into 1 February. Letters in a field, a month
    // too large for any integer, an ISO date and an empty text all give `ora`.
    for (const auto& c : casi)
        EXPECT_EQ(leggiDataGara(c.testo, ora, c.regola), c.atteso) << c.testo;

    // Under DettaglioCalendario this interval reads as 5 October. The race still counts as open at
    // 18:00 that day and as past from the following midnight.
    Json intervallo = gara("1", "Dal 05/10/2025 al 07/10/2025");
    EXPECT_FALSE(garaPassata(intervallo, giorno(2025, 10, 5, 18), RegolaData::DettaglioCalendario));
    EXPECT_TRUE(garaPassata(intervallo, giorno(2025, 10, 6, 0), RegolaData::DettaglioCalendario));
    // "ieri" cannot be read, so its date is now itself, and a race at exactly now is not past.
    EXPECT_FALSE(garaPassata(gara("2", "ieri"), ora, RegolaData::DettaglioCalendario));
}

TEST(GareRegole, IconsAndPlace) {
    EXPECT_EQ(iconaGara("Outdoor 25 metri"), IconaGara::Casa); // "25" before "outdoor" is looked at
    EXPECT_EQ(iconaGara("Fita Forest Round"), IconaGara::Sole);
    EXPECT_EQ(iconaGara("Clout"), IconaGara::Trofeo);
    EXPECT_EQ(iconaGara("3D"), IconaGara::Foresta);
    EXPECT_EQ(iconaGara("24+24"), IconaGara::Foresta);
    EXPECT_EQ(iconaGara("70mt Round + O.R."), IconaGara::Sole);
    // The place is shown up to the province in brackets. A place without brackets is shown whole.
    EXPECT_EQ(luogoMostrato("Milano (MI) Palazzetto"), "Milano (MI)");
    EXPECT_EQ(luogoMostrato("Milano"), "Milano");
}

// Race N's only entry starts with "d:" and it has one turn, so it is left out of the rows. The
// rest are sorted by date: C (1/3/2025), B (5/10/2025), A (20/10/2025), D (2/3/2026).
TEST(GareRegole, ListSortsGroupsAndHides) {
    Json nascosta = gara("N", "01/04/2025", "18 m", {{"turni", 1}, {"partecipi", {"d:Arco, Note: x, Stato:⏳"}}});
    Json arciere = arciereCon(Json::array({gara("B", "Dal 05/10/2025 al 07/10/2025"), gara("A", "20/10/2025"),
                                           nascosta, gara("C", "01/03/2025"), gara("D", "02/03/2026")}));
    auto righe = righeGare(gareDelSocio(arciere), ora, RegolaData::Lista);
    std::vector<std::string> codici, intestazioni;
    for (auto& r : righe) {
        codici.push_back(r.gara["codice"]);
        // Only the first row of each month carries a heading, so A, in the same month as B, gets
        // none and shows as "-".
        intestazioni.push_back(r.intestazione.value_or("-"));
    }
    EXPECT_EQ(codici, (std::vector<std::string>{"C", "B", "A", "D"}));
    EXPECT_EQ(intestazioni, (std::vector<std::string>{"Marzo 2025", "Ottobre 2025", "-", "Marzo 2026"}));
    // The current-month row is the first row in or after the given month: March 2025 gives C,
    // November 2025 gives D, and April 2026 is after every row.
    EXPECT_EQ(rigaMeseCorrente(righe, ora), 0u);
    EXPECT_EQ(rigaMeseCorrente(righe, giorno(2025, 11, 1)), 3u);
    EXPECT_EQ(rigaMeseCorrente(righe, giorno(2026, 4, 1)), std::nullopt);
    // A null entry in "vet", or no "vet" at all, gives no races.
    EXPECT_TRUE(gareDelSocio(Json{{"vet", Json::array({nullptr})}}).empty());
    EXPECT_TRUE(gareDelSocio(Json::object()).empty());
}

// Lombardia is region 4. The period starts on 1 January of the current year. On 3 November it runs
// to 31 March of the next year; on 30 September it ends at 31 December.
TEST(GareRegole, QuickSearchPeriod) {
    EXPECT_EQ(percorsoRicercaRapida("Lombardia", giorno(2025, 11, 3)),
              "/get_gare_italia.php?regione=4&dal=2025-01-01&al=2026-03-31");
    EXPECT_EQ(percorsoRicercaRapida("Lombardia", giorno(2025, 9, 30)),
              "/get_gare_italia.php?regione=4&dal=2025-01-01&al=2025-12-31");
}

TEST(GareRegole, AdvancedSearch) {
    // With no filter the path ends at the bare "?".
    EXPECT_EQ(percorsoRicercaAvanzata(std::nullopt, {}, {}, std::nullopt), "/get_gare_italia.php?");
    // Several regions are joined with commas, and Estero is written as 100.
    EXPECT_EQ(percorsoRicercaAvanzata(std::nullopt, {"Emilia-Romagna", "Estero"}, {}, std::nullopt),
              "/get_gare_italia.php?regione=8,100");
    Periodo p{{2025, 3, 3}, {2025, 4, 9}};
    // Filters appear in this order: period (as ISO dates), regions, race types, event class.
    EXPECT_EQ(percorsoRicercaAvanzata(p, {"Veneto"}, {"12", "40"}, std::string("G")),
              "/get_gare_italia.php?dal=2025-03-03&al=2025-04-09&regione=6&idsTipoGare=12,40&idClasseEvento=G");
    // The period text writes days and months without leading zeros.
    EXPECT_EQ(testoPeriodo(p), "Dal 3/3/2025 al 9/4/2025");
    EXPECT_EQ(testoPeriodo(std::nullopt), "Seleziona periodo (Opzionale)");
    // Only the tables' keys reach the query.
    EXPECT_EQ(percorsoRicercaAvanzata(std::nullopt, {}, {"12&x=1"}, std::string("Z")),
              "/get_gare_italia.php?idsTipoGare=");
}

TEST(GareRegole, ChooserColumnsPictures) {
    // The filter matches inside names regardless of case, and keeps the table's order. An empty
    // filter keeps all 22 regions.
    auto trovate = filtraVoci(vociRegioni(), "ven");
    ASSERT_EQ(trovate.size(), 2u);
    EXPECT_EQ(trovate[0].chiave, "Friuli Venezia Giulia");
    EXPECT_EQ(trovate[1].chiave, "Veneto");
    EXPECT_EQ(filtraVoci(vociRegioni(), "").size(), 22u);
    EXPECT_EQ(filtraVoci(tipiGare(), "PINOCCHIO").size(), 2u);
    // Widths below 350 give one column, 350 to 699 give two, and 700 gives four.
    for (auto [w, c] : {std::pair{349, 1}, {350, 2}, {699, 2}, {700, 4}})
        EXPECT_EQ(colonneRegioni(w), c) << w;
    // A region's picture name is lower case, with the apostrophe dropped and spaces turned to
    // underscores. Estero has no picture.
    EXPECT_EQ(immagineRegione("Valle d'Aosta"), "valle_daosta");
    EXPECT_EQ(immagineRegione("Lombardia"), "lombardia");
    EXPECT_EQ(immagineRegione("Estero"), std::nullopt);
    // Labels follow the table's order, not the order of the keys passed in: "40" then "12" gives
    // "3D, 18 m".
    EXPECT_EQ(etichetteScelte(tipiGare(), {"40", "12"}), "3D, 18 m");
}

TEST(GareRegole, CalendarReply) {
    // The second reply element, 3, is not an object and is skipped. {"data":7} is kept, with its
    // number turned into text.
    auto gare = leggiCalendario(
        R"({"gare":[{"data":"05/10/2025","localita":"Roma","tipologia":"18 m","codice":"G1","societa":"08/1 - Club"},)"
        R"(3,{"data":7}]})");
    ASSERT_EQ(gare.size(), 2u);
    // "localita" becomes "luogo" and "tipologia" becomes "tipo". A fetched race gets one turn and
    // one empty entry.
    EXPECT_EQ(gare[0].dump(), R"({"data":"05/10/2025","luogo":"Roma","tipo":"18 m","codice":"G1",)"
                              R"("societa":"08/1 - Club","turni":1,"partecipi":[""]})");
    EXPECT_EQ(gare[1]["data"], "7");
    // Text that is not JSON, and any reply without a "gare" array, gives no races.
    for (const char* cattivo : {"", "[]", "{}", R"({"gare":{}})", "non json", R"({"gare":"x"})"})
        EXPECT_TRUE(leggiCalendario(cattivo).empty()) << cattivo;
}

TEST(IscrizioneGare, InitialChoices) {
    // With the youth flag set, 18 m offers only youth divisions. The choice made when nothing is
    // remembered is Arco Olimpico, Allievo, Singola.
    auto giovani = vocabolarioIscrizione("18 m", true);
    EXPECT_EQ(giovani.divisioni, (std::vector<std::string>{"Giovanissimo", "Ragazzo", "Allievo", "Juniores"}));
    auto s = sceltaIniziale(giovani, {}, true);
    EXPECT_EQ(s, (SceltaIscrizione{"Arco Olimpico", "Allievo", "Singola", ""}));
    s.arco = "Arco Compound";
    // A compound bow in Allievo at 18 m is offered only the Standard target.
    EXPECT_EQ(calcolaVisualeDinamica("18 m", s.divisione, s.arco), (std::vector<std::string>{"Standard"}));

    // 3D has two divisions, and only Under 20 for youth.
    auto tred = vocabolarioIscrizione("3D", false);
    EXPECT_EQ(tred.divisioni, (std::vector<std::string>{"Under 20", "Over 20"}));
    EXPECT_EQ(sceltaIniziale(tred, {}, false), (SceltaIscrizione{"Arco Compound", "Under 20", "Standard", ""}));
    EXPECT_EQ(vocabolarioIscrizione("3D", true).divisioni, (std::vector<std::string>{"Under 20"}));
    // Remembered but not offered: the rule's fall-backs.
    EXPECT_EQ(sceltaIniziale(tred, {"Arco Olimpico", "Master", "Tripla", ""}, false),
              (SceltaIscrizione{"Arco Compound", "Under 20", "Standard", ""}));
    // At 25 m all three remembered values are offered, so they are kept as they were.
    EXPECT_EQ(sceltaIniziale(vocabolarioIscrizione("25 m", false), {"Arco Nudo", "Master", "Tripla", ""}, false),
              (SceltaIscrizione{"Arco Nudo", "Master", "Tripla", ""}));
    EXPECT_EQ(sceltaIniziale(vocabolarioIscrizione("Targa", false), {}, false).divisione, "Seniores");
    // "G123" marks a youth race; an empty code does not.
    EXPECT_TRUE(garaGiovanile("G123"));
    EXPECT_FALSE(garaGiovanile(""));
}

TEST(IscrizioneGare, EntryText) {
    // Without the notes flag, the notes and a Standard target are left out of the text.
    EXPECT_EQ(testoIscrizione({"Arco Nudo", "Master", "Standard", "x"}, false), "Arco Nudo Master, Stato:⏳");
    // With the flag, the target kind comes between the bow and the division, and "Note: " is
    // written even when empty.
    EXPECT_EQ(testoIscrizione({"Arco Olimpico", "Seniores", "Tripla", ""}, true),
              "Arco Olimpico Tripla Seniores, Note: , Stato:⏳");
    // "||" in the notes becomes a space.
    EXPECT_EQ(testoIscrizione({"Arco Olimpico", "Seniores", "Singola", "a||b"}, true),
              "Arco Olimpico Singola Seniores, Note: a b, Stato:⏳");
    Json locale = gara("X", "01/01/2026", "18 m", {{"turni", 1}, {"partecipi", {"Arco, Note: t2, Stato:🟢"}}});
    // No local race, or a local race with one turn, asks for notes; two turns do not.
    EXPECT_TRUE(chiedeNote(nullptr));
    EXPECT_TRUE(chiedeNote(&locale));
    locale["turni"] = 2;
    EXPECT_FALSE(chiedeNote(&locale));
}

TEST(IscrizioneGare, TurnCards) {
    Json g = gara("T", "01/01/2030", "18 m",
                  {{"turni", 3}, {"partecipi", {"Arco Nudo Master, Stato:🟢", "", "d:Arco Nudo Master, Stato:⏳"}}});
    // An entry with no prefix is registered and can be cancelled. An empty entry is an open turn.
    // A "d:" entry is cancelled, pending, and can be taken again.
    auto s = sezioneIscrizioni(g, false);
    ASSERT_EQ(s.carte.size(), 3u);
    EXPECT_EQ(s.carte[0].titolo, "Turno 1 - Iscritto");
    EXPECT_TRUE(s.carte[0].disiscriviti);
    EXPECT_EQ(s.carte[1].titolo, "Turno 2");
    EXPECT_EQ(s.carte[2].titolo, "Turno 3 - Disiscritto");
    EXPECT_EQ(s.carte[2].sottotitolo, "Stato disiscrizione: ⏳\nClicca per iscriverti di nuovo");

    // Once the race is past, nothing can be cancelled, open turns read "Gara Chiusa", and the
    // cancelled card no longer opens the sheet.
    auto passata = sezioneIscrizioni(g, true);
    EXPECT_FALSE(passata.carte[0].disiscriviti);
    EXPECT_EQ(passata.carte[1].titolo, "Turno 2 - Gara Chiusa");
    EXPECT_FALSE(passata.carte[2].apreFoglio);

    // Without "turni" there is a single card, offering to register.
    Json singola = gara("S", "01/01/2030");
    EXPECT_EQ(sezioneIscrizioni(singola, false).carte.at(0).titolo, "Iscriviti");

    // Two turns but a single entry with notes: one "Iscritto (Manuale)" card and a notice.
    Json manuale = gara("M", "01/01/2030", "18 m", {{"turni", 2}, {"partecipi", {"Arco, Note: mattina, Stato:🟢"}}});
    auto m = sezioneIscrizioni(manuale, false);
    ASSERT_EQ(m.carte.size(), 1u);
    EXPECT_EQ(m.carte[0].titolo, "Iscritto (Manuale)");
    EXPECT_TRUE(m.avviso.has_value());

    // Once that entry is cancelled, its text without "d: " is shown as the previous entry with the
    // pending state, and the cards go back to one per turn.
    manuale["partecipi"][0] = "d: Arco, Note: mattina, Stato:🟢";
    auto d = sezioneIscrizioni(manuale, false);
    EXPECT_EQ(d.precedente, "Arco, Note: mattina, Stato:🟢\nStato disiscrizione: ⏳");
    ASSERT_EQ(d.carte.size(), 2u);
    EXPECT_EQ(d.carte[0].titolo, "Turno 1");
    // Bad "turni": one card.
    for (Json t : {Json(0), Json(-3), Json("3"), Json(2.5)})
        EXPECT_EQ(sezioneIscrizioni(gara("B", "01/01/2030", "18 m", {{"turni", t}}), false).carte.size(), 1u) << t;
}

TEST(IscrizioneGare, ShortListsArePadded) {
    Json arciere = arciereCon(Json::array({gara("L", "01/01/2030", "18 m", {{"turni", 3}, {"partecipi", {"a"}}})}));
    // Registering for turn 3 on a one-entry list pads turn 2 with "".
    applicaIscrizione(arciere, gara("L", "01/01/2030"), 3, "voce");
    EXPECT_EQ(arciere["vet"][0][0]["partecipi"], (Json{"a", "", "voce"}));
    // Cancelling turn 2 puts "d:" in front of the empty entry and sets "⏳" at the same index of a
    // state list as long as the entries.
    ASSERT_TRUE(applicaDisiscrizione(arciere, "L", 2));
    EXPECT_EQ(arciere["vet"][0][0]["partecipi"], (Json{"a", "d:", "voce"}));
    EXPECT_EQ(arciere["vet"][0][0]["stato_disiscrizione"], (Json{"", "⏳", ""}));
    // Registering again clears the cancellation state.
    applicaIscrizione(arciere, gara("L", "01/01/2030"), 2, "nuova");
    EXPECT_EQ(arciere["vet"][0][0]["stato_disiscrizione"], (Json{"", "", ""}));
    EXPECT_FALSE(applicaDisiscrizione(arciere, "assente", 1));

    // Not in the list: a copy with "turni" empty texts, element 0 created when missing.
    Json nuovo = Json{{"nome", "Anna"}};
    // An archer with no "vet" gets it built. The stored race has one empty entry per turn, with
    // turn 1 filled in.
    applicaIscrizione(nuovo, gara("Q", "01/01/2030", "18 m", {{"turni", 1}, {"partecipi", {""}}}), 1,
                      "Arco, Note: x, Stato:⏳");
    EXPECT_EQ(nuovo["vet"][0][0]["partecipi"], (Json{"Arco, Note: x, Stato:⏳"}));
    EXPECT_EQ(nuovo["vet"][0][0]["stato_disiscrizione"], (Json{""}));
    EXPECT_EQ(nuovo["vet"][0][0]["turni"], 1);
}

TEST(IscrizioneGare, NoticesBlankTheSeparator) {
    Json arciere{{"nome", "An||na"}, {"cognome", "Rossi"}};
    Json g = gara("X", "05/10/2025");
    g["luogo"] = "Mi||lano";
    // "||" in the name and the place becomes a space. The request starts with "notifi||", then
    // surname and name.
    EXPECT_EQ(richiestaNotifica(arciere, messaggioIscrizione(g, 2, "Arco Nudo Master, Stato:⏳")),
              "notifi||Rossi An na si e' iscritto/a a Mi lano 05/10/2025, al turno 2, come Arco Nudo Master, Stato:⏳");
    // The cancellation message uses the full place, not the shortened one.
    EXPECT_EQ(messaggioDisiscrizione(gara("X", "05/10/2025"), 1),
              "si e' disiscritto/a da Milano (MI) Palazzetto 05/10/2025, al turno 1");
}

TEST(IscrizioneGare, CleanUp) {
    auto conNote = [](const char* data) {
        return gara(data, data, "18 m", {{"partecipi", {"Arco, Note: x, Stato:⏳"}}});
    };
    // Dates are read against 10 March 2025 at noon. Only the race of 7 March goes. The one of 9
    // March stays, and so do a race without notes, however old, and one whose date cannot be read.
    Json arciere = arciereCon(Json::array({conNote("07/03/2025"), conNote("09/03/2025"),
                                           gara("senza", "01/01/2020", "18 m", {{"partecipi", {"Arco, Stato:⏳"}}}),
                                           conNote("illeggibile")}));
    EXPECT_EQ(pulisciGarePassate(arciere, ora), 1u);
    std::vector<std::string> rimaste;
    for (auto& g : arciere["vet"][0])
        rimaste.push_back(g["codice"]);
    EXPECT_EQ(rimaste, (std::vector<std::string>{"09/03/2025", "senza", "illeggibile"}));
    // A second pass finds nothing more, and an archer with no races gives zero.
    EXPECT_EQ(pulisciGarePassate(arciere, ora), 0u);
    Json vuoto = Json::object();
    EXPECT_EQ(pulisciGarePassate(vuoto, ora), 0u);
}
