/*
 * Tests the shared global data and its date rules: matching a birth date against a given day,
 * choosing the holiday logo from 8 December to 6 January, and saving and reloading the archer
 * record with its last-modified stamp through a PreferenceStore file. The record and the stamp are
 * process-wide statics, so each test that sets them empties them again. The DatiLocali fixture
 * makes a fresh temporary directory for each test and removes the file and the directory
 * afterwards. Store writes, saving and loading are tasks that runTask drives to completion, and
 * every store has loadNow called on it before use.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "tests/support/loop.h"

using namespace std::chrono;
using tirella::DatiGlobali;
using tirella::Json;

namespace {

// Builds a chrono calendar day from year, month and day numbers.
year_month_day giorno(int a, unsigned m, unsigned g) {
    return year(a) / month(m) / day(g);
}

struct CasoCompleanno {
    const char* testo;
    year_month_day oggi;
    bool atteso;
};

// Only day and month are compared. Day-first dates take "/" or "-", year-first ones take "-" with
// an optional time, and a one-digit month is read; a 29 February birth matches on a leap-year 29
// February.
TEST(IsCompleanno, FormatiDellaDataDiNascita) {
    const auto bisestile = giorno(2028, 2, 29);
    const CasoCompleanno casi[] = {
        {"29/02/2000", bisestile, true},
        {"2000-02-29 00:00:00", bisestile, true},
        {"29-02-2000", bisestile, true},
        {"2000-02-29", bisestile, true},
        {"28/02/2000", bisestile, false},
        {"02/29/2000", bisestile, false}, // day first: month 29 never matches
        {"29022000", bisestile, false},   // neither "/" nor "-"
        {"29.02.2000", bisestile, false},
        {"", bisestile, false},
        {"abc/def", bisestile, false},
        {"2000-02", bisestile, false},
        {"29/02", bisestile, true}, // the year is never compared
        {"14/05/1990", giorno(2026, 5, 14), true},
        {"1990-05-14 10:30", giorno(2026, 5, 14), true},
        {"14-5-1990", giorno(2026, 5, 14), true},
    };
    for (auto& c : casi)
        EXPECT_EQ(tirella::eCompleanno(c.testo, c.oggi), c.atteso) << c.testo;
}

// The birth date is read from data_di_nascita in the shared record. A missing field, a number
// instead of a string, or a record that is an array all give false without throwing; the last line
// empties the record for the tests that follow.
TEST(IsCompleanno, LeggeIlRecordENonFallisceMai) {
    auto oggi = giorno(2028, 2, 29);
    DatiGlobali::arciere = Json{{"data_di_nascita", "29/02/2000"}};
    EXPECT_TRUE(DatiGlobali::isCompleanno(oggi));
    DatiGlobali::arciere = Json::object();
    EXPECT_FALSE(DatiGlobali::isCompleanno(oggi));
    DatiGlobali::arciere = Json{{"data_di_nascita", 20000229}};
    EXPECT_FALSE(DatiGlobali::isCompleanno(oggi));
    DatiGlobali::arciere = Json::array();
    EXPECT_FALSE(DatiGlobali::isCompleanno(oggi));
    DatiGlobali::arciere = Json::object();
}

// The holiday logo runs from 8 December through 6 January, across the change of year, and both
// ends are included; the small logo adds "_50" to either name.
TEST(PercorsoLogo, PeriodoFestivoDall8DicembreAl6Gennaio) {
    const std::string normale = "assets/images/logo.png", festivo = "assets/images/Tirella_natale.png";
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2026, 12, 7)), normale);
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2026, 12, 8)), festivo);
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2026, 12, 31)), festivo);
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2027, 1, 1)), festivo);
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2027, 1, 6)), festivo);
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2027, 1, 7)), normale);
    EXPECT_EQ(DatiGlobali::percorsoLogo(giorno(2027, 11, 8)), normale);
    EXPECT_EQ(DatiGlobali::percorsoLogoPiccolo(giorno(2026, 12, 7)), "assets/images/logo_50.png");
    EXPECT_EQ(DatiGlobali::percorsoLogoPiccolo(giorno(2026, 12, 8)), "assets/images/Tirella_natale_50.png");
}

class DatiLocali : public ::testing::Test {
protected:
    void SetUp() override {
        // g_dir_make_tmp returns a newly allocated path, so it is copied and then freed.
        gchar* d = g_dir_make_tmp("tirella-dati-XXXXXX", nullptr);
        m_dir = d;
        g_free(d);
        DatiGlobali::arciere = Json::object();
        tirella::ultimaModifica.clear();
    }
    void TearDown() override {
        // The file goes first, because g_rmdir removes only an empty directory.
        g_remove((m_dir + "/preferenze.json").c_str());
        g_rmdir(m_dir.c_str());
        DatiGlobali::arciere = Json::object();
        tirella::ultimaModifica.clear();
    }
    std::string percorso() const { return m_dir + "/preferenze.json"; }
    std::string m_dir;
};

// The inner block destroys the first store before a second one reads the same path; the record
// comes back with its keys in the order written, not sorted.
TEST_F(DatiLocali, SalvaECaricaMantenendoLOrdineDelleChiavi) {
    {
        tirella::PreferenceStore store(percorso());
        store.loadNow();
        DatiGlobali::arciere = Json::parse(R"({"tessera":"7","zeta":1,"Archi":[],"alfa":{"b":1,"a":2}})");
        tirella::ultimaModifica = "2026-01-01 10:00:00";
        tirella::test::runTask(DatiGlobali::salvaDatiLocale(&store));
    }
    DatiGlobali::arciere = Json::object();
    tirella::ultimaModifica.clear();
    tirella::PreferenceStore riletto(percorso());
    riletto.loadNow();
    tirella::test::runTask(DatiGlobali::caricaDatiLocale(&riletto));
    EXPECT_EQ(DatiGlobali::arciere.dump(), R"({"tessera":"7","zeta":1,"Archi":[],"alfa":{"b":1,"a":2}})");
    EXPECT_EQ(tirella::ultimaModifica, "2026-01-01 10:00:00");
}

// Truncated JSON, an array and null each make the load throw, and the record and stamp keep their
// old values even though a new stamp was stored.
TEST_F(DatiLocali, RecordDanneggiatoFallisceSenzaToccareRecordEStamp) {
    // A stamp restored beside a lost record would make the login skip the download.
    for (const char* danneggiato : {R"({"tessera":"7",)", "[1,2]", "null"}) {
        tirella::PreferenceStore store(percorso());
        store.loadNow();
        tirella::test::runTask(store.setString(tirella::chiavi::arciereJson, danneggiato));
        tirella::test::runTask(store.setString(tirella::chiavi::ultimaModifica, "nuovo"));
        DatiGlobali::arciere = Json{{"tessera", "precedente"}};
        tirella::ultimaModifica = "vecchio";
        EXPECT_THROW(tirella::test::runTask(DatiGlobali::caricaDatiLocale(&store)), std::exception) << danneggiato;
        EXPECT_EQ(DatiGlobali::arciere["tessera"], "precedente");
        EXPECT_EQ(tirella::ultimaModifica, "vecchio");
    }
}

// With nothing saved, loading keeps the record and leaves the stamp as emptied in SetUp.
TEST_F(DatiLocali, SenzaDatiSalvatiNonCambiaNulla) {
    tirella::PreferenceStore store(percorso());
    store.loadNow();
    DatiGlobali::arciere = Json{{"tessera", "1"}};
    tirella::test::runTask(DatiGlobali::caricaDatiLocale(&store));
    EXPECT_EQ(DatiGlobali::arciere["tessera"], "1");
    EXPECT_EQ(tirella::ultimaModifica, "");
}

} // namespace
