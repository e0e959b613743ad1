// The member's competitions, the detail with its registration sheet, and the officers' page,
// driven through their widgets with fake club links.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "app/admin/gestione_gare_admin_page.h"
#include "app/admin/iscritti_gare_admin_page.h"
#include "app/dati_globali.h"
#include "app/dettaglio_gara.h"
#include "app/gestore_rete.h"
#include "app/iscritti_gare_regole.h"
#include "app/lista_gare.h"
#include "app/main.h"
#include "app/pagina_gare.h"
#include "engine/ui/focus.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Coroutine that completes at once with the given text, standing in for a server that always
// answers.
Task<std::string> rispondi(std::string r) { co_return r; }
// The co_return makes this a coroutine, so the exception goes into the task instead of escaping at
// the call; awaiting it is what raises the error.
Task<std::string> fallisci(std::string) {
    throw std::runtime_error("il server non risponde");
    co_return "";
}
// A local save that succeeds immediately.
Task<void> niente() { co_return; }
// Downloader that answers every request with status 404, so no page gets remote content during
// these tests.
Task<HttpResponse> sitoVuoto(std::string) {
    HttpResponse r;
    r.status = 404;
    co_return r;
}

// Frame page that puts a GarePage in the scaffold body and keeps a pointer to it, so a test can
// drive the competitions page after showing the frame.
class CorniceGare : public Page {
public:
    // The tests read gare right after nav().show(), so they rely on build having run by then.
    void build() override {
        scaffold().setTitle("Tirella");
        gare = std::make_shared<GarePage>();
        scaffold().setBody(gare->widget());
    }
    std::shared_ptr<GarePage> gare;
};

// Fixture that swaps in a fixed member record and a fake downloader, and records what the pages
// send through the save services.
class Gare : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Kept so TearDown can put back the record that the global held before this test overwrote
        // it.
        m_arcierePrima = DatiGlobali::arciere;
        // The cache is emptied and the 404 downloader set before any page is built, so nothing
        // left from an earlier test can show up.
        GestoreRete::svuotaCache();
        GestoreRete::impostaScaricatore(sitoVuoto);
        // Three competitions: T3 in the future with three turns (registered, free, and one with a
        // "d:" prefix, which the tests expect to read as cancelled), P dated in 2000, and S given
        // as a date range in October 2098.
        DatiGlobali::arciere = Json::parse(R"({"tessera":"100013","nome":"Luigi","cognome":"Bruno","vet":[[
            {"codice":"T3","data":"01/01/2099","luogo":"Como (CO) Palazzetto","tipo":"18 m","turni":3,
             "partecipi":["Arco Nudo Master, Stato:🟢","","d:Arco Nudo Master, Stato:⏳"]},
            {"codice":"P","data":"01/01/2000","luogo":"Brescia","tipo":"25 m","partecipi":["Arco, Note: x, Stato:🟢"]},
            {"codice":"S","data":"Dal 05/10/2098 al 07/10/2098","luogo":"Lecco","tipo":"3D"}],[],[],""]})");
        // A narrow, fixed window size, so the layout is the same in every screenshot.
        window().resize(420, 800);
        // Each test starts from a single empty page on the stack.
        nav().clearAndShow(std::make_shared<PaginaVuota>("Home"));
    }
    void TearDown() override {
        // The test's pages are replaced and given 50 ms to settle before the downloader and the
        // record are restored under them.
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(50ms);
        GestoreRete::impostaScaricatore(nullptr);
        DatiGlobali::arciere = m_arcierePrima;
        // Puts back the light theme for tests that switched to dark.
        applyTheme(false);
        ScreenTest::TearDown();
    }
    // Builds save services: invia records each text in inviati and either answers "stamp" or, when
    // guasto is set, fails; salvaLocale counts its calls; the counter hook bumps the global
    // trigger.
    ServiziSalvataggioVet servizi(bool guasto = false) {
        ServiziSalvataggioVet s;
        if (guasto) {
            s.invia = [this](std::string t) {
                inviati.push_back(t);
                return fallisci(t);
            };
        } else {
            s.invia = [this](std::string t) {
                inviati.push_back(t);
                return rispondi("stamp");
            };
        }
        s.salvaLocale = [this] {
            ++salvataggiLocali;
            return niente();
        };
        s.incrementaContatore = [] { DatiGlobali::incrementaTrigger(); };
        return s;
    }
    // Opens the detail page for the competition with this code in vet[0], taking the last match if
    // the code appears twice.
    std::shared_ptr<DettaglioGaraPage> apri(const std::string& codice, ServiziSalvataggioVet s) {
        Json gara;
        for (auto& g : DatiGlobali::arciere["vet"][0])
            if (g["codice"] == codice) gara = g;
        // A code missing from the record gives a one-turn competition with no club, which is the
        // case of a competition opened from the calendar.
        if (gara.is_null()) gara = Json{{"codice", codice}, {"data", "01/02/2099"}, {"luogo", "Monza (MB) x"},
                                        {"tipo", "18 m"}, {"turni", 1}, {"partecipi", {""}}, {"societa", ""}};
        auto p = std::make_shared<DettaglioGaraPage>(gara, false);
        p->impostaServizi(std::move(s));
        nav().show(p);
        // Lets the page build its turn cards before the caller reads turni().
        settle();
        return p;
    }
    // Every text handed to invia, in order, including the ones whose send then failed.
    std::vector<std::string> inviati;
    int salvataggiLocali = 0;

private:
    Json m_arcierePrima;
};

// Starting the page drops the past competition, groups the rest by month, saves the cleaned list
// once to the server and once locally, and sends nothing more on a second pass.
TEST_F(Gare, ListGroupsByMonthCleansThePastManualRecordAndSavesIt) {
    auto cornice = std::make_shared<CorniceGare>();
    nav().show(cornice);
    auto& gare = *cornice->gare;
    gare.impostaServizi(servizi());
    gare.avvia();
    // Two cards out of three competitions: P, dated 2000, is gone.
    ASSERT_TRUE(waitFor([&] { return gare.lista().numeroCarte() == 2; }));
    // S falls on 05/10/2098 and T3 on 01/01/2099, so October 2098 is listed before January 2099.
    EXPECT_EQ(gare.lista().testiIntestazioni(), (std::vector<std::string>{"Ottobre 2098", "Gennaio 2099"}));
    ASSERT_EQ(inviati.size(), 1u);
    // rfind at position 0 returning 0 is a starts-with check.
    EXPECT_EQ(inviati[0].rfind("set_vet||", 0), 0u);
    // The saved list no longer holds the removed competition from Brescia.
    EXPECT_EQ(inviati[0].find("Brescia"), std::string::npos);
    EXPECT_EQ(salvataggiLocali, 1);
    settle();
    EXPECT_EQ(inviati.size(), 1u) << "the second run removes nothing";
    EXPECT_FALSE(gare.testoVuoto().is_visible());
    screenshot("gare_lista");
    applyTheme(true);
    settle();
    screenshot("gare_lista_scuro");
}

// Titles come from the partecipi entries: a state gives "Iscritto", an empty entry a bare title, a
// "d:" prefix "Disiscritto".
TEST_F(Gare, ThreeTurnsRegisterAndCancelSendListThenNotice) {
    auto p = apri("T3", servizi());
    ASSERT_EQ(p->turni().size(), 3u);
    EXPECT_EQ(p->turni()[0].carta.titolo, "Turno 1 - Iscritto");
    EXPECT_EQ(p->turni()[1].carta.titolo, "Turno 2");
    EXPECT_EQ(p->turni()[2].carta.titolo, "Turno 3 - Disiscritto");
    screenshot("gara_tre_turni");

    // Clicking the free turn 2 opens the registration sheet; a competition that is already in the
    // list does not ask for notes.
    click(*p->turni()[1].corpo);
    settle();
    auto foglio = p->foglioAperto();
    ASSERT_TRUE(foglio);
    EXPECT_FALSE(foglio->chiedeNote());
    // "Visuale" comes and goes with the bow.
    EXPECT_TRUE(foglio->rigaVisuale().is_visible());
    // Choosing the compound bow hides the target-face row and the olympic bow brings it back; 100
    // ms gives the change handler time to run.
    foglio->arco().set_active_id("Arco Compound");
    settle(100ms);
    EXPECT_FALSE(foglio->rigaVisuale().is_visible());
    foglio->arco().set_active_id("Arco Olimpico");
    settle(100ms);
    EXPECT_TRUE(foglio->rigaVisuale().is_visible());
    foglio->visuale().set_active_id("Tripla");
    screenshot("gara_foglio");
    // Enter confirms: the focus starts on the button, not on a drop-down that would open instead.
    EXPECT_EQ(focusedWidget(window()), static_cast<Gtk::Widget*>(&foglio->conferma()))
        << (focusedWidget(window()) ? std::string(focusedWidget(window())->get_accessible()->get_name()) : "nessuno");
    // Confirming sends the updated list first and the notice only after it, which is why exactly
    // two texts are awaited.
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return inviati.size() == 2; }));
    EXPECT_EQ(inviati[0].rfind("set_vet||", 0), 0u);
    EXPECT_EQ(inviati[1], "notifi||Bruno Luigi si e' iscritto/a a Como (CO) Palazzetto 01/01/2099, al turno 2, come "
                          "Arco Olimpico Tripla Seniores, Stato:⏳");
    // Index 1 is turn 2: the new entry is stored with its pending state.
    EXPECT_EQ(DatiGlobali::arciere["vet"][0][0]["partecipi"][1], "Arco Olimpico Tripla Seniores, Stato:⏳");
    ASSERT_TRUE(waitFor([&] { return p->turni().size() == 3 && p->turni()[1].carta.titolo == "Turno 2 - Iscritto"; }));

    // Cancelling turn 1 makes a second list-and-notice pair, so sends 3 and 4.
    click(*p->turni()[0].disiscrivi);
    ASSERT_TRUE(waitFor([&] { return inviati.size() == 4; }));
    EXPECT_EQ(inviati[3], "notifi||Bruno Luigi si e' disiscritto/a da Como (CO) Palazzetto 01/01/2099, al turno 1");
    // The cancellation state is kept per turn, pending only for turn 1.
    EXPECT_EQ(DatiGlobali::arciere["vet"][0][0]["stato_disiscrizione"], (Json{"⏳", "", ""}));
}

// A competition from the calendar shows a single "Iscriviti" card and a placeholder for the
// missing club, and its sheet asks for notes and puts the focus there.
TEST_F(Gare, FromTheCalendarNotesAreAskedAndAFailedSaveSaysSo) {
    auto p = apri("NUOVA", servizi(true));
    ASSERT_EQ(p->turni().size(), 1u);
    EXPECT_EQ(p->turni()[0].carta.titolo, "Iscriviti");
    EXPECT_EQ(p->testoSocieta().get_text(), "Non Disponibile...");
    click(*p->turni()[0].corpo);
    settle();
    auto foglio = p->foglioAperto();
    ASSERT_TRUE(foglio && foglio->chiedeNote());
    EXPECT_EQ(window().get_focus(), static_cast<Gtk::Widget*>(&foglio->note()));
    foglio->note().set_text("mattina||presto");
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(overlay().currentMessage(), "Errore salvataggio gara.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Error);
    // Only the failed list was sent: the notice and the local save are skipped once the list
    // fails.
    EXPECT_EQ(inviati.size(), 1u) << "no notice after a failed list";
    EXPECT_EQ(salvataggiLocali, 0);
    // The new competition is appended at the end of vet[0] even though the server save failed.
    const Json& nuova = DatiGlobali::arciere["vet"][0].back();
    // The face is the one remembered from an earlier registration.
    std::string voce = nuova["partecipi"][0];
    EXPECT_EQ(voce.rfind("Arco Olimpico ", 0), 0u) << voce;
    EXPECT_NE(voce.find(" Seniores, Note: mattina presto, Stato:⏳"), std::string::npos) << voce;
    screenshot("gara_errore_salvataggio");

    // Without a link: nothing is sent, and the card does not pass for a registration the club heard of.
    ServiziSalvataggioVet senza = servizi();
    // With invia cleared, the registration stops with a no-connection message before anything is
    // sent.
    senza.invia = nullptr;
    p->impostaServizi(senza);
    inviati.clear();
    spawn(p->_gestisciIscrizione(1, true), "test: ");
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Connessione assente, impossibile inviare al server."; }));
    EXPECT_TRUE(inviati.empty());
}

// Only the cards near the view have widgets; Tab and the arrows still walk every one, in order, and
// Enter opens the one with the focus.
TEST_F(Gare, KeyboardWalksEveryCardOfALongListAndEnterOpensIt) {
    // Thirty competitions: day 1 + (i % 3) * 9 and month 1 + i / 3, so i = 4 gives 10/02/2099; the
    // dates rise with i, so the expected focus order is the order of i.
    Json vet = Json::array();
    std::vector<std::string> attesi;
    for (int i = 0; i < 30; ++i) {
        char data[16];
        std::snprintf(data, sizeof data, "%02d/%02d/2099", 1 + i % 3 * 9, 1 + i / 3);
        std::string luogo = "Gara " + std::to_string(i) + " (MI) Palazzetto";
        vet.push_back(Json{{"codice", "K" + std::to_string(i)}, {"data", data}, {"luogo", luogo}, {"tipo", "18 m"}});
        // Each card's accessible name is the shown place, the date and the type, which is what the
        // Tab walk compares.
        attesi.push_back(luogoMostrato(luogo) + ", " + data + " • 18 m");
    }
    DatiGlobali::arciere["vet"][0] = vet;
    Json aperta;
    // Restores the static factory on every way out of the test, including a failed ASSERT that
    // returns early.
    struct Ripristina {
        decltype(GarePage::creaDettaglio) prima = GarePage::creaDettaglio;
        ~Ripristina() { GarePage::creaDettaglio = prima; }
    } ripristina;
    // The factory is replaced so that Enter only records which competition was opened and shows an
    // empty page.
    GarePage::creaDettaglio = [&](const Json& g) {
        aperta = g;
        return std::make_shared<PaginaVuota>("Dettaglio Gara");
    };
    auto cornice = std::make_shared<CorniceGare>();
    nav().show(cornice);
    auto& gare = *cornice->gare;
    gare.impostaServizi(servizi());
    gare.avvia();
    settle();
    ASSERT_EQ(gare.lista().numeroCarte(), 30u);
    // Only the cards near the view have widgets, so the last card has none yet.
    EXPECT_EQ(gare.lista().carta(29), nullptr) << "the last card has a widget before it comes near the view";

    auto nomeFocus = [&] {
        auto* f = window().get_focus();
        return f ? std::string(f->get_accessible()->get_name()) : std::string();
    };
    // From the search button, each Tab is expected to land on the next card with nothing in
    // between, thirty stops in all.
    gare.pulsanteCerca().grab_focus();
    std::vector<std::string> visti;
    for (int k = 0; k < 30; ++k) {
        key(GDK_KEY_Tab);
        settle(40ms);
        visti.push_back(nomeFocus());
    }
    EXPECT_EQ(visti, attesi);
    // The walk scrolled the last card into view, so it now has a mapped widget.
    auto* ultima = gare.lista().carta(29);
    ASSERT_NE(ultima, nullptr);
    EXPECT_TRUE(ultima->get_mapped());

    // Three Up presses from card 29 land on card 26.
    for (int k = 0; k < 3; ++k) {
        key(GDK_KEY_Up);
        settle(40ms);
    }
    EXPECT_EQ(nomeFocus(), attesi[26]);
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return !aperta.is_null(); }));
    EXPECT_EQ(aperta["codice"], "K26");
}

// ---- Officers ----------------------------------------------------------------------------------

TEST_F(Gare, AFailedStateChangeRestoresTheDropDown) {
    int richieste = 0;
    // Each registration row carries a name line and then the entry; the notes hold "Stato: x", yet
    // the drop-down opens on ⏳, the state after the last "Stato:".
    std::string oggetto = R"({"T3":["Como",[[["Bruno Luigi:\nArco, Note: Stato: x, Stato:⏳","100013"]]]]})";
    auto p = std::make_shared<IscrittiGareAdminPage>();
    // Only the load request gets an answer; every other request fails.
    p->impostaInvio([&](std::string t) {
        ++richieste;
        if (t == "get_vet_iscritti_gare") return rispondi(oggetto);
        return fallisci(t);
    });
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->caricamento(); }));
    ASSERT_NE(p->carta("T3"), nullptr);
    click(p->pulsanteEspandi());
    settle();
    EXPECT_TRUE(p->tuttoEspanso());
    // A plain button shows the state until it is used; pressing it opens the drop-down in its place.
    const std::string attesa = "⏳ " + etichettaStato("⏳");
    auto* pulsante = p->pulsanteStato("T3", 0, 0);
    ASSERT_NE(pulsante, nullptr);
    // The drop-down is created only when the state button is first pressed.
    EXPECT_EQ(p->tendina("T3", 0, 0), nullptr);
    EXPECT_NE(trova(*pulsante, attesa), nullptr);
    EXPECT_EQ(pulsante->get_accessible()->get_name(), "Stato iscrizione Bruno Luigi turno 1");
    screenshot("conferma_iscrizioni");
    click(*pulsante);
    auto* t = p->tendina("T3", 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get_active_id(), "⏳");
    EXPECT_EQ(t->get_accessible()->get_name(), "Stato iscrizione Bruno Luigi turno 1");
    EXPECT_TRUE(waitFor([&] { return t->property_popup_shown().get_value(); }));
    // The popup is closed before the state is changed from the test.
    t->popdown();
    t->set_active_id("🟢");
    // The change is sent and fails, so the page shows its error and, once the progress indicator
    // is gone, a plain button with the old pending state.
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore aggiornamento stato."; }));
    ASSERT_TRUE(waitFor([&] { return !overlay().progressVisible(); }));
    settle();
    auto* dopo = p->pulsanteStato("T3", 0, 0);
    ASSERT_NE(dopo, nullptr);
    EXPECT_NE(trova(*dopo, attesa), nullptr);
    // At least the load, the failed update and one more request were made.
    EXPECT_GE(richieste, 3);
}

// Stores what the dialog returns when it closes; esito must outlive the task, which the test's
// local does.
Task<void> mostraDialogo(std::shared_ptr<ModalContent> d, std::any* esito) {
    *esito = co_await Overlay::instance().showDialog(d, true);
}

// Return on an empty code keeps the dialog open; the typed code comes back trimmed, and one press
// of the plus button takes the count from 1 to 2.
TEST_F(Gare, AddDialogStartsInTheCodeAndEnterAddsIt) {
    auto d = std::make_shared<DialogAggiungiGara>();
    std::any esito;
    spawn(mostraDialogo(d, &esito), "test: ");
    settle();
    EXPECT_EQ(window().get_focus(), static_cast<Gtk::Widget*>(&d->codice()));
    key(GDK_KEY_Return);
    settle(100ms);
    EXPECT_TRUE(d->isOpen()) << "an empty code adds nothing";
    d->codice().set_text(" 026006 ");
    d->piu().clicked();
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return !d->isOpen(); }));
    auto* scelta = std::any_cast<std::pair<std::string, int>>(&esito);
    ASSERT_NE(scelta, nullptr);
    EXPECT_EQ(*scelta, std::make_pair(std::string("026006"), 2));
}

} // namespace
} // namespace tirella::test
