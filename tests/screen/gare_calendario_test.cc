// The national calendar: the search page as a Lite page and as a pushed page, its results with
// the one scroll to this month's header, and the read-only detail they open.
#include <gtest/gtest.h>

#include <chrono>

#include "app/dati_globali.h"
#include "app/dettaglio_gara.h"
#include "app/gare_italia_page.h"
#include "app/gestore_rete.h"
#include "app/lista_gare.h"
#include "app/main.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// "dd/mm/yyyy" some months from now (the first of that month).
std::string meseTra(int mesi) {
    // Takes local now and shifts it by mesi months; g_date_time_add_months carries across years.
    // The format forces day 01, so 3 months from November yields "01/02/<next year>".
    GDateTime* t = g_date_time_new_now_local();
    GDateTime* d = g_date_time_add_months(t, mesi);
    gchar* s = g_date_time_format(d, "01/%m/%Y");
    std::string out = s;
    g_free(s);
    g_date_time_unref(d);
    g_date_time_unref(t);
    return out;
}

// Every URL the fake downloader receives, in order. SetUp clears it.
std::vector<std::string> richieste;
std::string rispostaCalendario;

// Fake downloader installed by the fixture. It always answers 200, and only the calendar endpoint
// gets rispostaCalendario as its body; every other URL gets an empty body.
Task<HttpResponse> sitoFinto(std::string url) {
    richieste.push_back(url);
    HttpResponse r;
    r.status = 200;
    if (url.find("/get_gare_italia.php") != std::string::npos) r.body = rispostaCalendario;
    co_return r;
}

// Builds four competitions per month offset, numbered from 1 across all months, with "18 m" for
// even k and "3D" for odd. For {-3,-2,-1,0,1} that gives 20 entries, and this month's first is
// "Luogo 13", "18 m".
Json calendario(const std::vector<int>& mesi) {
    Json gare = Json::array();
    int n = 0;
    for (int m : mesi)
        for (int k = 0; k < 4; ++k)
            gare.push_back(Json{{"data", meseTra(m)},
                                {"localita", "Luogo " + std::to_string(++n) + " (MI)"},
                                {"tipologia", k % 2 ? "3D" : "18 m"},
                                {"codice", "C" + std::to_string(n)},
                                {"societa", "08/1 - Arcieri"}});
    return Json{{"gare", gare}};
}

// A page that shows the calendar as the Lite screen does: as the body of another page.
class CorniceLite : public Page {
public:
    // Builds the calendar in its Lite form (true) and puts only its content in this page's body,
    // so the title shown stays this page's own.
    void build() override {
        scaffold().setTitle("Rirovor Adaz");
        gare = std::make_shared<GareItaliaPage>(true);
        scaffold().setBody(gare->contenuto());
    }
    std::shared_ptr<GareItaliaPage> gare;
};

// SetUp clears the recorded requests and the cache, installs the fake downloader and swaps in a
// test archer, saving the old one. It then narrows the window and starts from a Home page.
// TearDown undoes these steps.
class Calendario : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        richieste.clear();
        // Without this, replies cached by an earlier test could be served instead of reaching
        // sitoFinto.
        GestoreRete::svuotaCache();
        GestoreRete::impostaScaricatore(sitoFinto);
        m_arcierePrima = DatiGlobali::arciere;
        DatiGlobali::arciere = Json{{"tessera", "1001"}, {"nome", "Anna"}, {"cognome", "Rossi"}};
        window().resize(420, 760);
        nav().clearAndShow(std::make_shared<PaginaVuota>("Home"));
    }
    void TearDown() override {
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(50ms);
        GestoreRete::impostaScaricatore(nullptr);
        GestoreRete::svuotaCache();
        DatiGlobali::arciere = m_arcierePrima;
        applyTheme(false);
        ScreenTest::TearDown();
    }

    // Returns the top page as a results page, or null when the top page is of another type. Tests
    // poll it until results are on top and done loading.
    std::shared_ptr<GareRegionePage> risultati() { return std::dynamic_pointer_cast<GareRegionePage>(nav().top()); }

private:
    Json m_arcierePrima;
};

TEST_F(Calendario, LitePageOpensResultsScrolledOnceAndAReadOnlyDetail) {
    rispostaCalendario = calendario({-3, -2, -1, 0, 1}).dump();
    auto cornice = std::make_shared<CorniceLite>();
    nav().show(cornice);
    settle();
    auto& gare = *cornice->gare;
    // Its own title bar never shows: the page is a body of the Lite screen.
    EXPECT_EQ(cornice->scaffold().title(), "Rirovor Adaz");
    // At 420 pixels wide, the region grid is expected to settle at two columns.
    EXPECT_TRUE(waitFor([&] { return gare.colonne() == 2; })) << gare.colonne();
    screenshot("calendario_lite");

    auto* lombardia = gare.pulsanteRegione("Lombardia");
    ASSERT_NE(lombardia, nullptr);
    click(*lombardia);
    ASSERT_TRUE(waitFor([&] { return risultati() && !risultati()->caricamento(); }));
    auto r = risultati();
    EXPECT_EQ(r->scaffold().title(), "Gare Lombardia");
    // A single request shows the region button fetched the calendar exactly once.
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_NE(richieste[0].find("/get_gare_italia.php?regione=4&dal="), std::string::npos);
    // Five months times four gives 20 cards. Months -3 to -1 fill indices 0 to 11, so this month's
    // first card is row 12.
    ASSERT_EQ(r->lista().numeroCarte(), 20u);
    EXPECT_EQ(r->rigaBersaglio(), 12u);
    ASSERT_TRUE(waitFor([&] { return r->scorrimentoFatto(); }));
    settle(800ms);
    // This month's header stands at the top (or as near as the end of the list allows), placed
    // before any card above it had a widget.
    auto adj = r->scorrimento().get_vadjustment();
    int y = r->lista().cima(12);
    EXPECT_GT(y, 0);
    // The header's top is the target, clamped to upper minus page size when the list ends too soon
    // to bring it to the top.
    EXPECT_NEAR(adj->get_value(), std::min(double(y), adj->get_upper() - adj->get_page_size()), 2);
    auto* mese = r->lista().intestazione(12);
    ASSERT_NE(mese, nullptr);
    EXPECT_TRUE(mese->get_mapped());
    EXPECT_EQ(r->lista().carta(0), nullptr) << "the first card is far above the view";
    screenshot("calendario_risultati");

    // Scrolled by hand, it stays: the scroll happens once per page.
    adj->set_value(0);
    settle(700ms);
    EXPECT_EQ(adj->get_value(), 0);
    ASSERT_NE(r->lista().carta(0), nullptr);

    // Back down by hand: the card under the pointer opens its own competition, whichever widget shows it.
    adj->set_value(r->lista().cima(12));
    settle();
    auto* carta = r->lista().carta(12);
    ASSERT_NE(carta, nullptr);
    // The accessible name joins place, date and type: card 12 is "Luogo 13" this month, "18 m".
    EXPECT_EQ(carta->get_accessible()->get_name(), "Luogo 13 (MI), " + meseTra(0) + " • 18 m");
    click(*carta);
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<DettaglioGaraPage>(nav().top()) != nullptr; }));
    auto d = std::dynamic_pointer_cast<DettaglioGaraPage>(nav().top());
    settle();
    // Opened from the calendar, the detail has no registrations section.
    EXPECT_FALSE(d->sezioneIscrizioni());
    EXPECT_EQ(d->testoSocieta().get_text(), "08/1 - Arcieri");
    EXPECT_NE(trova(d->colonna(), "Luogo 13 (MI)"), nullptr);
    // The society code "08/1" appears in the logo path with its slash escaped as %2F.
    EXPECT_NE(d->indirizzoLogo().find("/LogoSocieta/08%2F1.png"), std::string::npos);
    screenshot("calendario_dettaglio_lite");
    // Nothing was written into the record.
    EXPECT_FALSE(DatiGlobali::arciere.contains("vet"));
}

// With only past months there is no target row, so no scroll is done and the view stays at 0.
TEST_F(Calendario, AllPastResultsAreNotScrolledAndEmptyRepliesSayNothingFound) {
    rispostaCalendario = calendario({-6, -5, -4, -3, -2}).dump();
    auto p = std::make_shared<GareItaliaPage>(false);
    nav().show(p);
    settle();
    EXPECT_EQ(p->scaffold().title(), "Gare d'Italia");
    click(*p->pulsanteRegione("Veneto"));
    ASSERT_TRUE(waitFor([&] { return risultati() && !risultati()->caricamento(); }));
    auto r = risultati();
    settle(800ms);
    EXPECT_EQ(r->rigaBersaglio(), std::nullopt);
    EXPECT_FALSE(r->scorrimentoFatto());
    EXPECT_EQ(r->scorrimento().get_vadjustment()->get_value(), 0);

    nav().pop();
    settle();
    // An empty JSON array gives a results page with its empty-list text showing.
    rispostaCalendario = "[]";
    p->impostaPeriodo(Periodo{{2025, 3, 3}, {2025, 4, 9}});
    click(p->pulsanteAvvia());
    ASSERT_TRUE(waitFor([&] { return risultati() && !risultati()->caricamento(); }));
    EXPECT_EQ(risultati()->scaffold().title(), "Risultati Ricerca");
    EXPECT_TRUE(risultati()->testoVuoto().is_visible());
    // A period search sends both dates in year-month-day form.
    EXPECT_NE(richieste.back().find("/get_gare_italia.php?dal=2025-03-03&al=2025-04-09"), std::string::npos);
}

TEST_F(Calendario, TabReachesEveryRegionInGridOrderAndEnterOpensIt) {
    rispostaCalendario = calendario({0}).dump();
    auto p = std::make_shared<GareItaliaPage>(false);
    nav().show(p);
    settle();
    // From the closed filter panel, whose controls take no Tab while hidden.
    p->pannelloAvanzato().grab_focus();
    std::vector<std::string> visti, attesi;
    for (const auto& r : regioniGare()) {
        attesi.push_back(r.chiave);
        key(GDK_KEY_Tab);
        settle(30ms);
        auto* f = window().get_focus();
        // Records the focused widget's accessible name, or an empty string when nothing has focus.
        visti.push_back(f ? std::string(f->get_accessible()->get_name()) : std::string());
    }
    EXPECT_EQ(visti, attesi);
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return risultati() && !risultati()->caricamento(); }));
    EXPECT_EQ(risultati()->scaffold().title(), "Gare " + attesi.back());
}

// The dialog's result is stored type-erased in esito. A confirmed DialogScelta yields a vector of
// strings.
Task<void> mostraScelta(std::shared_ptr<DialogScelta> d, std::any* esito) {
    *esito = co_await Overlay::instance().showDialog(d, true);
}

TEST_F(Calendario, ChooserFiltersTicksACopyAndResetClears) {
    auto p = std::make_shared<GareItaliaPage>(false);
    nav().show(p);
    settle();
    p->pannelloAvanzato().set_expanded(true);
    settle();
    screenshot("calendario_avanzata");

    // Lazio is ticked from the start, so confirming after ticking Veneto returns both, in that
    // order.
    auto d = std::make_shared<DialogScelta>("Scegli Regioni", vociRegioni(), std::vector<std::string>{"Lazio"});
    std::any esito;
    spawn(mostraScelta(d, &esito), "test: ");
    settle();
    // Focus starts in "Cerca...".
    EXPECT_EQ(window().get_focus(), static_cast<Gtk::Widget*>(&d->cerca()));
    d->cerca().set_text("ven");
    // Waits 400 ms for the filter on "ven" to apply. Two rows remain, the second labelled Veneto.
    settle(400ms);
    auto righe = d->righe();
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[1]->get_label(), "Veneto");
    righe[1]->set_active(true);
    screenshot("calendario_scelta_regioni");
    EXPECT_EQ(d->scelte(), (std::vector<std::string>{"Lazio", "Veneto"}));
    click(d->conferma());
    settle();
    auto* scelte = std::any_cast<std::vector<std::string>>(&esito);
    ASSERT_NE(scelte, nullptr);
    EXPECT_EQ(*scelte, (std::vector<std::string>{"Lazio", "Veneto"}));

    // The page's own chooser: "Annulla" keeps the choice as it was.
    spawn(p->_scegliTipi(), "test: ");
    settle();
    ASSERT_TRUE(overlay().hasModal());
    overlay().dismissTop();
    settle();
    EXPECT_TRUE(p->tipiScelti().empty());

    p->impostaPeriodo(Periodo{{2025, 3, 3}, {2025, 4, 9}});
    // Class G shows up as idClasseEvento=G in the advanced address. Reset leaves just the bare
    // endpoint with "?" and clears the class choice.
    p->sceltaClasse().set_active_id("G");
    EXPECT_NE(p->indirizzoAvanzato().find("idClasseEvento=G"), std::string::npos);
    click(p->pulsanteResetta());
    std::string indirizzo = p->indirizzoAvanzato();
    EXPECT_EQ(indirizzo.substr(indirizzo.find("/get")), "/get_gare_italia.php?");
    EXPECT_EQ(p->sceltaClasse().get_active_id(), "");
}

} // namespace
} // namespace tirella::test
