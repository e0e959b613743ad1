// The training hub, the coach's note, the training lists and the new-training sheet, driven through
// their widgets with a fake save.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/gestore_rete.h"
#include "app/home_page.h"
#include "app/lista_allenamenti_page.h"
#include "app/main.h"
#include "app/pagina_allenamenti.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/selezione_tipo_allenamento.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// A task that completes at once with r; servizi returns it as the server's answer.
Task<std::string> rispondi(std::string r) {
    co_return r;
}
// Completes at once, so the local save writes nothing.
Task<void> niente() {
    co_return;
}
// Answers 404 for every URL, so the home page's downloads fail without any network.
Task<HttpResponse> nessunSito(std::string) {
    HttpResponse r;
    r.status = 404;
    co_return r;
}
// Shows the sheet through the overlay's bottom-sheet call with the fractions 0.3 and 0.8. This
// task stays pending for as long as that call does.
Task<void> mostra(std::shared_ptr<SelezioneTipoAllenamento> s) {
    co_await Overlay::instance().showBottomSheet(s, 0.3, 0.8);
}

// The top of a widget in the list's coordinates.
int altezzaIn(Gtk::Widget& w, Gtk::Widget& lista) {
    // If the translation fails, y stays 0.
    int x = 0, y = 0;
    w.translate_coordinates(lista, 0, 0, x, y);
    return y;
}

// A page that shows the hub widget as the home frame does.
class CorniceHub : public Page {
public:
    // The page owns the hub, so the hub lives exactly as long as the page; tests reach it through
    // hub.
    void build() override {
        scaffold().setTitle("Tirella");
        hub = std::make_unique<PaginaAllenamenti>();
        scaffold().setBody(*hub);
    }
    std::unique_ptr<PaginaAllenamenti> hub;
};

// Saves the global archer record, the last-modified stamp and the detail-page factory before each
// test, and restores them after it.
class Allenamenti : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        m_arcierePrima = DatiGlobali::arciere;
        m_stampPrima = ultimaModifica;
        m_creaDettaglioPrima = ListaAllenamentiPage::creaDettaglio;
        // Each detail opening records its (stored index, list position) pair and gets a plain page
        // titled "Dettaglio Allenamento". Tests can then tell which training a tap opened.
        ListaAllenamentiPage::creaDettaglio = [this](size_t indice, size_t posizione) {
            dettagli.emplace_back(indice, posizione);
            return std::make_shared<PaginaVuota>("Dettaglio Allenamento");
        };
        // Every test starts from the same archer, card 1001. Tests that need trainings add a "vet"
        // array.
        DatiGlobali::arciere = Json::parse(R"({"tessera":"1001","nome":"Giulia","cognome":"Rossi"})");
        nav().clearAndShow(std::make_shared<PaginaVuota>("Home"));
    }
    void TearDown() override {
        // The pages are cleared and settled first, so none is left on screen when the globals and
        // the factory, which captures this fixture, are put back.
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(50ms);
        ScreenTest::TearDown();
        ListaAllenamentiPage::creaDettaglio = m_creaDettaglioPrima;
        DatiGlobali::arciere = m_arcierePrima;
        ultimaModifica = m_stampPrima;
        applyTheme(false);
    }

    // invia records each text and replies "stamp-N", N being the number of texts sent so far, so
    // the first save leaves "stamp-1" in ultimaModifica. The local save does nothing, and the
    // counter bump is what makes open pages re-read the record.
    ServiziSalvataggioVet servizi() {
        ServiziSalvataggioVet s;
        s.invia = [this](std::string testo) {
            inviati.push_back(testo);
            return rispondi("stamp-" + std::to_string(inviati.size()));
        };
        s.impostaUltimaModifica = [](std::string stamp) { ultimaModifica = std::move(stamp); };
        s.salvaLocale = [] { return niente(); };
        s.incrementaContatore = [] { DatiGlobali::incrementaTrigger(); };
        return s;
    }

    // posizione picks the entry of "vet" the list reads (1 for personal, 2 for assigned here). The
    // label goes into the title, e.g. "Allenamenti Personale".
    std::shared_ptr<ListaAllenamentiPage> apriLista(size_t posizione, const std::string& etichetta) {
        auto p = std::make_shared<ListaAllenamentiPage>(posizione, etichetta);
        p->impostaServiziSalvataggio(servizi());
        nav().show(p);
        settle();
        return p;
    }

    // Two trainings a year apart, stored oldest first, and one assigned training.
    void dueAllenamenti() {
        DatiGlobali::arciere["vet"] = Json::parse(R"([[],
            [{"data":"05-01-2024","cose_da_fare":"","descrizione":"","tipo":"Indoor, V.40cm","tipo_gara_ufficiale":"18 m","allenamento_privato":false,"score":[]},
             {"data":"20-01-2025","cose_da_fare":"","descrizione":"","tipo":"Targa","tipo_gara_ufficiale":"70 m","allenamento_privato":false,"score":[]}],
            [{"data":"03-02-2025","cose_da_fare":"Postura","descrizione":"","tipo":"3D","score":[]}]])");
    }

    std::vector<std::pair<size_t, size_t>> dettagli;
    std::vector<std::string> inviati;

private:
    Json m_arcierePrima;
    std::string m_stampPrima;
    std::function<std::shared_ptr<Page>(size_t, size_t)> m_creaDettaglioPrima;
};

TEST_F(Allenamenti, PersonalListGroupsByMonthNewestFirstAndOpensTheStoredIndex) {
    dueAllenamenti();
    auto p = apriLista(1, "Personale");
    EXPECT_EQ(p->scaffold().title(), "Allenamenti Personale");
    // Rows run newest first, so stored index 1 (2025) is row 0.
    EXPECT_EQ(p->indiciRighe(), (std::vector<size_t>{1, 0}));
    // Same month, a year apart: each row gets its own header, 2025 first.
    EXPECT_EQ(p->intestazionePrima(0), "Gennaio 2025");
    EXPECT_EQ(p->intestazionePrima(1), "Gennaio 2024");
    auto* r0 = p->corpoRiga(0);
    auto* r1 = p->corpoRiga(1);
    ASSERT_TRUE(r0 && r1);
    auto* h0 = trova(p->lista(), "Gennaio 2025");
    auto* h1 = trova(p->lista(), "Gennaio 2024");
    ASSERT_TRUE(h0 && h1);
    EXPECT_LT(altezzaIn(*h0, p->lista()), altezzaIn(*r0, p->lista()));
    EXPECT_LT(altezzaIn(*r0, p->lista()), altezzaIn(*h1, p->lista()));
    EXPECT_LT(altezzaIn(*h1, p->lista()), altezzaIn(*r1, p->lista()));
    EXPECT_NE(trova(*r0, "20-01-2025"), nullptr);
    EXPECT_NE(trova(*r0, "70 m"), nullptr);
    // The stored type "Indoor, V.40cm" of an "18 m" round shows as the round followed by its face
    // variant.
    EXPECT_NE(trova(*r1, "18 m (Visuale Intera)"), nullptr) << "type label with the face variant";
    EXPECT_NE(p->pulsanteMenu(0), nullptr);
    EXPECT_TRUE(p->pulsanteNuovo().get_visible());
    EXPECT_FALSE(p->testoVuoto().get_visible());
    screenshot("allenamenti_lista_light");
    applyTheme(true);
    screenshot("allenamenti_lista_dark");

    // A tap on the first row (the 2025 training) opens the detail of stored index 1.
    click(*r0);
    ASSERT_TRUE(waitFor([&] { return !dettagli.empty(); }));
    // The factory receives stored index 1 and list position 1.
    EXPECT_EQ(dettagli[0], std::make_pair(size_t(1), size_t(1)));
}

TEST_F(Allenamenti, ALongListShowsTheRightTrainingsWhereverItIsScrolled) {
    // 400 trainings, one a day back from 28-12-2025, stored in a shuffled order.
    Json personali = Json::array();
    for (int i = 0; i < 400; ++i) {
        // 7 and 400 share no factor, so k takes every value from 0 to 399 once and the 400 dates
        // are distinct. For example, i = 57 gives k = 399, the oldest date.
        int k = (i * 7) % 400; // days before 28-12-2025
        auto giorno = std::chrono::sys_days(std::chrono::year(2025) / 12 / 28) - std::chrono::days(k);
        std::chrono::year_month_day g(giorno);
        char data[16];
        std::snprintf(data, sizeof data, "%02u-%02u-%04d", unsigned(g.day()), unsigned(g.month()), int(g.year()));
        personali.push_back(
            {{"data", data}, {"tipo", "Targa"}, {"tipo_gara_ufficiale", "70 m"}, {"score", Json::array()}});
    }
    DatiGlobali::arciere["vet"] = Json::array({Json::array(), personali});
    auto p = apriLista(1, "Personale");
    ASSERT_EQ(p->indiciRighe().size(), 400u);
    // Only the rows in view have widgets.
    EXPECT_NE(p->corpoRiga(0), nullptr);
    // The list is virtual: the last row has no widget until it is scrolled into view.
    EXPECT_EQ(p->corpoRiga(399), nullptr);
    EXPECT_LT(tutti<Gtk::Button>(p->lista()).size(), 80u);

    auto adj = p->scorrimento().get_vadjustment();
    size_t widgetPrima = 0;
    for (double frazione : {0.5, 1.0, 0.0}) {
        // upper − page_size is the largest scroll value, so the fractions visit the middle, the
        // end and the top.
        adj->set_value((adj->get_upper() - adj->get_page_size()) * frazione);
        settle(100ms);
        // Every row on screen shows its own training, and the header above each month's first row.
        size_t mostrate = 0;
        for (size_t r = 0; r < p->indiciRighe().size(); ++r) {
            auto* corpo = p->corpoRiga(r);
            if (!corpo) continue;
            ++mostrate;
            const Json& t = personali[p->indiciRighe()[r]];
            EXPECT_NE(trova(*corpo, t["data"].get<std::string>()), nullptr) << r;
            // Each row's accessible name is its date followed by the round. It is checked against
            // the stored training that the row's index points to.
            EXPECT_EQ(corpo->get_accessible()->get_name(), t["data"].get<std::string>() + " 70 m");
        }
        EXPECT_GT(mostrate, 5u) << frazione;
        // Once the pool covers a view and the lines around it, scrolling only reuses it.
        if (frazione == 0.5) widgetPrima = tutti<Gtk::Button>(p->lista()).size();
        EXPECT_EQ(tutti<Gtk::Button>(p->lista()).size(), widgetPrima) << "widgets are reused, not added";
    }
    // A narrower window: the rows follow its width.
    window().resize(640, 720);
    ASSERT_TRUE(waitFor([&] { return window().get_allocated_width() == 640; }));
    settle();
    ASSERT_NE(p->corpoRiga(0), nullptr);
    // A row and its menu button fit within 640 pixels, and the row still takes most of that width.
    EXPECT_LE(p->corpoRiga(0)->get_allocated_width() + p->pulsanteMenu(0)->get_allocated_width(), 640);
    EXPECT_GT(p->corpoRiga(0)->get_allocated_width(), 400);

    // The keyboard walks from the window's view into the page and down the list: the focused row is
    // scrolled into view and the rows below it get their widgets, so Tab reaches every training.
    adj->set_value(0);
    settle(100ms);
    // Focus starts on the window's view, so the first Tab enters the page. 80 steps go well past
    // the rows built at first, and ultimaRiga keeps the deepest row that got focus.
    view().grab_focus();
    size_t ultimaRiga = 0;
    for (int passo = 0; passo < 80; ++passo) {
        window().child_focus(Gtk::DIR_TAB_FORWARD);
        settle(10ms);
        for (size_t r = 0; r < p->indiciRighe().size(); ++r)
            if (auto* c = p->corpoRiga(r); c && window().get_focus() == c) ultimaRiga = r;
    }
    EXPECT_GE(ultimaRiga, 30u);
    ASSERT_NE(p->corpoRiga(ultimaRiga), nullptr);
    int x = 0, y = 0;
    // The focused row must lie wholly inside the scrolled window's visible area.
    ASSERT_TRUE(p->corpoRiga(ultimaRiga)->translate_coordinates(p->scorrimento(), 0, 0, x, y));
    EXPECT_GE(y, 0);
    EXPECT_LE(y + p->corpoRiga(ultimaRiga)->get_allocated_height(), p->scorrimento().get_allocated_height());

    // The oldest training, 400 days back, at the very end; a tap opens its stored index.
    adj->set_value(adj->get_upper());
    settle(100ms);
    auto* ultima = p->corpoRiga(399);
    ASSERT_NE(ultima, nullptr);
    // 28-12-2025 minus 399 days: going back 365 days gives 28-12-2024, and 34 more days give
    // 24-11-2024.
    EXPECT_NE(trova(*ultima, "24-11-2024"), nullptr);
    // Row 398 is 25-11-2024, in the same month, so there is no header before the last row.
    EXPECT_EQ(p->intestazionePrima(399), std::nullopt);
    click(*ultima);
    ASSERT_TRUE(waitFor([&] { return !dettagli.empty(); }));
    // The tap opens the stored index of that date, whatever the rows' order.
    EXPECT_EQ(personali[dettagli[0].first]["data"], "24-11-2024");
}

TEST_F(Allenamenti, AssignedAndEmptyLists) {
    dueAllenamenti();
    auto assegnati = apriLista(2, "Assegnati");
    EXPECT_EQ(assegnati->scaffold().title(), "Allenamenti Assegnati");
    EXPECT_EQ(assegnati->indiciRighe().size(), 1u);
    // A chevron, no menu and no "Nuovo" on the coach's trainings.
    EXPECT_EQ(assegnati->pulsanteMenu(0), nullptr);
    EXPECT_EQ(trova(*assegnati->scaffold().body(), "Nuovo"), nullptr);
    EXPECT_FALSE(assegnati->pulsanteNuovo().get_visible());

    // A record whose list stops before position 2, and one with a null position 1.
    for (const char* vet : {R"([[]])", R"([[], null])"}) {
        DatiGlobali::arciere["vet"] = Json::parse(vet);
        // The trigger makes the open list re-read the record.
        DatiGlobali::incrementaTrigger();
        settle(100ms);
        EXPECT_TRUE(assegnati->indiciRighe().empty()) << vet;
        EXPECT_TRUE(assegnati->testoVuoto().get_visible()) << vet;
        EXPECT_EQ(assegnati->testoVuoto().get_text(), "Non c'è ancora nessun allenamento in questa sezione.");
    }
    // Still on the second record, the personal list treats the null at position 1 as empty.
    auto personali = apriLista(1, "Personale");
    EXPECT_TRUE(personali->testoVuoto().get_visible());
    EXPECT_TRUE(personali->indiciRighe().empty());
}

TEST_F(Allenamenti, DeleteAsksThenRemovesSavesAndConfirms) {
    dueAllenamenti();
    auto p = apriLista(1, "Personale");
    auto apriDialogo = [&] {
        // Row 0's menu, which belongs to the 2025 training.
        click(*p->pulsanteMenu(0)); // the 2025 training, stored at index 1
        settle(100ms);
        click(p->voceElimina());
        EXPECT_TRUE(waitFor([&] { return overlay().hasModal(); }));
        settle(100ms);
    };

    apriDialogo();
    auto* frame = overlay().topFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(trova(*frame, "Elimina Allenamento"), nullptr);
    EXPECT_NE(trova(*frame, "Sei sicuro di voler eliminare l'allenamento del 20-01-2025?"), nullptr);
    screenshot("allenamenti_elimina");
    click(*trova<Gtk::Button>(*frame, "Annulla"));
    ASSERT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
    // Cancelling leaves both trainings and sends nothing.
    EXPECT_EQ(DatiGlobali::arciere["vet"][1].size(), 2u);
    EXPECT_TRUE(inviati.empty());

    apriDialogo();
    click(*trova<Gtk::Button>(*overlay().topFrame(), "Elimina"));
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Allenamento eliminato."; }));
    EXPECT_EQ(overlay().messageKind(), MessageKind::Success);
    const Json& personali = DatiGlobali::arciere["vet"][1];
    ASSERT_EQ(personali.size(), 1u);
    EXPECT_EQ(personali[0]["data"], "05-01-2024");
    // The whole list went to the server, and the page rebuilt from it.
    ASSERT_EQ(inviati.size(), 1u);
    // The save sends "set_vet||" followed by the whole "vet" array as JSON; substr(9) skips that
    // 9-character prefix.
    EXPECT_EQ(inviati[0].rfind("set_vet||", 0), 0u);
    EXPECT_EQ(Json::parse(inviati[0].substr(9)), DatiGlobali::arciere["vet"]);
    // The first reply from servizi, stored as the last-modified stamp.
    EXPECT_EQ(ultimaModifica, "stamp-1");
    ASSERT_TRUE(waitFor([&] { return p->indiciRighe().size() == 1; }));
    EXPECT_EQ(p->intestazionePrima(0), "Gennaio 2024");
    EXPECT_NE(trova(*p->corpoRiga(0), "05-01-2024"), nullptr);
}

TEST_F(Allenamenti, DeleteRemovesTheTrainingAskedAboutEvenWhenTheListMovedUnderTheDialog) {
    dueAllenamenti();
    auto p = apriLista(1, "Personale");
    click(*p->pulsanteMenu(0)); // 20-01-2025, stored at index 1
    settle(100ms);
    click(p->voceElimina());
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    // Meanwhile a new training lands in front of the list.
    creaAllenamento(DatiGlobali::arciere, "18 m", "Score", "01-03-2025");
    click(*trova<Gtk::Button>(*overlay().topFrame(), "Elimina"));
    ASSERT_TRUE(waitFor([&] { return !inviati.empty(); }));
    const Json& personali = DatiGlobali::arciere["vet"][1];
    ASSERT_EQ(personali.size(), 2u);
    EXPECT_EQ(personali[0]["data"], "01-03-2025");
    EXPECT_EQ(personali[1]["data"], "05-01-2024");
}

TEST_F(Allenamenti, NewTrainingSheetCreatesSavesAndOpensTheDetail) {
    dueAllenamenti();
    auto p = apriLista(1, "Personale");
    click(p->pulsanteNuovo());
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle();
    auto* frame = overlay().topFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(trova(*frame, "Nuovo Allenamento"), nullptr);
    auto* combo = trova<Gtk::ComboBoxText>(*frame, "Tipo di Gara");
    ASSERT_NE(combo, nullptr);
    // The sheet opens on "18 m".
    EXPECT_EQ(combo->get_active_id(), "18 m");
    // At most 80 % of the window's height.
    EXPECT_LE(frame->get_allocated_height(), int(window().get_allocated_height() * 0.8) + 1);
    screenshot("allenamenti_nuovo_light");
    applyTheme(true);
    screenshot("allenamenti_nuovo_dark");
    applyTheme(false);

    // Each round offers the face options of its macro category; every card is a named button with
    // its picture (no grey stand-in: the pictures ship with the program).
    struct Caso {
        const char* gara;
        std::vector<std::string> titoli;
    };
    for (const auto& c :
         std::vector<Caso>{{"18 m", {"Score Classico", "Visuale Intera", "Visuale Ridotta (Tripla)"}},
                           {"Clout", {"Score Classico", "Visuale Intera", "Visuale Ridotta"}},
                           {"Trofeo Coni", {"Score Classico", "Visuale Intera"}},
                           {"Trofeo Pinocchio Invernale", {"Score Classico", "Visuale Intera", "Visuale Ridotta"}}}) {
        combo->set_active_id(c.gara);
        settle(100ms);
        auto flow = tutti<Gtk::FlowBox>(*frame);
        ASSERT_EQ(flow.size(), 1u);
        std::vector<std::string> titoli;
        // Each FlowBox child is a Bin whose child is the card button, and the card's first image
        // must hold a pixbuf.
        for (auto* figlio : flow[0]->get_children()) {
            auto* carta = dynamic_cast<Gtk::Button*>(dynamic_cast<Gtk::Bin*>(figlio)->get_child());
            ASSERT_NE(carta, nullptr);
            titoli.push_back(carta->get_accessible()->get_name());
            auto immagini = tutti<Gtk::Image>(*carta);
            ASSERT_FALSE(immagini.empty());
            EXPECT_EQ(immagini.front()->get_storage_type(), Gtk::IMAGE_PIXBUF) << c.gara << " " << titoli.back();
        }
        EXPECT_EQ(titoli, c.titoli) << c.gara;
    }

    // The combo was left on "Trofeo Pinocchio Invernale", so this card is that round's reduced
    // face. The exact label cannot match the 18 m "Visuale Ridotta (Tripla)".
    click(*trova<Gtk::Button>(*frame, "Visuale Ridotta"));
    ASSERT_TRUE(waitFor([&] { return !dettagli.empty(); }));
    // The new training is stored at index 0 of position 1.
    EXPECT_EQ(dettagli[0], std::make_pair(size_t(0), size_t(1)));
    EXPECT_FALSE(overlay().hasModal());
    EXPECT_EQ(nav().top()->scaffold().title(), "Dettaglio Allenamento");

    const Json& nuovo = DatiGlobali::arciere["vet"][1][0];
    // The stored type names the round together with its face.
    EXPECT_EQ(nuovo["tipo"], "Trofeo Pinocchio, V.80cmR.");
    EXPECT_EQ(nuovo["tipo_gara_ufficiale"], "Trofeo Pinocchio Invernale");
    EXPECT_EQ(nuovo["data"], giornoOggi());
    EXPECT_EQ(nuovo["allenamento_privato"], false);
    EXPECT_EQ(nuovo["score"], Json::array());
    EXPECT_EQ(DatiGlobali::arciere["vet"][1].size(), 3u);
    ASSERT_EQ(inviati.size(), 1u);
    // The whole record went to the server once, after the training was added.
    EXPECT_EQ(Json::parse(inviati[0].substr(9)), DatiGlobali::arciere["vet"]);

    // Back on the list, the new training is the first row.
    nav().pop();
    // Back on the list, the record is re-read and the new training, stored index 0, is the first
    // row.
    ASSERT_TRUE(waitFor([&] { return p->indiciRighe().size() == 3; }));
    EXPECT_EQ(p->indiciRighe().front(), 0u);
}

TEST_F(Allenamenti, NewTrainingOnARecordWithoutPersonalTrainings) {
    // Position 1 is null, so creating a training must turn it into an array.
    DatiGlobali::arciere["vet"] = Json::parse(R"([[], null])");
    auto sheet = std::make_shared<SelezioneTipoAllenamento>();
    sheet->impostaServiziSalvataggio(servizi());
    spawn(mostra(sheet), "test");
    settle(100ms);
    ASSERT_FALSE(sheet->carte().empty());
    // The first card of the default "18 m" round, whose stored type is "Indoor".
    click(*sheet->carte().front()); // "Score Classico" of "18 m"
    ASSERT_TRUE(waitFor([&] { return !dettagli.empty(); }));
    const Json& personali = DatiGlobali::arciere["vet"][1];
    ASSERT_TRUE(personali.is_array());
    ASSERT_EQ(personali.size(), 1u);
    EXPECT_EQ(personali[0]["tipo"], "Indoor");
}

TEST_F(Allenamenti, HubShowsTheNotePreviewAndFollowsTheRecord) {
    auto cornice = std::make_shared<CorniceHub>();
    nav().show(cornice);
    settle();
    auto& hub = *cornice->hub;
    EXPECT_NE(trova(hub, "Hub Allenamenti"), nullptr);
    EXPECT_NE(trova(hub, "I tuoi Allenamenti:"), nullptr);
    EXPECT_NE(trova(hub, "Grafico Allenamenti:"), nullptr);
    // With no note, the preview shows a fixed text.
    EXPECT_EQ(hub.anteprimaNota().get_text(), "Nessuna nota presente.");

    struct Caso {
        Json vet;
        std::string anteprima;
    };
    // A note made only of whitespace counts as none, as does a record with no position 3. Markdown
    // markers are dropped from the preview: "# Obiettivi" becomes " Obiettivi", keeping the space
    // after '#'.
    for (const auto& c :
         std::vector<Caso>{{Json::parse(R"([[],[],[],"  \n\t "])"), "Nessuna nota presente."},
                           {Json::parse(R"([[],[],[]])"), "Nessuna nota presente."},
                           {Json::parse(R"([[],[],[],"# Obiettivi\n**Bravo** _oggi_"])"), " Obiettivi\nBravo oggi"}}) {
        DatiGlobali::arciere["vet"] = c.vet;
        DatiGlobali::incrementaTrigger();
        // The preview is read through its accessible name right after the trigger, with no settle.
        EXPECT_EQ(hub.anteprimaNota().get_accessible()->get_name(), c.anteprima) << c.vet.dump();
    }

    // The chart is recreated only when the record belongs to another card.
    auto* grafico = hub.grafico();
    ASSERT_NE(grafico, nullptr);
    // With the same card, the trigger leaves the chart widget as it was; a different card number
    // replaces it.
    DatiGlobali::incrementaTrigger();
    EXPECT_EQ(hub.grafico(), grafico);
    DatiGlobali::arciere["tessera"] = "2002";
    DatiGlobali::incrementaTrigger();
    EXPECT_NE(hub.grafico(), nullptr);
    EXPECT_NE(hub.grafico(), grafico);

    DatiGlobali::arciere["vet"] = Json::parse(
        R"([[],[],[],"**Obiettivi** della settimana:\n- 60 frecce a *18 m*\n- lavoro sulla postura\nCiao <Giulia> & co."])");
    DatiGlobali::incrementaTrigger();
    settle();
    // Four lines of note: the preview shows two and an ellipsis.
    auto layout = hub.anteprimaNota().get_layout();
    EXPECT_EQ(layout->get_line_count(), 2);
    // The preview keeps "- ", joins lines with U+2028 and ends with an ellipsis after the second
    // line.
    EXPECT_EQ(hub.anteprimaNota().get_text(), "Obiettivi della settimana:\u2028- 60 frecce a 18 m\u2026");
    screenshot("allenamenti_hub_light");
    applyTheme(true);
    screenshot("allenamenti_hub_dark");
    applyTheme(false);

    click(hub.pulsanteContinua());
    ASSERT_TRUE(waitFor([&] { return nav().top() != cornice; }));
    auto nota = std::dynamic_pointer_cast<PaginaNotaIstruttore>(nav().top());
    ASSERT_NE(nota, nullptr);
    settle();
    EXPECT_EQ(nota->scaffold().title(), "Note dall'istruttore");
    // The full note turns "- " items into U+2022 bullets and shows '<' and '&' as text, so they
    // were escaped in the markup.
    EXPECT_EQ(nota->testo().get_text(),
              "Obiettivi della settimana:\n\u2022 60 frecce a 18 m\n\u2022 lavoro sulla postura\nCiao <Giulia> & co.");
    // Bold and italic reached the label as markup, not as asterisks.
    EXPECT_NE(nota->testo().get_label().find("<b>Obiettivi</b>"), std::string::npos);
    EXPECT_NE(nota->testo().get_label().find("<i>18 m</i>"), std::string::npos);
    screenshot("allenamenti_nota_light");
    applyTheme(true);
    screenshot("allenamenti_nota_dark");
    nav().pop();
    settle(100ms);

    click(hub.pulsantePersonali());
    ASSERT_TRUE(waitFor([&] { return nav().top() != cornice; }));
    EXPECT_EQ(nav().top()->scaffold().title(), "Allenamenti Personale");
    nav().pop();
    settle(100ms);
    click(hub.pulsanteAssegnati());
    ASSERT_TRUE(waitFor([&] { return nav().top() != cornice; }));
    EXPECT_EQ(nav().top()->scaffold().title(), "Allenamenti Assegnati");
}

TEST_F(Allenamenti, TheHomeFramesBottomBarReachesTheHub) {
    // No club link: the home page's loads give up quietly, the frame is all this needs.
    auto link = connessione;
    connessione.reset();
    // Runs once per process: the data directory is made and XDG_DATA_HOME set a single time,
    // however often this line is reached.
    static bool dati = [] {
        static std::string dir = std::string(g_dir_make_tmp("tirella-hub-XXXXXX", nullptr));
        g_setenv("XDG_DATA_HOME", dir.c_str(), TRUE);
        return true;
    }();
    (void)dati;
    // Every download the home page starts gets a 404.
    GestoreRete::impostaScaricatore(nessunSito);
    dueAllenamenti();
    auto h = std::make_shared<Home>();
    nav().clearAndShow(h);
    settle();
    // Bottom-bar item 3 switches the page view to page 3, which holds the hub.
    click(h->barraNavigazione().item(3));
    ASSERT_TRUE(waitFor([&] { return h->pageView().current() == 3; }));
    settle();
    auto* personali = trova<Gtk::Button>(h->pageView(), "Allenamenti Personali");
    ASSERT_NE(personali, nullptr);
    EXPECT_TRUE(personali->get_mapped());
    click(*personali);
    ASSERT_TRUE(waitFor([&] { return nav().top() != h; }));
    auto lista = std::dynamic_pointer_cast<ListaAllenamentiPage>(nav().top());
    ASSERT_NE(lista, nullptr);
    // The list opened from the hub shows the record set by dueAllenamenti, newest first.
    EXPECT_EQ(lista->indiciRighe(), (std::vector<size_t>{1, 0}));
    nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
    settle(50ms);
    // Puts back the default downloader (null) and the saved link once the pages are gone.
    GestoreRete::impostaScaricatore(nullptr);
    connessione = link;
}

} // namespace
} // namespace tirella::test
