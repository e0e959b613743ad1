// The training charts built under Xvfb: the member's chart on the archer record (empty text,
// calculations, the change counter, taps) and the coach's chart with its shared-trainings request.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/dati_globali.h"
#include "app/dettaglio_allenamento_page.h"
#include "app/grafico_allenamenti.h"
#include "app/main.h"
#include "app/score_record.h"
#include "app/web_view_page.h"
#include "engine/ui/services.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Builds a score link whose only varying part is the tot= value in the fragment; the tests expect
// the chart to plot that total, e.g. visuale(287) yields the single value 287.
std::string visuale(int tot) {
    return "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A&tessera=123#frecce=3&bersagli=1&d=x&tot=" +
           std::to_string(tot);
}

// "dd-MM-yyyy" of today minus some days.
std::string giornoFa(int giorni) {
    // Counts back from the local clock and formats as day-month-year; each GDateTime and the
    // formatted string are owned here and released before returning.
    GDateTime* t = g_date_time_new_now_local();
    GDateTime* d = g_date_time_add_days(t, -giorni);
    gchar* s = g_date_time_format(d, "%d-%m-%Y");
    std::string out = s;
    g_free(s);
    g_date_time_unref(d);
    g_date_time_unref(t);
    return out;
}

// One training in the shape the vet lists hold: each link in "score" adds a value, and the
// calculation combines a day's values, e.g. links 280 and 300 on one day give 290 as the average,
// 580 as the sum and 300 as the best.
Json allenamento(const std::string& data, const std::string& tipo, std::vector<std::string> links) {
    return Json{{"data", data}, {"tipo", tipo}, {"score", links}};
}

// Records each URL it is asked to open and reports every launch as possible and done, so the test
// can read back what a tap opened.
struct FintoBrowser : UrlOpener {
    std::vector<std::string> aperti;
    Task<bool> canLaunch(std::string) override { co_return true; }
    Task<bool> launch(std::string u) override {
        aperti.push_back(u);
        co_return true;
    }
};

class GraficoTest : public ScreenTest {
protected:
    // The global archer record is saved so TearDown can put it back, and a blank "Home" page gives
    // each test a known navigation depth before the chart is pushed.
    void SetUp() override {
        ScreenTest::SetUp();
        m_arcierePrima = DatiGlobali::arciere;
        nav().clearAndShow(std::make_shared<PaginaVuota>("Home"));
        settle(50ms);
    }
    // The light theme comes back before the base teardown, so a dark screenshot test does not
    // leave its theme for the next one.
    void TearDown() override {
        applyTheme(false);
        ScreenTest::TearDown();
        DatiGlobali::arciere = m_arcierePrima;
    }
    void impostaVet(Json personali, Json assegnati = Json::array()) {
        // Slot 1 holds the personal trainings and slot 2 the assigned ones, as the "Personali" and
        // "Assegnati" cases below show; slot 0 is an empty list and slot 3 an empty string.
        DatiGlobali::arciere = Json{{"tessera", "123"}, {"vet", Json::array({Json::array(), personali, assegnati, ""})}};
    }
    template <class W>
    void mostra(W& w) {
        nav().show(std::make_shared<PaginaOspite>(w, "Allenamenti", 620, true));
        settle();
    }
    // The combo's accessible name must equal the selector label, and set_active_id must accept the
    // option id; an ASSERT here returns only from this helper, so the calling test carries on
    // after a failure.
    static void scegli(SchedaGraficoAllenamenti& g, const std::string& selettore, const std::string& opzione) {
        auto* c = g.selettore(selettore);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(std::string(c->get_accessible()->get_name()), selettore);
        ASSERT_TRUE(c->set_active_id(opzione)) << opzione;
    }
    // The description lists the plotted points as "dd/MM: value", which test 102 builds from the
    // date.
    static std::string descrizione(SchedaGraficoAllenamenti& g) { return g.area().get_accessible()->get_description(); }
    // Empty means the text is mapped and the drawing area is not, so a state showing both counts
    // as a failure.
    static bool vuoto(SchedaGraficoAllenamenti& g) { return g.messaggioVuoto().get_mapped() && !g.area().get_mapped(); }

    Json m_arcierePrima;
};

TEST_F(GraficoTest, EmptyRecordShowsTheTextAndTheChangeCounterBringsThePoint) {
    DatiGlobali::arciere = Json{{"tessera", "123"}};
    GraficoAllenamentiWidget g;
    mostra(g);
    EXPECT_TRUE(vuoto(g));
    EXPECT_EQ(g.messaggioVuoto().get_text(), "Nessun dato per questo periodo");
    EXPECT_TRUE(g.valoriMostrati().empty());
    screenshot("allenamenti_grafico_vuoto");

    // A training saved elsewhere: the counter moves and the chart rebuilds on its own.
    impostaVet(Json::array({allenamento(giornoFa(0), "Indoor, V.40cm", {visuale(287)})}));
    // The widget is given no direct call here: after the record changes, only moving the change
    // counter and letting the loop run must bring the new point.
    DatiGlobali::incrementaTrigger();
    settle();
    EXPECT_FALSE(vuoto(g));
    EXPECT_EQ(g.valoriMostrati(), std::vector<double>{287});
    // From "dd-MM-yyyy", substr(0,2) is the day and substr(3,2) the month, so the expected text is
    // "dd/MM: 287".
    EXPECT_EQ(descrizione(g), giornoFa(0).substr(0, 2) + "/" + giornoFa(0).substr(3, 2) + ": 287");
}

TEST_F(GraficoTest, CalculationTypeAndSourceChangeWhatIsPlotted) {
    // Personal: today 280 and 300 (Indoor), three days ago 610 (Targa); assigned: today 250
    // (Indoor). The default view shows only today's personal Indoor point.
    impostaVet(Json::array({allenamento(giornoFa(0), "Indoor", {visuale(280), visuale(300)}),
                            allenamento(giornoFa(3), "Targa, V.122cm", {visuale(610)})}),
               Json::array({allenamento(giornoFa(0), "Indoor", {visuale(250)})}));
    GraficoAllenamentiWidget g;
    mostra(g);
    // Each case changes one selector and keeps the earlier choices, so the expected values follow
    // from the whole sequence: with "Entrambi" and the average, today's 280, 300 and 250 give
    // 830/3; then "Assegnati" leaves 250.
    struct Caso {
        const char *selettore, *opzione;
        std::vector<double> valori;
    } casi[] = {
        {"Calcolo", "Media Giornaliera", {290}}, // the default
        {"Calcolo", "Somma Giornaliera", {580}},
        {"Calcolo", "Miglior Punteggio", {300}},
        {"Sorgente", "Entrambi", {300}},
        {"Calcolo", "Media Giornaliera", {830.0 / 3}},
        {"Sorgente", "Assegnati", {250}},
        {"Tipo", "Targa", {}},                     // the Targa training is personal
        {"Sorgente", "Personali", {610}},
        {"Tipo", "HF", {}},
    };
    for (const auto& c : casi) {
        scegli(g, c.selettore, c.opzione);
        settle(50ms);
        EXPECT_EQ(g.valoriMostrati(), c.valori) << c.selettore << " " << c.opzione;
        EXPECT_EQ(vuoto(g), c.valori.empty()) << c.selettore << " " << c.opzione;
    }
}

TEST_F(GraficoTest, TapOpensTheTrainingOnlyWithin30px) {
    // One point: the Indoor training, second in the stored list.
    impostaVet(Json::array({allenamento(giornoFa(1), "HF", {visuale(100)}),
                            allenamento(giornoFa(0), "Indoor", {visuale(280)})}));
    GraficoAllenamentiWidget g;
    mostra(g);
    // The HF training is left out by the default type, so the one point comes from the Indoor
    // entry at index 1 of the stored list.
    ASSERT_EQ(g.punti().size(), 1u);
    EXPECT_EQ(g.punti()[0].indice, 1u);
    EXPECT_EQ(g.punti()[0].posizione, 1u);
    // The lone point is taken at the middle of a band starting 40 px in and 60 px narrower than
    // the area; for a 560 px area that is 40 + 250 = 290.
    double centro = 40 + (g.area().get_allocated_width() - 60) / 2.0;
    size_t prima = nav().depth();
    // 31 px right of the point must not navigate, while 29 px left must push the detail page, so
    // the reach is checked on both sides of 30.
    tap(g.area(), centro + 31, 120);
    settle(100ms);
    EXPECT_EQ(nav().depth(), prima);
    tap(g.area(), centro - 29, 120);
    settle(100ms);
    ASSERT_EQ(nav().depth(), prima + 1);
    EXPECT_NE(std::dynamic_pointer_cast<DettaglioAllenamentoPage>(nav().top()), nullptr);
}

TEST_F(GraficoTest, ScreenshotsOfAWeekInLightAndDark) {
    Json personali = Json::array();
    // Seven days, oldest first, so the values appear in this order on the chart.
    int valori[] = {281, 296, 274, 301, 288, 305, 299};
    for (int i = 0; i < 7; ++i)
        personali.push_back(allenamento(giornoFa(6 - i), "Indoor, V.40cmR.", {visuale(valori[i])}));
    impostaVet(personali);
    GraficoAllenamentiWidget g;
    mostra(g);
    EXPECT_EQ(g.valoriMostrati().size(), 7u);
    screenshot("allenamenti_grafico_light");
    applyTheme(true);
    screenshot("allenamenti_grafico_dark");
}

// ---- Coach's chart ----

Task<std::string> attendi(std::shared_ptr<Completer<std::string>> c) { co_return co_await c->wait(10s); }

TEST_F(GraficoTest, CoachChartShowsProgressUntilTheSharedTrainingsArrive) {
    auto browser = std::make_shared<FintoBrowser>();
    PluginRegistry::instance().set<UrlOpener>(browser);
    auto risposta = std::make_shared<Completer<std::string>>();
    std::vector<std::string> inviati;
    Json assegnati = Json::array({allenamento(giornoFa(0), "Indoor", {visuale(270)}),
                                  allenamento(giornoFa(2), "Indoor", {visuale(240)})});
    // The callback records the request text and returns a task that waits on `risposta`, so the
    // widget stays loading until the test completes it.
    GraficoAtletaAdminWidget g("456", assegnati, [&](std::string t) {
        inviati.push_back(t);
        return attendi(risposta);
    });
    mostra(g);
    EXPECT_EQ(inviati, std::vector<std::string>{"get_allenamenti_publici||456"});
    EXPECT_TRUE(g.inCaricamento());
    EXPECT_TRUE(g.progresso().get_mapped());
    EXPECT_TRUE(g.progresso().property_active());
    screenshot("allenamenti_grafico_atleta_attesa");

    Json condivisi = Json::array({allenamento(giornoFa(0), "Indoor", {visuale(250)})});
    risposta->complete(condivisi.dump());
    settle();
    EXPECT_FALSE(g.inCaricamento());
    EXPECT_FALSE(g.progresso().get_mapped());
    // "Assegnati" first, as the coach's chart starts; then the shared and both.
    EXPECT_EQ(g.impostazioni().sorgente, "Assegnati");
    // Oldest first: the 240 from two days ago, then today's 270.
    EXPECT_EQ(g.valoriMostrati(), (std::vector<double>{240, 270}));
    std::vector<std::string> sorgenti;
    // Column 0 of each model row holds the option, so this reads the source choices in their shown
    // order.
    for (auto& r : g.selettore("Sorgente")->get_model()->children()) {
        Glib::ustring s;
        r.get_value(0, s);
        sorgenti.push_back(s);
    }
    EXPECT_EQ(sorgenti, (std::vector<std::string>{"Condivisi", "Assegnati", "Entrambi"}));
    scegli(g, "Sorgente", "Entrambi");
    // Today now has the assigned 270 and the shared 250, averaged to 260; two days ago keeps 240.
    EXPECT_EQ(g.valoriMostrati(), (std::vector<double>{240, 260}));
    screenshot("allenamenti_grafico_atleta_light");
    applyTheme(true);
    screenshot("allenamenti_grafico_atleta_dark");
    applyTheme(false);

    // A tap on the last point opens that day's last score link in the browser.
    scegli(g, "Sorgente", "Condivisi");
    ASSERT_EQ(g.punti().size(), 1u);
    double centro = 40 + (g.area().get_allocated_width() - 60) / 2.0;
    // 10 px from the single point is within reach; the launch runs as a task, so the test waits
    // for the browser to record it.
    tap(g.area(), centro + 10, 100);
    EXPECT_TRUE(waitFor([&] { return !browser->aperti.empty(); }, 2s));
    EXPECT_EQ(browser->aperti, std::vector<std::string>{visuale(250)});
}

// The co_return makes this a coroutine, so the throw belongs to its body and reaches the widget
// however Task delivers a failing body.
Task<std::string> fallisce() {
    throw std::runtime_error("link caduto");
    co_return "";
}

TEST_F(GraficoTest, CoachChartWithoutLinkOrWithAFailedRequestShowsTheAssigned) {
    Json assegnati = Json::array({allenamento(giornoFa(0), "Indoor", {visuale(270)})});
    // With an empty callback no request is made, and the assigned values are there at once,
    // without showing the widget or running the loop.
    GraficoAtletaAdminWidget senzaLink("456", assegnati, {});
    EXPECT_FALSE(senzaLink.inCaricamento());
    EXPECT_EQ(senzaLink.valoriMostrati(), std::vector<double>{270});

    // "!" makes the request throw; the other replies are "no", an empty text and a JSON object
    // that is not a list. Each must end the loading with no shared trainings.
    for (const char* r : {"!", "no", "", "{\"non\":\"lista\"}"}) {
        GraficoAtletaAdminWidget g("456", assegnati, [r](std::string) {
            // The completer is completed before it is awaited, so the reply is ready at once.
            return std::string(r) == "!" ? fallisce() : attendi([r] {
                auto c = std::make_shared<Completer<std::string>>();
                c->complete(std::string(r));
                return c;
            }());
        });
        // Even a ready reply is handled through the main loop, so the end of loading is awaited
        // rather than checked at once.
        ASSERT_TRUE(waitFor([&] { return !g.inCaricamento(); }, 2s)) << r;
        scegli(g, "Sorgente", "Condivisi");
        EXPECT_TRUE(g.valoriMostrati().empty()) << r;
        scegli(g, "Sorgente", "Entrambi");
        EXPECT_EQ(g.valoriMostrati(), std::vector<double>{270}) << r;
    }
}

}  // namespace
}  // namespace tirella::test
