/*
 * Tests the home screen's rules, each with literal inputs and no widgets: the medical-certificate
 * banner against a fixed today, the staff area label picked from a role string, the tools grid for
 * a given width, the theme parameter added to tool links, the new-password checks and the reading
 * of the latest-messages reply. Table tests stream the input into each failure message, so a
 * failing row names itself.
 */
#include <gtest/gtest.h>

#include "app/home_regole.h"

using namespace tirella;

namespace {
// Returns a GDate by value. g_date_clear comes first because g_date_set_dmy expects an initialised
// date, and a bare stack struct would otherwise hold garbage.
GDate data(int d, int m, int y) {
    GDate g;
    g_date_clear(&g, 1);
    g_date_set_dmy(&g, GDateDay(d), GDateMonth(m), GDateYear(y));
    return g;
}
} // namespace

TEST(HomeRegole, CertificateBanner) {
    // Today is fixed at 15 March 2026, so every count below is relative to it. 16 March gives 1
    // day. 24 April gives 40 (16 days left in March plus 24). 25 April, at 41, gives no banner, so
    // the warning window ends at 40 days.
    GDate oggi = data(15, 3, 2026);
    struct Case {
        const char* scadenza;
        const char* testo; // nullptr: no banner
        // The colour is only compared when a text is expected; rows without a banner carry Rosso
        // just to fill the field.
        ColoreBanner colore;
    } cases[] = {
        {"2026-03-15", "Il tuo Certificato Medico scade OGGI!", ColoreBanner::Rosso},
        {"2026-03-16", "Il tuo Certificato Medico scade tra 1 giorni", ColoreBanner::Arancione},
        {"2026-04-24", "Il tuo Certificato Medico scade tra 40 giorni", ColoreBanner::Arancione},
        {"2026-04-25", nullptr, ColoreBanner::Rosso},
        {"2026-03-14", "Certificato Medico SCADUTO da 1 giorni!", ColoreBanner::Rosso},
        {"2026-03-15 23:59:59", "Il tuo Certificato Medico scade OGGI!", ColoreBanner::Rosso},
        {"20260316", "Il tuo Certificato Medico scade tra 1 giorni", ColoreBanner::Arancione},
        {"", nullptr, ColoreBanner::Rosso},
        {"null", nullptr, ColoreBanner::Rosso},
        {"15/03/2026", nullptr, ColoreBanner::Rosso},
        {"2026-02-30", nullptr, ColoreBanner::Rosso},
        {"domani", nullptr, ColoreBanner::Rosso},
    };
    // The rows show which dates are accepted. An ISO date is read with or without dashes and with
    // a trailing time. Empty text, "null", a day-first date, an impossible date such as 30
    // February and a word all give no banner.
    for (auto& c : cases) {
        auto b = bannerCertificato(c.scadenza, oggi);
        if (!c.testo) {
            EXPECT_FALSE(b) << c.scadenza;
            continue;
        }
        // ASSERT, not EXPECT, because the next lines dereference b and must not run when it is
        // empty.
        ASSERT_TRUE(b) << c.scadenza;
        EXPECT_EQ(b->testo, c.testo);
        EXPECT_EQ(b->colore, c.colore) << c.scadenza;
    }
    // Across the spring daylight-saving change the count stays exact.
    auto b = bannerCertificato("2026-03-30", data(28, 3, 2026));
    // 28 to 30 March 2026 spans Sunday 29 March. The expected 2 means days are counted by calendar
    // date, not by elapsed hours, which that night shortens.
    ASSERT_TRUE(b);
    EXPECT_EQ(b->testo, "Il tuo Certificato Medico scade tra 2 giorni");
}

// The rows show the precedence. A string with A_ gets the administrator panel. Am_ without A_ gets
// the coach area. Any G-prefixed code gets the management area, even alongside C_. C_ alone gets
// accounting. Empty or unknown text gives an empty label.
TEST(HomeRegole, StaffLabel) {
    struct Case {
        const char* ruoli;
        const char* etichetta;
    } cases[] = {
        {"A_Am_C_", "Pannello Amministratore"},
        {"C_", "Area Contabilità"},
        {"Am_C_", "Area Istruttore"},
        {"Gb_", "Area Gestione"},
        {"Gg_", "Area Gestione"},
        {"Ga_C_", "Area Gestione"},
        {"Gm_", "Area Gestione"},
        {"", ""},
        {"ok", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(etichettaStaff(c.ruoli), c.etichetta) << c.ruoli;
}

// 540 is the exact switch point, checked on both sides by the 539 and 540 rows. From there up the
// tiles sit five to a row with side 100, and the side never grows past 110.
TEST(HomeRegole, ToolsLayout) {
    auto wide = layoutStrumenti(540);
    EXPECT_FALSE(wide.grigliaDueRighe);
    EXPECT_EQ(wide.perRiga, 5);
    EXPECT_DOUBLE_EQ(wide.lato, 100);
    EXPECT_TRUE(layoutStrumenti(500).grigliaDueRighe);
    EXPECT_DOUBLE_EQ(layoutStrumenti(759).lato, 110) << "at most 110 (n = 6 would give 118)";
    EXPECT_FALSE(layoutStrumenti(540).grigliaDueRighe);
    EXPECT_TRUE(layoutStrumenti(539).grigliaDueRighe);
}

TEST(HomeRegole, ThemeParameterAndTools) {
    // The theme is added as mode=dark or mode=light, joined with ? when the URL has no query and
    // with & when it already has one.
    EXPECT_EQ(conParametroTema("https://s/vari/livella.html", true), "https://s/vari/livella.html?mode=dark");
    EXPECT_EQ(conParametroTema("https://s/vari/Calendario.php?a=1", false),
              "https://s/vari/Calendario.php?a=1&mode=light");
    // Only the size and the two ends of the tool list are checked, so reordering the middle
    // entries does not break this test.
    ASSERT_EQ(strumentiHome().size(), 10u);
    EXPECT_EQ(strumentiHome().front().titolo, "Ranking");
    EXPECT_TRUE(strumentiHome().front().federazione);
    EXPECT_EQ(strumentiHome().back().titolo, "Calendario");
}

// A field of eight spaces is reported as empty rather than measured, so blank text is caught
// before the length rule. Text holding || or &|& is refused even when both fields match. Eight
// accented letters pass.
TEST(HomeRegole, NewPasswordRules) {
    struct Case {
        const char* nuova;
        const char* conferma;
        const char* errore; // nullptr: accepted
    } cases[] = {
        {"abcdefgh", "abcdefgX", "Errore, le password non corrispondono"},
        {"abcd||efgh", "abcd||efgh", "Errore, caratteri non accettati"},
        {"abc&|&defgh", "abc&|&defgh", "Errore, caratteri non accettati"},
        {"        ", "        ", "Errore, completa i campi"},
        {"", "", "Errore, completa i campi"},
        {"abcdefg", "abcdefg", "Errore, minimo 8 caratteri"},
        {"abcdefgh", "abcdefgh", nullptr},
        {"èèèèèèèè", "èèèèèèèè", nullptr},
    };
    for (auto& c : cases) {
        auto e = controllaNuovaPassword(c.nuova, c.conferma);
        if (c.errore)
            EXPECT_EQ(e, c.errore) << c.nuova;
        else
            EXPECT_FALSE(e) << c.nuova;
    }
}

// Only the objects of the JSON array are kept; numbers, strings, null and nested arrays are
// dropped, so A and B end up at indices 0 and 1. Empty text, "no" and [] all mean no messages. An
// object, broken JSON or a bare string throw std::runtime_error, which callers must catch.
TEST(HomeRegole, LatestMessagesSkipWhatIsNotAMessage) {
    EXPECT_TRUE(leggiUltimiMessaggi("[1,2,3]").empty());
    auto m = leggiUltimiMessaggi(R"([{"titolo":"A"},"x",null,[],{"titolo":"B"}])");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1]["titolo"], "B");
    for (const char* nessuno : {"", "no", "[]"})
        EXPECT_TRUE(leggiUltimiMessaggi(nessuno).empty()) << nessuno;
    for (const char* cattivo : {"{}", "{non json", "\"testo\""})
        EXPECT_THROW(leggiUltimiMessaggi(cattivo), std::runtime_error) << cattivo;
}
