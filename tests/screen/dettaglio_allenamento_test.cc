// The training detail driven through its widgets: personal and assigned trainings, the text
// autosave, attachments, adding, opening and deleting score sheets, the PDF export and the save on
// leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "app/dati_globali.h"
#include "app/dettaglio_allenamento_page.h"
#include "app/visualizza_allegato_page.h"
#include "app/main.h"
#include "app/score_link.h"
#include "app/score_page.h"
#include "app/score_visuale_paggina.h"
#include "engine/settings.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// The address every score link in these tests is built from. A card whose link is exactly this
// value adds nothing to the total: with it beside a saved link totalling 34, the label reads "Tot:
// 34".
const std::string kBase = "https://sito.example/scoreT.php?nome=Rossi%20Giulia&tessera=1001&giorno=14-12-2026";

// A table link after saving: 2 ends of 3 arrows.
std::string linkTabella(std::vector<std::string> celle, int totale) {
    // Parses the base address and adds the name, card number and day that kBase and the archer set
    // up by apri also carry. The cells and the total given here are what the detail reads back for
    // its "Tot:" label.
    return linkTabellaSalvato(IndirizzoScore::parse(kBase), "Rossi Giulia", "1001", "14-12-2026", celle, totale);
}

// A record with the fields the detail reads. The privato flag becomes allenamento_privato, which
// the visibility switch mirrors on a personal training. The score field holds the list of sheet
// links.
Json allenamento(const std::string& tipo, Json score, const std::string& cose = "", bool privato = false) {
    return {{"data", "14-12-2026"},
            {"cose_da_fare", cose},
            {"descrizione", ""},
            {"tipo", tipo},
            {"tipo_gara_ufficiale", "Trofeo Pinocchio Invernale"},
            {"allenamento_privato", privato},
            {"score", std::move(score)}};
}

// Scrolls the page so that the widget is in view, as a person would before using it: a popover
// does not open on a widget scrolled out of sight.
void portaInVista(Gtk::Widget& w) {
    // Walks up from the widget to the nearest ScrolledWindow ancestor that has a child. A widget
    // outside any scrolled window is left where it is.
    for (Gtk::Widget* a = w.get_parent(); a; a = a->get_parent()) {
        auto* sw = dynamic_cast<Gtk::ScrolledWindow*>(a);
        if (!sw || !sw->get_child()) continue;
        int x = 0, y = 0;
        // Gets the widget's position inside the scrolled child. If the translation fails, nothing
        // is scrolled.
        if (!w.translate_coordinates(*sw->get_child(), 0, 0, x, y)) return;
        auto adj = sw->get_vadjustment();
        // Leaves 40 pixels above the widget and clamps to the adjustment's range. For example,
        // with y 900, upper 1000 and page 300, the target 860 becomes 700, the furthest the page
        // can scroll.
        adj->set_value(std::clamp(y - 40.0, adj->get_lower(), adj->get_upper() - adj->get_page_size()));
        return;
    }
}

// Records each launched address instead of opening one. puoAprire sets canLaunch's answer, so the
// export test reaches both the launch and the "cannot open" message.
class Browser : public UrlOpener {
public:
    bool puoAprire = true;
    std::vector<std::string> aperti;
    Task<bool> canLaunch(std::string) override { co_return puoAprire; }
    Task<bool> launch(std::string u) override {
        aperti.push_back(u);
        co_return true;
    }
};

// apri seeds the global archer, keeps every text the page sends in inviati and counts trigger
// events in contatore. Tests can then check both what went out and whether the other pages were
// told.
class DettaglioTest : public ScreenTest {
protected:
    // Puts the record at `posizione` (1 or 2) of a fresh archer and opens its detail over a base page.
    std::shared_ptr<DettaglioAllenamentoPage> apri(Json rec, size_t posizione) {
        // Three empty training lists indexed by posizione; the tests index them with vetPersonali
        // and vetAssegnati.
        Json vet = Json::array({Json::array(), Json::array(), Json::array()});
        // A second training in front: the page must edit the one at its own index.
        vet[posizione].push_back(allenamento("Indoor", Json::array(), "altro"));
        // The record under test lands at index 1 of its list, the index record() and
        // recordInviato() read and the one the page is built for.
        vet[posizione].push_back(std::move(rec));
        DatiGlobali::arciere = {{"tessera", "1001"}, {"nome", "Giulia"}, {"cognome", "Rossi"}, {"vet", vet}};
        // A base page under the detail: the detail makes the navigator depth 2, and a sheet opened
        // from it makes it 3.
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Tirella"));
        inviati.clear();
        contatore = 0;
        // Listening starts after the counter is reset, so only this page's triggers count.
        // TearDown disconnects it.
        m_ascolto = DatiGlobali::triggerAggiornamento.listen([this](const int&) { ++contatore; });
        auto p = std::make_shared<DettaglioAllenamentoPage>(1, posizione);
        ServiziSalvataggioVet s;
        // Every request text is kept. Attachment 7 gets a titled reply, 8 an untitled one and 13
        // throws. Any set_vet gets "stamp", and everything else, attachment 9 included, gets "no".
        s.invia = [this](std::string testo) -> Task<std::string> {
            inviati.push_back(testo);
            if (testo == "get_dati_allegato_allenamento||7") co_return R"({"titolo":"Postura","immagini":[]})";
            if (testo == "get_dati_allegato_allenamento||8") co_return R"({"descrizione":"senza titolo"})";
            if (testo == "get_dati_allegato_allenamento||13") throw std::runtime_error("connessione persa");
            // rfind from position 0 is a prefix test: it matches only at the start of the text.
            if (testo.rfind("set_vet||", 0) == 0) co_return "stamp";
            co_return "no";
        };
        // The local save ends at once, so the only visible effects of a save are the sent texts
        // and the trigger.
        s.salvaLocale = []() -> Task<void> { co_return; };
        s.incrementaContatore = [] { DatiGlobali::incrementaTrigger(); };
        p->impostaServiziSalvataggio(s);
        nav().show(p);
        // Lets the page build its widgets before a test reaches into them.
        settle();
        return p;
    }

    // Scrolls the detail to its end.
    void fondo(DettaglioAllenamentoPage& p) {
        // The body must be the scrolled window; the assertion stops the helper if the page wraps
        // it otherwise.
        auto* s = dynamic_cast<Gtk::ScrolledWindow*>(p.scaffold().body());
        ASSERT_NE(s, nullptr);
        auto a = s->get_vadjustment();
        // Upper minus page size is the largest value the adjustment takes, which is the end of the
        // page.
        a->set_value(a->get_upper() - a->get_page_size());
        settle(100ms);
    }

    // The live global record, changed both by the page and directly by tests.
    Json& record(size_t posizione) { return DatiGlobali::arciere["vet"][posizione][1]; }
    // Only the vet saves, in the order sent; attachment requests are left out.
    std::vector<std::string> setVet() const {
        std::vector<std::string> r;
        for (const auto& t : inviati)
            if (t.rfind("set_vet||", 0) == 0) r.push_back(t);
        return r;
    }
    // The record as the last "set_vet" carried it.
    Json recordInviato(size_t posizione) const {
        auto v = setVet();
        // substr(9) drops the nine-character "set_vet||" prefix, leaving the JSON of all lists.
        // The result is an empty Json when nothing was saved.
        return v.empty() ? Json() : Json::parse(v.back().substr(9))[posizione][1];
    }

    void TearDown() override {
        // Waits up to five seconds for any overlay message to go, so it cannot carry into the next
        // test.
        waitFor([&] { return !overlay().messageVisible(); }, 5s);
        // Disconnects before the base teardown, so the lambda holding this is not called
        // afterwards.
        m_ascolto.disconnect();
        ScreenTest::TearDown();
        // Clears the archer, so the next apri starts only from its own data.
        DatiGlobali::arciere = Json::object();
    }

    std::vector<std::string> inviati;
    int contatore = 0;
    Connection m_ascolto;
};

TEST_F(DettaglioTest, PersonalTrainingEditsEverythingAndAutosavesOnceAfterOneSecond) {
    auto p = apri(allenamento("Indoor", Json::array(), "Lavoro sul rilascio"), vetPersonali);
    EXPECT_EQ(p->scaffold().title(), "Dettaglio Allenamento");
    ASSERT_TRUE(p->interruttoreVisibile().get_mapped());
    EXPECT_FALSE(p->interruttoreVisibile().get_active());
    EXPECT_EQ(p->interruttoreVisibile().get_accessible()->get_name(), "Allenamento Visibile");
    EXPECT_TRUE(p->campoCoseDaFare().get_editable());
    EXPECT_EQ(p->campoCoseDaFare().get_accessible()->get_name(), "Cose da fare");
    EXPECT_EQ(p->campoDescrizione().get_accessible()->get_name(), "Descrizione");
    EXPECT_EQ(std::string(p->campoCoseDaFare().get_buffer()->get_text()), "Lavoro sul rilascio");
    EXPECT_TRUE(p->etichettaVuoto().get_mapped());
    EXPECT_FALSE(p->etichettaTotale().get_visible());
    EXPECT_FALSE(p->contenitoreStatistiche().get_visible());

    // A burst of changes: one save, one second after the last.
    p->interruttoreVisibile().set_active(true);
    settle(500ms);
    p->campoDescrizione().get_buffer()->set_text("Vento forte");
    settle(700ms);
    // By now 1.2 s have passed since the first change but only 700 ms since the last, and nothing
    // was sent: each change restarts the one-second wait.
    EXPECT_TRUE(setVet().empty());
    ASSERT_TRUE(waitFor([&] { return !setVet().empty(); }, 2s));
    settle(300ms);
    // Still exactly one save after a further 300 ms, so the whole burst went in a single save.
    ASSERT_EQ(setVet().size(), 1u);
    Json r = recordInviato(vetPersonali);
    EXPECT_EQ(r["descrizione"], "Vento forte");
    EXPECT_EQ(r["allenamento_privato"], true);
    EXPECT_EQ(r["cose_da_fare"], "Lavoro sul rilascio");
    // The training in front keeps its text, so the save wrote only the page's own record.
    EXPECT_EQ(DatiGlobali::arciere["vet"][1][0]["cose_da_fare"], "altro");
    // The text autosave leaves the other pages alone.
    EXPECT_EQ(contatore, 0);
}

TEST_F(DettaglioTest, AssignedTrainingKeepsTheCoachTextAndItsAttachments) {
    // The text, a blank line, then the attachment marker with four ids. The field shows only the
    // text before the marker, while the saved record keeps the whole string.
    std::string cose = "Tre volée a 18 m\n\nAllegat_ijd87:7,9,13,8,";
    auto p = apri(allenamento("Indoor", Json::array(), cose, true), vetAssegnati);
    // Only ids 7 and 8 make cards, because 9 answers "no" and 13 throws.
    ASSERT_TRUE(waitFor([&] { return p->numeroCarteAllegato() == 2; }));
    settle(100ms);
    EXPECT_FALSE(p->interruttoreVisibile().get_mapped());
    EXPECT_FALSE(p->campoCoseDaFare().get_editable());
    EXPECT_EQ(std::string(p->campoCoseDaFare().get_buffer()->get_text()), "Tre volée a 18 m");
    EXPECT_TRUE(p->campoDescrizione().get_editable());
    EXPECT_EQ(p->campoDescrizione().get_accessible()->get_name(), "Feedback per l'istruttore");
    // "no" and a failed request show nothing; a missing title reads "Allegato".
    EXPECT_EQ(p->cartaAllegato(0).get_accessible()->get_name(), "Postura");
    EXPECT_EQ(p->cartaAllegato(1).get_accessible()->get_name(), "Allegato");
    // Each id is asked once, however often the page rebuilds.
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    // Four requests after a rebuild: one for each id in the marker, none repeated.
    EXPECT_EQ(std::count_if(inviati.begin(), inviati.end(),
                            [](const std::string& t) { return t.rfind("get_dati_allegato_allenamento||", 0) == 0; }),
              4);

    p->campoDescrizione().get_buffer()->set_text("Fatto, spalla meglio");
    ASSERT_TRUE(waitFor([&] { return !setVet().empty(); }, 3s));
    Json r = recordInviato(vetAssegnati);
    EXPECT_EQ(r["descrizione"], "Fatto, spalla meglio");
    EXPECT_EQ(r["cose_da_fare"], cose);
    EXPECT_EQ(r["allenamento_privato"], true);

    click(p->cartaAllegato(0));
    // Depth 3 means the base page, the detail and the attachment viewer.
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    // The sheet's viewer, not an empty page.
    EXPECT_EQ(nav().top()->scaffold().title(), "Dettaglio Allegato");
    EXPECT_NE(dynamic_cast<VisualizzaAllegatoPage*>(nav().top().get()), nullptr);
}

// One add case: the training type, the sheet path expected after the support site, and whether the
// visual or the table sheet opens.
struct CasoAggiungi {
    std::string tipo;
    std::string percorso;
    bool visuale;
};

class DettaglioAggiungiTest : public DettaglioTest, public ::testing::WithParamInterface<CasoAggiungi> {};

TEST_P(DettaglioAggiungiTest, AddOpensTheSheetOfTheTypeAndTheDetailFollowsWhenItCloses) {
    auto caso = GetParam();
    auto p = apri(allenamento(caso.tipo, Json::array()), vetPersonali);
    p->campoCoseDaFare().get_buffer()->set_text("Prima della gara");
    click(p->pulsanteAggiungi());
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    auto top = nav().top();
    EXPECT_EQ(std::dynamic_pointer_cast<NativeVisualScorePage>(top) != nullptr, caso.visuale);
    // Exactly one of the two page types matches in each case.
    EXPECT_EQ(std::dynamic_pointer_cast<NativeTableScorePage>(top) != nullptr, !caso.visuale);
    auto link = record(vetPersonali)["score"][0].get<std::string>();
    // Checks the link's start up to "giorno=", covering site, path, name and card; the day value
    // is not compared.
    EXPECT_EQ(link.rfind(Settings::get().supportSite + caso.percorso + "?nome=Rossi%20Giulia&tessera=1001&giorno=", 0),
              0u)
        << link;
    // The pending text went with the new link, and the other pages were told.
    ASSERT_TRUE(waitFor([&] { return !setVet().empty(); }));
    EXPECT_EQ(recordInviato(vetPersonali)["cose_da_fare"], "Prima della gara");
    EXPECT_EQ(recordInviato(vetPersonali)["score"].size(), 1u);
    EXPECT_GE(contatore, 1);
    // The pending text went out with the new link, so no timer save is left waiting.
    EXPECT_FALSE(p->salvataggioInAttesa());

    // Closing the sheet brings the detail back, rebuilt from the link added to the record.
    runTask(nav().maybePop());
    ASSERT_TRUE(waitFor([&] { return nav().top() == p; }));
    settle(100ms);
    ASSERT_EQ(p->numeroCarteScore(), 1u);
    EXPECT_EQ(p->cartaScore(0).get_accessible()->get_name(), "Score 1");
    EXPECT_EQ(p->menuScore(0).get_accessible()->get_name(), "Menu Score 1");
    EXPECT_FALSE(p->etichettaVuoto().get_visible());
}

// A type naming a visual target opens the visual sheet at its own path; a plain "Targa" opens the
// table sheet.
INSTANTIATE_TEST_SUITE_P(Tipi, DettaglioAggiungiTest,
                         ::testing::Values(CasoAggiungi{"Trofeo Pinocchio, V.80cmR.",
                                                        "/ScoreVisuale/ScoreVisuale80Ridotta.php", true},
                                           CasoAggiungi{"Targa", "/scoreT.php", false}));

TEST_F(DettaglioTest, ScoreCardsShowTotalsOpenTheirSheetAndDeletingTheLastEmptiesTheList) {
    std::string fatto = linkTabella({"X", "9", "8", "7", "", ""}, 34);
    // A saved table link first, then the bare base link.
    auto p = apri(allenamento("Targa", Json::array({fatto, kBase})), vetPersonali);
    ASSERT_EQ(p->numeroCarteScore(), 2u);
    EXPECT_EQ(std::string(p->etichettaTotale().get_text()), "Tot: 34");
    EXPECT_TRUE(p->etichettaTotale().get_mapped());
    EXPECT_TRUE(p->contenitoreStatistiche().get_visible());
    EXPECT_FALSE(p->etichettaVuoto().get_visible());

    // The second card opens the table sheet of the second link.
    click(p->cartaScore(1));
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    auto tabella = std::dynamic_pointer_cast<NativeTableScorePage>(nav().top());
    ASSERT_NE(tabella, nullptr);
    nav().pop();
    ASSERT_TRUE(waitFor([&] { return nav().top() == p; }));
    // Waits for the slide back to end so the menu can open.
    settle(400ms); // the slide back: a popover does not open on a page still sliding in

    // Both deletions use index 0, because after the first the remaining card moves there.
    for (int volta = 0; volta < 2; ++volta) {
        // A popover does not open while the page still slides or the previous one still closes:
        // click again until it shows, as a person would.
        bool aperto = false;
        // Up to ten tries, each waiting half a second for the delete entry to appear.
        for (int prova = 0; prova < 10 && !aperto; ++prova) {
            portaInVista(p->menuScore(0));
            settle(50ms);
            click(p->menuScore(0));
            aperto = waitFor([&] { return p->voceEliminaScore(0).get_mapped(); }, 500ms);
        }
        ASSERT_TRUE(aperto);
        EXPECT_EQ(p->voceEliminaScore(0).get_accessible()->get_name(), "Elimina Score");
        size_t prima = setVet().size();
        click(p->voceEliminaScore(0));
        // Each deletion must add exactly one set_vet to the count taken before it.
        ASSERT_TRUE(waitFor([&] { return setVet().size() == prima + 1; }));
        settle(100ms);
    }
    EXPECT_TRUE(record(vetPersonali)["score"].empty());
    EXPECT_TRUE(recordInviato(vetPersonali)["score"].empty());
    EXPECT_EQ(p->numeroCarteScore(), 0u);
    EXPECT_TRUE(p->etichettaVuoto().get_mapped());
    EXPECT_FALSE(p->etichettaTotale().get_visible());
    EXPECT_FALSE(p->contenitoreStatistiche().get_visible());
    // Each deletion told the other pages at least once.
    EXPECT_GE(contatore, 2);

    // A change made elsewhere (a sheet saving in the background) shows after the counter moves.
    record(vetPersonali)["score"].push_back(fatto);
    DatiGlobali::incrementaTrigger();
    ASSERT_TRUE(waitFor([&] { return p->numeroCarteScore() == 1; }));
}

TEST_F(DettaglioTest, ExportOpensTheAddressOrSaysWhyNot) {
    auto browser = std::make_shared<Browser>();
    PluginRegistry::instance().set<UrlOpener>(browser);
    auto p = apri(allenamento("Targa", Json::array()), vetPersonali);
    click(p->pulsanteEsportaPdf());
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(overlay().currentMessage(), "Nessuno score da esportare!");
    // With no scores the page shows its message and never launches.
    EXPECT_TRUE(browser->aperti.empty());

    record(vetPersonali)["score"] = Json::array({linkTabella({"10", "9", "9"}, 28)});
    // The page learns of the link set directly only through the trigger.
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    click(p->pulsanteEsportaPdf());
    ASSERT_TRUE(waitFor([&] { return !browser->aperti.empty(); }));
    // The address starts with the support site and the PDF script's d= parameter; the encoded
    // value is not checked.
    EXPECT_EQ(browser->aperti[0].rfind(Settings::get().supportSite + "/Score2PDF.php?d=", 0), 0u);

    browser->puoAprire = false;
    click(p->pulsanteEsportaPdf());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Impossibile aprire il browser."; }));
    // When canLaunch is false the page shows an error and never calls launch, so only the earlier
    // address is recorded.
    EXPECT_EQ(overlay().messageKind(), MessageKind::Error);
    EXPECT_EQ(browser->aperti.size(), 1u);
}

TEST_F(DettaglioTest, LeavingSavesPendingTextAtOnceAndOnlyOnce) {
    auto p = apri(allenamento("Indoor", Json::array()), vetPersonali);
    p->campoCoseDaFare().get_buffer()->set_text("Riscaldamento lungo");
    // Any text change leaves a save pending right away.
    ASSERT_TRUE(p->salvataggioInAttesa());
    runTask(nav().maybePop());
    EXPECT_EQ(nav().depth(), 1u);
    // Leaving sends the pending text within 500 ms instead of after the one-second wait.
    ASSERT_TRUE(waitFor([&] { return !setVet().empty(); }, 500ms));
    EXPECT_EQ(recordInviato(vetPersonali)["cose_da_fare"], "Riscaldamento lungo");
    settle(1200ms);
    // Waiting past the timer adds no second save, because leaving has already used up the pending
    // one.
    EXPECT_EQ(setVet().size(), 1u);
    // A text save on leaving does not fire the trigger.
    EXPECT_EQ(contatore, 0);
}

TEST_F(DettaglioTest, AMissingTrainingShowsAnEmptyDetailAndSavesNothing) {
    apri(allenamento("Indoor", Json::array()), vetPersonali);
    // Index 9 is absent, as apri left the assigned list empty.
    auto p = std::make_shared<DettaglioAllenamentoPage>(9, vetAssegnati);
    nav().show(p);
    settle();
    EXPECT_TRUE(p->etichettaVuoto().get_mapped());
    click(p->pulsanteAggiungi());
    settle(100ms);
    // Add does nothing for a missing training: no sheet opens over it.
    EXPECT_EQ(nav().top(), p);
    runTask(nav().maybePop());
    settle(100ms);
    // Leaving a missing training sends no save.
    EXPECT_TRUE(setVet().empty());
}

TEST_F(DettaglioTest, Screenshots) {
    std::vector<std::string> links = {linkTabella({"X", "10", "9", "9", "8", "7"}, 53),
                                      linkTabella({"10", "10", "9", "8", "8", "M"}, 45), kBase};
    // Each shot is taken in both themes.
    for (bool scuro : {false, true}) {
        applyTheme(scuro);
        std::string tema = scuro ? "dark" : "light";
        auto p =
            apri(allenamento("Targa, V.80cmR.", links, "Lavoro sull'ancoraggio, 6 volée da 6.", true), vetPersonali);
        p->campoDescrizione().get_buffer()->set_text("Buone sensazioni, vento da sinistra nelle ultime volée.");
        screenshot("allenamenti_dettaglio_personale_" + tema);
        // A second shot of the personal detail, scrolled to its end.
        fondo(*p);
        screenshot("allenamenti_dettaglio_personale_fondo_" + tema);
        nav().pop();
        settle(100ms);
        auto a = apri(allenamento("Indoor, V.40cmR.", links, "Tre volée a 18 m, cura il rilascio.\n\nAllegat_ijd87:7,"),
                      vetAssegnati);
        // The result is not asserted: the shot is taken even if the card is late.
        waitFor([&] { return a->numeroCarteAllegato() == 1; });
        screenshot("allenamenti_dettaglio_assegnato_" + tema);
        nav().pop();
        settle(100ms);
    }
    // Restores the light theme for the tests that follow.
    applyTheme(false);
}

} // namespace
} // namespace tirella::test
