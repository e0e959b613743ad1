// The Lite screen with a fake federation site and fake file dialogs: the access screen and its
// lookup, the manual data, the trainings list and its file, backup export and import, a damaged
// file, leaving and deleting everything; screenshots light and dark at 360 units wide.
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/backup_lite.h"
#include "app/dati_globali_chiavi.h"
#include "app/dialoghi_lite.h"
#include "app/griglia_strumenti.h"
#include "app/login_page.h"
#include "app/tirella_lite_page.h"
#include "engine/json_sicuro.h"
#include "engine/storage.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

// Reads the whole file as raw bytes; a path that cannot be opened inserts no characters, so the
// result is an empty string.
std::string leggi(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fake file dialogs: openFile answers whatever daAprire holds, and saveFile records each proposed
// name in nomiProposti before answering doveSalvare. An unset optional is returned as it is, so
// tests that set nothing get no path back.
struct DialoghiFile : FileDialogService {
    std::optional<std::string> daAprire, doveSalvare;
    std::vector<std::string> nomiProposti;
    Task<std::optional<std::string>> openFile(std::string, std::vector<FileFilter>) override { co_return daAprire; }
    Task<std::optional<std::string>> saveFile(std::string, std::string nome) override {
        nomiProposti.push_back(nome);
        co_return doveSalvare;
    }
};

// Fake browser: every address is reported as launchable, and each launched one is appended to
// aperti in click order, so tests can check exactly which links the page opened.
struct BrowserFinto : UrlOpener {
    std::vector<std::string> aperti;
    Task<bool> canLaunch(std::string) override { co_return true; }
    Task<bool> launch(std::string u) override {
        aperti.push_back(u);
        co_return true;
    }
};

// The page the fake federation site returns for card 1001: a table with the athlete name, the
// society and the card number, which the lookup must turn into the profile checked after the
// login.
const char* kPaginaRossi =
    "<table><tr><td>Atleta</td><td><a href='/a'>ROSSI MARIO</a></td></tr>"
    "<tr><td>Societ&agrave;</td><td>08/123 ARCIERI TIRELLA</td></tr><tr><td>Matricola</td><td>1001</td></tr></table>";

class LiteTest : public ScreenTest {
protected:
    void SetUp() override {
        // The static lambda runs only on the first SetUp of the process: it makes one temporary
        // data root and points XDG_DATA_HOME at it, and every test then gets a subfolder of it.
        static std::string dati = [] {
            std::string dir = std::string(g_dir_make_tmp("tirella-lite-XXXXXX", nullptr));
            g_setenv("XDG_DATA_HOME", dir.c_str(), TRUE);
            return dir;
        }();
        // A folder per test, and no Lite keys left by an earlier test of the same process.
        m_dir = dati + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        g_mkdir_with_parents(m_dir.c_str(), 0700);
        // apri() points the page at this path, so each test reads and writes only its own
        // trainings file.
        m_file = m_dir + "/lite_trainings.json";
        for (const char* k : {chiavi::liteTessera, chiavi::liteNome, chiavi::liteSocieta, chiavi::liteTrainings})
            runTask(PreferenceStore::instance().remove(k));
        ScreenTest::SetUp();
        dialoghi = std::make_shared<DialoghiFile>();
        browser = std::make_shared<BrowserFinto>();
        // The fakes are registered after the base SetUp, and the page reaches them through the
        // registry.
        PluginRegistry::instance().set<FileDialogService>(dialoghi);
        PluginRegistry::instance().set<UrlOpener>(browser);
    }
    void TearDown() override {
        // Swapping in an empty page and running the loop for 50 ms lets the Lite page leave the
        // screen before the base fixture tears down.
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(std::chrono::milliseconds(50));
        ScreenTest::TearDown();
    }

    // Builds a Lite page on this test's file and routes its downloads through federazione. It then
    // shows the page as the only one on the stack and lets it settle, so callers get it already
    // laid out.
    std::shared_ptr<RirovorAdazPage> apri() {
        auto p = std::make_shared<RirovorAdazPage>();
        p->impostaFileLite(m_file);
        // The cancellable is ignored; every request is answered by the fake site below.
        p->scarica = [this](std::string url, GCancellable*) { return federazione(std::move(url)); };
        nav().clearAndShow(p);
        settle();
        return p;
    }
    // Fake federation site: it records each URL, then chooses the answer from the card code in the
    // query. Code 1500 gets an HTTP 500, code 1666 throws as if the network were down, and code
    // 1001 gets kPaginaRossi. Any other code gets a 200 page with no athlete table, which is the
    // "not found" case.
    Task<HttpResponse> federazione(std::string url) {
        richieste.push_back(url);
        if (url.find("Codice=1500") != std::string::npos) co_return HttpResponse{500, "", "text/plain"};
        if (url.find("Codice=1666") != std::string::npos) throw std::runtime_error("rete assente");
        HttpResponse r{200, "<p>niente</p>", "text/html"};
        if (url.find("Codice=1001") != std::string::npos) r.body = kPaginaRossi;
        co_return r;
    }
    // Stores a complete profile as if an earlier login had taken place, so the page opens past the
    // access screen.
    void profilo(const std::string& tessera) {
        runTask(PreferenceStore::instance().setString(chiavi::liteTessera, tessera));
        runTask(PreferenceStore::instance().setString(chiavi::liteNome, "ROSSI MARIO"));
        runTask(PreferenceStore::instance().setString(chiavi::liteSocieta, "08/123 ARCIERI TIRELLA"));
    }
    Json file() { return leggiJson(leggi(m_file)); }
    std::string messaggio() { return overlay().currentMessage(); }

    std::string m_dir, m_file;
    std::shared_ptr<DialoghiFile> dialoghi;
    std::shared_ptr<BrowserFinto> browser;
    // Every URL asked of the fake site, in order; the first test checks it is empty after pressing
    // "Accedi" on an empty field.
    std::vector<std::string> richieste;
};

TEST_F(LiteTest, AccessoConLaTesseraEMessaggiDellaRicerca) {
    // The 360-unit width is what the two-row tool grid check further down depends on.
    window().resize(360, 740);
    auto p = apri();
    EXPECT_TRUE(p->corpoAccesso().get_mapped());
    for (const char* t : {"Benvenuto in Rirovor Adaz", "Vuoi entrare senza il numero di Tessera?"})
        EXPECT_NE(trova(p->corpoAccesso(), t), nullptr) << t;
    screenshot("lite_accesso_chiaro");
    applyTheme(true);
    screenshot("lite_accesso_scuro");
    // Screenshots are taken in both themes, then the light theme is set again so later checks and
    // screenshots start from light.
    applyTheme(false);

    // Only digits get into the field; an empty one asks nothing.
    click(p->pulsanteAccedi());
    // A short settle gives any request started by the click time to show up in richieste before
    // the check.
    settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(richieste.empty());
    // Each case pairs a card number with the overlay message its failed lookup must show. The "x"
    // added at typing time must be dropped by the field.
    struct {
        const char* tessera;
        const char* messaggio;
    } casi[] = {
        {"1500", "Impossibile contattare il server FITArco."},
        {"1666", "Errore di rete. Controlla la connessione."},
        {"4242", "Numero di tessera non trovato o errato. Riprova."},
    };
    for (auto& c : casi) {
        p->campoTessera().set_text(std::string(c.tessera) + "x");
        EXPECT_EQ(p->campoTessera().get_text(), c.tessera);
        click(p->pulsanteAccedi());
        EXPECT_TRUE(waitFor([&] { return messaggio() == c.messaggio; })) << c.tessera << ": " << messaggio();
        // After each failure the button is usable again and no profile is set, so the next case
        // starts from the same state.
        EXPECT_TRUE(p->pulsanteAccedi().get_sensitive());
        EXPECT_FALSE(p->stato().profilo);
    }
    // Enter in the field runs "Accedi" (the end-to-end journey presses the key itself).
    p->campoTessera().set_text("1001");
    p->campoTessera().activate();
    // This is an ASSERT because the lines after it dereference the profile.
    ASSERT_TRUE(waitFor([&] { return p->stato().profilo.has_value(); }));
    // The comparison starts at "/arcieri", so it fixes the path and query but not the host of the
    // site.
    EXPECT_EQ(richieste.back().substr(richieste.back().find("/arcieri")), "/arcieri/situazione.php?Codice=1001");
    EXPECT_EQ(p->stato().profilo->nome, "ROSSI MARIO");
    // The profile is stored, then the file written.
    EXPECT_TRUE(waitFor([&] {
        return PreferenceStore::instance().getString(chiavi::liteSocieta) == "08/123 ARCIERI TIRELLA";
    }));
    EXPECT_EQ(PreferenceStore::instance().getString(chiavi::liteTessera), "1001");
    // The file appears only after the profile keys are saved, so this is awaited separately from
    // the store check.
    EXPECT_TRUE(waitFor([&] { return g_file_test(m_file.c_str(), G_FILE_TEST_EXISTS); }));
    EXPECT_EQ(p->testoTessera().get_text(), "Tessera: 1001");
    // Page 1 of the page view is the home, where the menu button shows; on the trainings page,
    // index 2, it is hidden.
    EXPECT_EQ(p->pageView().current(), 1);
    EXPECT_TRUE(p->pulsanteMenu().get_visible());
    // 360 wide: the tools in the two-row grid, once the home page has had its first layout (on a
    // loaded machine it comes a few frames after the switch).
    EXPECT_TRUE(waitFor([&] {
        // layoutAttuale is empty until the first layout has run, hence the null check before
        // reading the grid flag.
        auto l = p->strumenti().layoutAttuale();
        return l && l->grigliaDueRighe;
    }));
    screenshot("lite_home_360_chiaro");
    applyTheme(true);
    screenshot("lite_home_360_scuro");
    applyTheme(false);
    // The end drawer is opened only for the two screenshots, and it is closed again before the
    // clicks that follow.
    p->scaffold().openEndDrawer();
    screenshot("lite_cassetto_chiaro");
    applyTheme(true);
    screenshot("lite_cassetto_scuro");
    applyTheme(false);
    p->scaffold().closeEndDrawer();

    // The F.O.C. tool has Lite's address; "Visualizza tutte le mie gare" the card number.
    click(*trova<Gtk::Button>(p->strumenti().contenuto(), "Calcola F.O.C."));
    // Both clicks are made back to back; the wait then expects exactly two launched links, in the
    // order of the clicks.
    click(*trova<Gtk::Button>(p->corpoPrincipale(), "Visualizza tutte le mie gare"));
    ASSERT_TRUE(waitFor([&] { return browser->aperti.size() == 2; }));
    // Substring checks fix only the path and query of each link, such as the card number 1001 in
    // the second.
    EXPECT_NE(browser->aperti[0].find("/vari/calcolo_FOC.html?mode=light"), std::string::npos);
    EXPECT_NE(browser->aperti[1].find("/Fitarco/MieGare.php?tessera=1001"), std::string::npos);
}

TEST_F(LiteTest, DatiManualiVuotiDannoIValoriPredefinitiESalvanoSoloGliAllenamentiEsistenti) {
    // A trainings file left from before the preference store was lost.
    Json prima = Json::array({Json{{"link", "https://s/scoreT.php?x"}, {"type", "scoreT"}, {"date", "01/02/2026"}, {"total", "612"}}});
    writeFileAtomically(m_file, scriviJson(prima));
    auto p = apri();
    click(p->pulsanteInserisci());
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    screenshot("lite_dati_manuali");
    // The dialog's "Accedi" is pressed with every field left empty, which must produce the default
    // profile on the next check.
    auto* accedi = trova<Gtk::Button>(*overlay().topFrame(), "Accedi");
    ASSERT_NE(accedi, nullptr);
    click(*accedi);
    ASSERT_TRUE(waitFor([&] { return p->stato().profilo.has_value(); }));
    EXPECT_EQ(*p->stato().profilo, (ProfiloLite{"Tessera Sconosciuta", "Atleta Sconosciuto", "Società non definita"}));
    // Settling before the comparison lets any write started by the login finish. The file must
    // still equal what was there, so the login keeps existing trainings instead of replacing them
    // with an empty list.
    settle();
    EXPECT_EQ(file(), prima);
    EXPECT_EQ(p->stato().allenamenti, prima);
    ASSERT_NE(p->lista().get_row_at_index(0), nullptr);
    // A row's accessible name joins date, type and total: here "01/02/2026 - scoreT, Totale: 612".
    EXPECT_EQ(p->lista().get_row_at_index(0)->get_accessible()->get_name(), "01/02/2026 - scoreT, Totale: 612");
}

TEST_F(LiteTest, AggiungiEliminaEsportaEImporta) {
    profilo("1001");
    auto p = apri();
    ASSERT_TRUE(waitFor([&] { return p->stato().profilo.has_value(); }));
    // Item 2 of the navigation bar switches the page view to index 2, the trainings list, where
    // the menu button is hidden.
    click(p->barraNavigazione().item(2));
    EXPECT_TRUE(waitFor([&] { return p->pageView().current() == 2; }));
    EXPECT_FALSE(p->pulsanteMenu().get_visible());
    EXPECT_NE(trova(p->corpoPrincipale(), "Nessun allenamento salvato."), nullptr);
    // Selector index 1 is the scoreT type, as the row name and the file's "type" field then
    // confirm.
    p->selettoreTipo().set_active(1);
    click(p->pulsanteAggiungi());
    // The row is there at once; the file follows.
    ASSERT_NE(p->lista().get_row_at_index(0), nullptr);
    std::string nome = p->lista().get_row_at_index(0)->get_accessible()->get_name();
    EXPECT_NE(nome.find(" - scoreT, In corso..."), std::string::npos) << nome;
    // Waiting for both existence and a size of one covers the write that lands after the row.
    ASSERT_TRUE(waitFor([&] { return g_file_test(m_file.c_str(), G_FILE_TEST_EXISTS) && file().size() == 1; }));
    EXPECT_EQ(file()[0]["type"], "scoreT");
    screenshot("lite_allenamenti_chiaro");
    applyTheme(true);
    screenshot("lite_allenamenti_scuro");
    applyTheme(false);

    // Export: the suggested name, the file decodes to the list.
    std::string dove = m_dir + "/esportato.BKDezozirAravuLite";
    // The fake save dialog will answer this path, so the export lands in the test folder.
    dialoghi->doveSalvare = dove;
    p->pageView().goTo(1, false);
    click(p->voceCassetto("Esporta Backup"));
    ASSERT_TRUE(waitFor([&] { return messaggio() == "Backup salvato con successo!"; })) << messaggio();
    ASSERT_EQ(dialoghi->nomiProposti.size(), 1u);
    // rfind with position 0 is a prefix test: the suggested name must start with "Backup_".
    EXPECT_EQ(dialoghi->nomiProposti[0].rfind("Backup_", 0), 0u);
    // leggiFileBackupLite decodes the exported file, and the result must equal the trainings file.
    EXPECT_EQ(leggiFileBackupLite(dove), file());

    // Delete it.
    Json esportato = file();
    auto* elimina = trova<Gtk::Button>(p->lista(), "Elimina " + esportato[0]["date"].get<std::string>() + " - scoreT");
    ASSERT_NE(elimina, nullptr);
    click(*elimina);
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    screenshot("lite_elimina");
    // This is the "Elimina" of the confirmation modal, not the row's own button.
    click(*trova<Gtk::Button>(*overlay().topFrame(), "Elimina"));
    ASSERT_TRUE(waitFor([&] { return file().empty(); }));
    EXPECT_EQ(p->lista().get_row_at_index(0), nullptr);

    // Export with nothing: the message, no dialog.
    click(p->voceCassetto("Esporta Backup"));
    EXPECT_TRUE(waitFor([&] { return messaggio() == "Nessun dato da esportare."; }));
    // The count is still one: with an empty list, no save dialog was opened.
    EXPECT_EQ(dialoghi->nomiProposti.size(), 1u);

    // Import a text that is not the old format, then the file: preview first.
    click(p->voceCassetto("Importa Backup"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    auto* importa = overlay().topFrame();
    screenshot("lite_importa");
    // The exported text is pasted into the old-format box and must be refused, leaving the import
    // dialog as the only modal.
    trova<Gtk::TextView>(*importa, "Incolla il vecchio testo qui...")->get_buffer()->set_text(leggi(dove));
    click(*trova<Gtk::Button>(*importa, "Ripristina Testo"));
    EXPECT_TRUE(waitFor([&] { return messaggio() == "Formato di testo non valido!"; })) << messaggio();
    EXPECT_EQ(overlay().modalCount(), 1u);
    // On the file route, the fake open dialog returns the export and a preview modal stacks on the
    // import dialog, making two.
    dialoghi->daAprire = dove;
    click(*trova<Gtk::Button>(*importa, "Scegli File"));
    ASSERT_TRUE(waitFor([&] { return overlay().modalCount() == 2; }));
    // The preview states the number of trainings and the date of the one in the export.
    EXPECT_NE(trova(*overlay().topFrame(), "Il backup contiene 1 allenamento (del " +
                                              esportato[0]["date"].get<std::string>() + ")."),
              nullptr);
    screenshot("lite_anteprima");
    click(*trova<Gtk::Button>(*overlay().topFrame(), "Ripristina"));
    ASSERT_TRUE(waitFor([&] { return messaggio() == "Dati ripristinati con successo da file!"; })) << messaggio();
    // Confirming closes both modals, and the file again holds exactly the exported list.
    EXPECT_FALSE(overlay().hasModal());
    EXPECT_EQ(file(), esportato);
    ASSERT_NE(p->lista().get_row_at_index(0), nullptr);
}

TEST_F(LiteTest, FileDanneggiatoMessoDaParteEChiaveVecchiaSpostata) {
    profilo("1001");
    // The trainings file is a truncated JSON array.
    writeFileAtomically(m_file, "[{\"link\": tronco");
    auto p = apri();
    // The warning names the copy kept beside the file. Its name goes on after "danneggiato-", so
    // only the prefix is checked.
    ASSERT_TRUE(waitFor([&] { return messaggio().rfind("Il file degli allenamenti non era leggibile: è stato conservato come lite_trainings.json.danneggiato-", 0) == 0; })) << messaggio();
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);
    screenshot("lite_file_danneggiato");
    std::string accanto = messaggio().substr(messaggio().find("lite_trainings.json.danneggiato-"));
    accanto.pop_back(); // the full stop
    // The kept copy holds the damaged bytes unchanged, and no file is left at the original path.
    EXPECT_EQ(leggi(m_dir + "/" + accanto), "[{\"link\": tronco");
    EXPECT_FALSE(g_file_test(m_file.c_str(), G_FILE_TEST_EXISTS));
    // The page is replaced so the next apri() builds a new page that reads the store and the disk
    // again.
    nav().clearAndShow(std::make_shared<PaginaVuota>("x"));
    settle();

    // The older key: moved into the file once, then removed.
    Json vecchi = Json::array({Json{{"link", "https://s/score18.php"}, {"type", "score18"}, {"date", "01/01/2020"}, {"total", "540"}}});
    // Entries are put under the older preference key, with no trainings file on disk.
    runTask(PreferenceStore::instance().setString(chiavi::liteTrainings, scriviJson(vecchi)));
    auto p2 = apri();
    ASSERT_TRUE(waitFor([&] {
        // Both conditions are awaited: the key is gone and the list is loaded. The file and the
        // page state must then equal the old entries.
        return !PreferenceStore::instance().contains(chiavi::liteTrainings) && !p2->stato().allenamenti.empty();
    }));
    EXPECT_EQ(file(), vecchi);
    EXPECT_EQ(p2->stato().allenamenti, vecchi);
}

TEST_F(LiteTest, EliminaTuttoTornaAllAccesso) {
    profilo("1001");
    // An empty list file, so the delete-all step has a file on disk to remove.
    writeFileAtomically(m_file, "[]");
    auto p = apri();
    ASSERT_TRUE(waitFor([&] { return p->stato().profilo.has_value(); }));
    click(p->voceCassetto("Elimina Tutto ed Esci"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    screenshot("lite_elimina_tutto");
    click(*trova<Gtk::Button>(*overlay().topFrame(), "Elimina"));
    // Once confirmed, the profile is cleared, the file and the card key are gone, and the access
    // screen is mapped again.
    ASSERT_TRUE(waitFor([&] { return !p->stato().profilo.has_value(); }));
    EXPECT_FALSE(g_file_test(m_file.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(PreferenceStore::instance().contains(chiavi::liteTessera));
    EXPECT_TRUE(p->corpoAccesso().get_mapped());
}

} // namespace
} // namespace tirella::test
