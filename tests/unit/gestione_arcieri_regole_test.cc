/*
 * Unit tests for the member-administration rules: the expiry text and colour of a medical
 * certificate, the member search, the totals shown on the two member pages, when deleting is
 * enabled, how role lists are read and edited, and the request for a new member. Every check calls
 * free functions with fixed inputs and compares the exact text, indices or JSON the page would
 * show or send. Dates are passed in as "today" rather than read from the clock, so results do not
 * depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "app/admin/gestione_arcieri_regole.h"

using namespace tirella;
using namespace std::chrono;

namespace {
// Builds a calendar date to pass as "today", so each case fixes its own day count.
year_month_day ymd(int a, unsigned m, unsigned g) {
    return year(a) / month(m) / day(g);
}
} // namespace

// Each case pairs a stored expiry string with a fixed today. Dates still to come are green with
// the day count, past ones red, the same day orange, and an absent value grey. Any string that is
// not a real date in YYYY-MM-DD form is grey "Formato data non valido", whether the month is 13,
// the day is 29 Feb in a non-leap year, the separators are slashes or a character trails. A
// trailing "00:00:00" time is accepted and echoed in the text. For example, 2024-02-29 seen on
// 2025-02-28 is 365 days past.
TEST(GestioneArcieriRegole, CertificateStatus) {
    struct Caso {
        const char* scadenza;
        year_month_day oggi;
        const char* testo;
        ColoreStato colore;
    } casi[] = {
        {"2025-03-10", ymd(2025, 3, 7), "Scade tra 3 giorni (2025-03-10)", ColoreStato::Verde},
        {"2025-03-10", ymd(2025, 3, 12), "Scaduto da 2 giorni (2025-03-10)", ColoreStato::Rosso},
        {"2025-03-10", ymd(2025, 3, 10), "Scade OGGI! (2025-03-10)", ColoreStato::Arancio},
        // Across both daylight-saving changes (30 March, 26 October 2025) the count stays in days:
        // elapsed hours / 24 would make the spring one 1 day and the autumn one still 2.
        {"2025-03-31", ymd(2025, 3, 29), "Scade tra 2 giorni (2025-03-31)", ColoreStato::Verde},
        {"2025-03-29", ymd(2025, 3, 31), "Scaduto da 2 giorni (2025-03-29)", ColoreStato::Rosso},
        {"2025-10-27", ymd(2025, 10, 25), "Scade tra 2 giorni (2025-10-27)", ColoreStato::Verde},
        {"2025-10-25", ymd(2025, 10, 27), "Scaduto da 2 giorni (2025-10-25)", ColoreStato::Rosso},
        {"2024-02-29", ymd(2025, 2, 28), "Scaduto da 365 giorni (2024-02-29)", ColoreStato::Rosso},
        {"2025-03-10 00:00:00", ymd(2025, 3, 9), "Scade tra 1 giorni (2025-03-10 00:00:00)", ColoreStato::Verde},
        {"null", ymd(2025, 3, 9), "Nessuna scadenza impostata", ColoreStato::Grigio},
        {"", ymd(2025, 3, 9), "Nessuna scadenza impostata", ColoreStato::Grigio},
        {"2025-13-45", ymd(2025, 3, 9), "Formato data non valido", ColoreStato::Grigio},
        {"2025-02-29", ymd(2025, 3, 9), "Formato data non valido", ColoreStato::Grigio},
        {"10/03/2025", ymd(2025, 3, 9), "Formato data non valido", ColoreStato::Grigio},
        {"2025-03-10x", ymd(2025, 3, 9), "Formato data non valido", ColoreStato::Grigio},
    };
    for (auto& c : casi) {
        auto s = statoCertificato(c.scadenza, c.oggi);
        // The expiry string is streamed on failure so a broken case can be identified in the
        // output.
        EXPECT_EQ(s.testo, c.testo) << c.scadenza;
        EXPECT_EQ(s.colore, c.colore) << c.scadenza;
    }
    // The server date format is zero-padded YYYY-MM-DD.
    EXPECT_EQ(testoDataServer(ymd(2025, 3, 7)), "2025-03-07");
}

// The search matches the query against card, first name and surname separately and returns indices
// into the list given to imposta, in that list's order. A blank query returns everyone. "ricci"
// hits both Ricci and RICCIARDI, so matching is by substring and ignores case, including the
// accented Ò.
TEST(GestioneArcieriRegole, SearchAnyCaseTrimmedOverCardAndNames) {
    std::vector<VoceArciere> v = {{"100010", "Elena", "Ricci", ""},
                                  {"100011", "Davide", "Marino", ""},
                                  {"200300", "Nicolò", "RICCIARDI", ""},
                                  {"100013", "Luigi", "Bruno", ""}};
    // imposta must come before filtra, because the returned indices refer to the list given here.
    RicercaArcieri r;
    r.imposta(v);
    struct Caso {
        const char* testo;
        std::vector<size_t> attese;
    } casi[] = {
        {"", {0, 1, 2, 3}}, {"   ", {0, 1, 2, 3}}, {"ricci", {0, 2}}, {"  RICCI ", {0, 2}}, {"1000", {0, 1, 3}},
        {"NICOLÒ", {2}},    {"lò", {2}},           {"zz", {}},        {"elena ricci", {}}, // one field at a time, as
                                                                                           // the page always searched
    };
    for (auto& c : casi)
        EXPECT_EQ(r.filtra(c.testo), c.attese) << c.testo;
}

// The admin total for five entries reads 6, while the athletes total is built from the rows
// righeAtleti returns for card "3". The two pages therefore count differently from the same list.
TEST(GestioneArcieriRegole, CountsOfBothPages) {
    std::vector<VoceArciere> cinque = {
        {"1", "A", "A", ""}, {"2", "B", "B", ""}, {"3", "C", "C", ""}, {"4", "D", "D", ""}, {"5", "E", "E", ""}};
    EXPECT_EQ(testoTotaleAdmin(cinque.size()), "Arcieri totali: 6");
    auto atleti = righeAtleti(cinque, "3");
    EXPECT_EQ(testoTotaleAtleti(atleti.size()), "Arcieri totali: 4");
    // With an empty query no "Trovati" line is shown, whatever the count.
    EXPECT_EQ(testoTrovati("", 5), "");
    EXPECT_EQ(testoTrovati("a", 1), "Trovati: 1");
}

// Deleting is enabled only when the typed text, trimmed at both ends (a trailing newline
// included), equals the card exactly. A prefix, a longer string or an inner blank keeps it
// disabled.
TEST(GestioneArcieriRegole, DeleteEnabledOnlyForTheExactCard) {
    struct Caso {
        const char* digitato;
        bool abilitato;
    } casi[] = {{"100010", true}, {"  100010 ", true}, {"10001", false},  {"1000100", false},
                {"", false},      {"100 010", false},  {"100010\n", true}};
    for (auto& c : casi)
        EXPECT_EQ(eliminaAbilitato(c.digitato, "100010"), c.abilitato) << c.digitato;
    // Even an empty card typed as empty stays disabled, so an empty card never enables deletion.
    EXPECT_FALSE(eliminaAbilitato("", ""));
}

TEST(GestioneArcieriRegole, RoleLists) {
    // Missing optional lists are added; a missing required one refuses the dialog.
    auto r = leggiRuoli(R"({"Admin":["1"],"Istruttori":["2"],"Gestore_gare":[],"Gestore_atleti":["2","1"]})");
    ASSERT_TRUE(r);
    EXPECT_TRUE((*r)["Contabile"].is_array());
    EXPECT_TRUE((*r)["Gestore_magazzino"].is_array());
    EXPECT_FALSE(leggiRuoli(R"({"Admin":[],"Istruttori":[],"Gestore_gare":[]})"));
    // A required entry that is an object rather than an array is refused like a missing one. Text
    // that is not JSON, or is not a JSON object, is refused too.
    EXPECT_FALSE(leggiRuoli(R"({"Admin":[],"Istruttori":{},"Gestore_gare":[],"Gestore_atleti":[]})"));
    EXPECT_FALSE(leggiRuoli("no"));
    EXPECT_FALSE(leggiRuoli(""));
    EXPECT_FALSE(leggiRuoli("[]"));

    // Here the administrator check reads "Admin", which holds "1" but not "2".
    EXPECT_TRUE(eAmministratore(*r, "1"));
    EXPECT_FALSE(eAmministratore(*r, "2"));
    EXPECT_TRUE(eAmministratore(Json::parse(R"({"Amministratori":["7"]})"), "7"));
    EXPECT_FALSE(eAmministratore(Json::parse(R"({"Admin":[],"Amministratori":["7"]})"), "7"))
        << "\"Amministratori\" counts only without \"Admin\"";

    // Member "2" appears in Istruttori and Gestore_atleti, so these sit at flags 0 and 2 of the
    // six.
    EXPECT_EQ(ruoliDelSocio(*r, "2"), (std::array<bool, 6>{true, false, true, false, false, false}));

    // All off: out of the six lists, "Admin" untouched even when it holds the member.
    auto spento = applicaRuoli(*r, "1", {});
    EXPECT_EQ(spento["Gestore_atleti"], Json::parse(R"(["2"])"));
    EXPECT_EQ(spento["Admin"], Json::parse(R"(["1"])"));
    // On: added once, at the end, other members kept.
    auto acceso = applicaRuoli(*r, "2", {true, true, true, false, false, true});
    // "2" was already an instructor and is not duplicated. Gestore_gare and Contabile were empty
    // and now hold it.
    EXPECT_EQ(acceso["Istruttori"], Json::parse(R"(["2"])"));
    EXPECT_EQ(acceso["Gestore_gare"], Json::parse(R"(["2"])"));
    EXPECT_EQ(acceso["Contabile"], Json::parse(R"(["2"])"));
    // The request is "set_ruoli||" followed by compact JSON. Any "||" inside a member id becomes a
    // space, so the separator cannot appear in the payload.
    EXPECT_EQ(richiestaSetRuoli(Json{{"Admin", Json::array({"a||b"})}}), R"(set_ruoli||{"Admin":["a b"]})");
}

TEST(GestioneArcieriRegole, NewMemberRequestAndRefusals) {
    // Each field is trimmed and its "||" becomes a space before joining with "||" after
    // "new_arciere".
    EXPECT_EQ(richiestaNuovoArciere(" Gara||x ", "Rossi", " 123 "), "new_arciere||Gara x||Rossi||123");
    // A name or surname that is blank after trimming yields no request.
    EXPECT_FALSE(richiestaNuovoArciere("Mario", "  ", "1"));
    EXPECT_FALSE(richiestaNuovoArciere("", "Rossi", "1"));
    // A server reply of "no", in any letter case, counts as a refusal; "ok" and an empty reply do
    // not.
    EXPECT_TRUE(rispostaRifiuto("no"));
    EXPECT_TRUE(rispostaRifiuto("No"));
    EXPECT_FALSE(rispostaRifiuto("ok"));
    EXPECT_FALSE(rispostaRifiuto(""));
}
