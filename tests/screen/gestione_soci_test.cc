// The member management pages driven through their widgets with scripted replies: counts and
// search, the actions sheet with its certificate status and protections, the add dialog's
// card-in-use and refusal paths, the delete check, and the custom fields page.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "app/admin/gestione_arcieri_page.h"
#include "app/admin/gestione_campi_admin_page.h"
#include "tests/screen/screen_fixture.h"

using namespace tirella;
using namespace tirella::test;
using namespace std::chrono_literals;

namespace {

// Coroutine that completes at once with the given text as the server's reply.
Task<std::string> rispondi(std::string r) {
    co_return r;
}

// Membership cards as the server lists them: a base row, then certificate dates that the fixed day
// of 2025-03-10 puts at 297 days ahead, ten days expired and due today, and one given as "null"
// and one with no date.
const char* kTessere = R"([["000000","base","base"],["100001","Mario","Rossi","2026-01-01"],
  ["100010","Elena","Ricci","2025-02-28"],["100011","Davide","Marino","2025-03-10"],
  ["100012","Nicolò","Ricciardi","null"],["100014","Francesca","Conti"]])";
// Two administrators: 100001, which is also the user's own card, and 100011.
const char* kRuoli = R"({"Admin":["100001","100011"],"Istruttori":[],"Gestore_gare":[],"Gestore_atleti":[]})";

class GestioneSoci : public ScreenTest {
protected:
    void TearDown() override {
        // Open modals are closed before the base fixture tears down.
        overlay().closeAll();
        ScreenTest::TearDown();
        applyTheme(false);
    }
    // Scripted services: replies are looked up by the word before the first "||"; the head of its
    // queue is used and popped only while more than one is left, so the last reply repeats, and a
    // word with no queue gets "ok"; e.g. "No", "no", "ok" answers the third and every later call
    // with "ok".
    ServiziSoci servizi() {
        ServiziSoci s;
        s.invia = [this](std::string t) {
            m_inviati.push_back(t);
            std::string parola = t.substr(0, t.find("||"));
            auto& coda = m_risposte[parola];
            std::string r = "ok";
            if (!coda.empty()) {
                r = coda.front();
                if (coda.size() > 1) coda.pop_front();
            }
            return rispondi(r);
        };
        // A fixed today, 2025-03-10, so the certificate texts in the tests stay the same.
        s.oggi = [] { return std::chrono::year(2025) / 3 / 10; };
        s.tesseraPropria = [] { return std::string("100001"); };
        // Records which card the assistance was asked for and always refuses it.
        s.accediCome = [this](std::string t) {
            m_assistenza = t;
            return []() -> Task<bool> { co_return false; }();
        };
        return s;
    }
    // Only an exact match of a whole sent text counts.
    bool inviato(const std::string& t) { return std::find(m_inviati.begin(), m_inviati.end(), t) != m_inviati.end(); }
    // Dereferences the top frame, so it may be used only while a modal is shown.
    Gtk::Widget& modale() { return *overlay().topFrame(); }

    std::vector<std::string> m_inviati;
    std::map<std::string, std::deque<std::string>> m_risposte;
    std::string m_assistenza;
};

// Counts, case-insensitive trimmed search, the member sheet and its limits for other
// administrators and for oneself.
TEST_F(GestioneSoci, AdminCountsSearchSheetAndProtections) {
    m_risposte["get_tessere"] = {kTessere};
    m_risposte["get_ruoli"] = {kRuoli};
    auto p = std::make_shared<GestioneArcieriPage>(servizi());
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
    settle();
    EXPECT_EQ(p->totale().get_text(), "Arcieri totali: 6");
    EXPECT_FALSE(p->trovati().get_visible());
    screenshot("gestione_arcieri_light");
    // Leading spaces and upper case are ignored: Ricci and Ricciardi match, so two are shown.
    p->elenco().campoRicerca().set_text("  RICCI");
    settle(100ms);
    EXPECT_EQ(p->elenco().mostrate(), 2u);
    EXPECT_EQ(p->trovati().get_text(), "Trovati: 2");
    // The counts are laid out within their own row: the new count still gets all the room it asks.
    int minimo = 0, naturale = 0;
    p->trovati().get_preferred_width(minimo, naturale);
    EXPECT_TRUE(p->trovati().get_mapped());
    EXPECT_GE(p->trovati().get_allocated_width(), naturale);
    EXPECT_GT(p->elenco().vista().get_allocated_height(), 100);
    screenshot("gestione_arcieri_ricerca_light");

    // Elena Ricci: expired ten days ago, every action offered.
    ASSERT_TRUE(p->elenco().attiva("100010"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle();
    EXPECT_TRUE(inviato("get_foto_profilo_arciere_for_admin||100010"));
    // 2025-02-28 to 2025-03-10 is ten days, since February 2025 has 28.
    EXPECT_TRUE(trova(modale(), "Scaduto da 10 giorni (2025-02-28)"));
    for (const char* a : {"Fornisci Assistenza", "Reimposta Password", "Gestisci Ruoli", "Elimina Atleta"})
        EXPECT_TRUE(trova<Gtk::Button>(modale(), a)) << a;
    screenshot("gestione_arcieri_foglio_light");
    applyTheme(true);
    screenshot("gestione_arcieri_foglio_dark");
    applyTheme(false);
    // Assistance asked of the session, refused: the red text.
    click(*trova<Gtk::Button>(modale(), "Fornisci Assistenza"));
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(m_assistenza, "100010");
    EXPECT_EQ(overlay().currentMessage(), "Impossibile accedere al profilo.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Error);

    // Another administrator: only the certificate; oneself likewise, with its own text.
    p->elenco().campoRicerca().set_text("");
    ASSERT_TRUE(p->elenco().attiva("100011"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    EXPECT_TRUE(trova(modale(), "Scade OGGI! (2025-03-10)"));
    EXPECT_TRUE(trova(modale(), "Le azioni sensibili non sono permesse su un altro Amministratore."));
    EXPECT_FALSE(trova<Gtk::Button>(modale(), "Elimina Atleta"));
    // The first sheet is closed before the own card's sheet is opened.
    overlay().closeAll();
    settle(100ms);
    ASSERT_TRUE(p->elenco().attiva("100001"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    EXPECT_TRUE(trova(modale(), "Le opzioni di gestione non sono disponibili per il tuo stesso account."));
    // From 2025-03-10, 21 days to the end of March plus 275 for April to December and one more to
    // 2026-01-01 give 297.
    EXPECT_TRUE(trova(modale(), "Scade tra 297 giorni (2026-01-01)"));
}

// By keyboard alone: Tab from the search reaches the list, Return opens the member's sheet, Tab
// reaches its actions and Return runs one.
TEST_F(GestioneSoci, KeyboardListSheetAndAction) {
    m_risposte["get_tessere"] = {kTessere};
    m_risposte["get_ruoli"] = {kRuoli};
    m_risposte["get_new_password"] = {"Xk4-pass"};
    auto p = std::make_shared<GestioneArcieriPage>(servizi());
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
    settle();
    p->elenco().campoRicerca().grab_focus();
    p->elenco().campoRicerca().set_text("ricci");
    settle(100ms);
    key(GDK_KEY_Tab);
    ASSERT_TRUE(p->elenco().vista().has_focus());
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal() && p->foglio(); }));
    settle();
    // Tabs at most twelve times until the focused widget's accessible name matches, so a changed
    // focus order fails instead of looping.
    auto focoSu = [&](const std::string& nome) {
        for (int i = 0; i < 12; ++i) {
            auto* f = window().get_focus();
            if (f && f->get_accessible() && f->get_accessible()->get_name() == nome) return true;
            key(GDK_KEY_Tab);
        }
        return false;
    };
    ASSERT_TRUE(focoSu("Reimposta Password"));
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return inviato("get_new_password"); }));
    ASSERT_TRUE(waitFor([&] { return trova(modale(), "La nuova password temporanea è:") != nullptr; }));
}

// Adding a member: empty fields warn, a card in use regenerates the password and keeps the typed
// values, a refusal leaves the dialog open, and success closes it.
TEST_F(GestioneSoci, AddDialogCardInUseRefusalAndSuccess) {
    m_risposte["get_tessere"] = {kTessere};
    // Opening the dialog takes the first password; the card-in-use answer makes the dialog ask for
    // the second.
    m_risposte["get_new_password"] = {"pw-prima", "pw-dopo"};
    // The replies "No" and "no" lead to different messages: the first means the card is taken, the
    // second is a refusal.
    m_risposte["new_arciere"] = {"No", "no", "ok"};
    auto p = std::make_shared<GestioneArcieriPage>(servizi());
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
    click(p->pulsanteAggiungi());
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle();
    EXPECT_TRUE(trova(modale(), "pw-prima"));
    trova<Gtk::Button>(modale(), "Crea Atleta")->clicked();
    settle(100ms);
    EXPECT_TRUE(trova(modale(), "Attenzione: Completa tutti i campi."));
    trova<Gtk::Entry>(modale(), "Nome")->set_text(" Gara||x ");
    trova<Gtk::Entry>(modale(), "Cognome")->set_text("Nuovo");
    trova<Gtk::Entry>(modale(), "Numero Tessera")->set_text("100010");
    trova<Gtk::Button>(modale(), "Crea Atleta")->clicked();
    ASSERT_TRUE(waitFor([&] { return trova(modale(), "pw-dopo") != nullptr; }));
    EXPECT_TRUE(inviato("new_arciere||Gara x||Nuovo||100010"));
    EXPECT_TRUE(trova(modale(), "Errore: Tessera già presente.\nLa password è stata rigenerata."));
    EXPECT_EQ(trova<Gtk::Entry>(modale(), "Numero Tessera")->get_text(), "100010") << "typed values kept";
    screenshot("gestione_arcieri_aggiungi_errore_light");
    // The server refuses: said in the dialog, which stays.
    trova<Gtk::Button>(modale(), "Crea Atleta")->clicked();
    ASSERT_TRUE(waitFor([&] { return trova(modale(), "Operazione non consentita dal server.") != nullptr; }));
    EXPECT_TRUE(overlay().hasModal());
    // A new card number, now answered with "ok", creates the member and closes the dialog.
    trova<Gtk::Entry>(modale(), "Numero Tessera")->set_text("900001");
    trova<Gtk::Button>(modale(), "Crea Atleta")->clicked();
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_FALSE(overlay().hasModal());
    EXPECT_EQ(overlay().currentMessage(), "Atleta Gara x aggiunto con successo!");
}

// Athletes page: the count leaves out the manager's own row, and deletion needs the card typed
// again.
TEST_F(GestioneSoci, AthletesPageCountsDeleteCheckAndRefusal) {
    m_risposte["get_tessere"] = {kTessere};
    m_risposte["delate_arciere"] = {"no"};
    auto p = std::make_shared<GestioneAtletiAdminPage>(servizi());
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
    settle();
    EXPECT_EQ(p->totale().get_text(), "Arcieri totali: 4") << "five members, the manager's own row left out";
    screenshot("gestione_atleti_light");
    ASSERT_TRUE(p->elenco().attiva("100011"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    auto* conferma = trova<Gtk::Entry>(modale(), "Numero di tessera di conferma");
    auto* elimina = trova<Gtk::Button>(modale(), "Elimina Atleta");
    ASSERT_TRUE(conferma && elimina);
    // A partial card keeps the button off; the full card with spaces around it turns it on, so the
    // check trims.
    conferma->set_text("10001");
    EXPECT_FALSE(elimina->get_sensitive());
    conferma->set_text(" 100011 ");
    EXPECT_TRUE(elimina->get_sensitive());
    screenshot("gestione_atleti_elimina_light");
    click(*elimina);
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    // The deletion is sent with the card and refused with "no".
    EXPECT_TRUE(inviato("delate_arciere||100011"));
    EXPECT_EQ(overlay().currentMessage(), "Operazione non consentita dal server.");
}

TEST_F(GestioneSoci, CustomFieldsAddRefuseAndFailedSave) {
    // Replies in order: the first load, "ok" for the add, a reload, "no" for the delete, and the
    // reload after the refusal; once the queue is empty every request gets "no".
    std::deque<std::string> risposte = {
        R"({"agg":{"Società":""},"Archi":[{"agg":{"Marca stabilizzatore":""}},{},{},{}]})", "ok",
        R"({"agg":{"Società":"","Taglia maglia":""},"Archi":[{"agg":{"Marca stabilizzatore":""}},{},{},{}]})", "no",
        R"({"agg":{"Società":"","Taglia maglia":""},"Archi":[{"agg":{"Marca stabilizzatore":""}},{},{},{}]})"};
    std::vector<std::string> inviati;
    auto p = std::make_shared<GestioneCampiAdminPage>([&](std::string t) {
        inviati.push_back(t);
        std::string r = risposte.empty() ? "no" : risposte.front();
        if (!risposte.empty()) risposte.pop_front();
        return rispondi(r);
    });
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->inCaricamento() && p->base(); }));
    settle();
    screenshot("gestione_campi_light");
    // A name holding ", " is refused before anything is sent, since the general fields are sent
    // joined by ", ".
    p->campoNuovo(0).set_text("Taglia, maglia");
    click(p->pulsanteAggiungi(0));
    settle(100ms);
    EXPECT_EQ(overlay().currentMessage(), "Il nome non può contenere \", \".");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);
    EXPECT_EQ(inviati.size(), 1u) << "nothing sent";
    p->campoNuovo(0).set_text("Taglia maglia");
    click(p->pulsanteAggiungi(0));
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Campi aggiornati con successo!"; }));
    // General fields joined by ", ", then one "||" segment for each of the four bow templates: the
    // first has its field, the other three are empty.
    EXPECT_EQ(inviati[1], "update_campi||Società, Taglia maglia||Marca stabilizzatore||||||");
    // A refused save says so and shows the server's state again.
    click(*trova<Gtk::Button>(p->corpo(), "Elimina Società"));
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore salvataggio campi."; }));
    EXPECT_EQ(inviati.back(), "get_base");
    EXPECT_TRUE(trova(p->corpo(), "Società"));
    applyTheme(true);
    screenshot("gestione_campi_dark");
}

// With only two bow templates in the reply, the page says templates are missing and adding a field
// sends nothing beyond the first load.
TEST_F(GestioneSoci, CustomFieldsWithoutTheBowTemplatesSendNothing) {
    std::vector<std::string> inviati;
    auto p = std::make_shared<GestioneCampiAdminPage>([&](std::string t) {
        inviati.push_back(t);
        return rispondi(R"({"agg":{},"Archi":[{},{}]})");
    });
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
    settle();
    EXPECT_TRUE(trova(p->corpo(), "Modelli degli archi mancanti: impossibile modificare i campi."));
    p->campoNuovo(0).set_text("X");
    p->campoNuovo(0).activate();
    settle(100ms);
    EXPECT_EQ(inviati, std::vector<std::string>{"get_base"});
}

} // namespace
