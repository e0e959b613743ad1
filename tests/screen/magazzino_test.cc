// The warehouse pages driven through their widgets against a small scripted warehouse: the two
// tabs, lending with the member suggestions, returns, the editor's creation reply, its resumed
// upload after a failed chunk, the photo limit, the detail's edit refusal, deletion and result.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "app/admin/dettaglio_articolo_magazzino_page.h"
#include "app/admin/editor_articolo_magazzino_page.h"
#include "app/admin/gestione_magazzino_page.h"
#include "app/attachments/allegati_regole.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/main.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// A warehouse that answers as the club server does, keeps every request, and breaks on command.
struct MagazzinoFinto {
    // Every request string in arrival order, including those whose reply throws; conPrefisso
    // filters it so tests can count and inspect requests by command.
    std::vector<std::string> richieste;
    // Two articles: the first has 1 of 3 lent, so 2 can be lent; the second has all 3 lent, so its
    // lend button must be insensitive, and its null category is shown as "N/A".
    std::string inventario =
        R"([{"id_articolo":1,"nome":"Arco scuola","codice_univoco":"ARC-001","nome_categoria":"Archi",)"
        R"("descrizione":"Riser in legno","quantita_totale":3,"quantita_in_prestito":1},)"
        R"({"id_articolo":2,"nome":"Mirino","codice_univoco":"ACC-002","nome_categoria":null,"descrizione":null,)"
        R"("quantita_totale":3,"quantita_in_prestito":3}])";
    // An open loan (id 5, two pieces of article 1, no due date) and a closed loan (id 4, with a
    // return date); get_storico_articolo also answers with this list for any article.
    std::string prestiti =
        R"([{"id_prestito":5,"nome_arciere":"Conti Francesca","nome_articolo":"Arco scuola","codice_univoco":"ARC-001",)"
        R"("quantita_prestata":2,"data_prestito":"2026-11-14","data_scadenza":null,"data_restituzione":null},)"
        R"({"id_prestito":4,"nome_arciere":"Bruno Luigi","nome_articolo":"Mirino","codice_univoco":"ACC-002",)"
        R"("quantita_prestata":1,"data_prestito":"2026-10-01","data_scadenza":"2026-10-20",)"
        R"("data_restituzione":"2026-10-18"}])";
    // Rows of card number, first name and surname; the first row is a base account the lend dialog
    // must never suggest, and "con" matches one member by surname and another by first name.
    std::string tessere = R"([["000000","base","base"],["100014","Francesca","Conti"],["100013","Luigi","Bruno"],)"
                          R"(["100020","Conte","Rossi"]])";
    // When set, get_tessere throws, driving the page's connection-error path instead of opening
    // the lend dialog.
    bool tessereFalliscono = false;
    // Reply to a creation request, read by the editor as the new article's id; the editor test
    // swaps in zero, negative and non-numeric replies.
    std::string rispostaCreazione = "12";
    // chunkVisti is incremented before the comparison, so it is at least 1 and the default 0 never
    // matches; once the count passes the target, later chunks succeed, so only one request fails.
    int chunkDaFallire = 0; // the n-th chunk request throws once
    int chunkVisti = 0;
    std::string rispostaModifica = "ok";
    // Delay before each reply, so a test can see a save still in flight and act during it.
    std::chrono::milliseconds ritardo{0};
    // Paths returned by get_paths_immagini_articolo as a JSON array of strings.
    std::vector<std::string> pathsArticolo;
    // Attachment contents by path for scarica_allegato; an unknown path answers "No".
    std::map<std::string, std::string> file;

    // The returned coroutine captures this, so the fake must outlive every page it is handed to;
    // the request is recorded before the delay, so it is visible while still pending.
    InviaRichiesta invia() {
        return [this](std::string t) -> Task<std::string> {
            richieste.push_back(t);
            if (ritardo.count()) co_await delay(ritardo);
            co_return rispondi(t);
        };
    }
    // Exact commands are checked first, then prefixes; anything unmatched, such as crea_prestito,
    // chiudi_prestito or elimina_articolo_magazzino, answers "ok".
    std::string rispondi(const std::string& t) {
        // rfind from position 0 can only match at the start, so this is a starts-with test.
        auto inizia = [&](const char* p) { return t.rfind(p, 0) == 0; };
        if (t == "get_inventario") return inventario;
        if (t == "get_prestiti_magazzino") return prestiti;
        if (t == "get_tessere") {
            if (tessereFalliscono) throw std::runtime_error("connessione persa");
            return tessere;
        }
        if (inizia("aggiungi_articolo_magazzino||")) return rispostaCreazione;
        if (inizia("carica_file_chunk_magazzino||")) {
            if (++chunkVisti == chunkDaFallire) throw std::runtime_error("connessione persa");
            return "ok";
        }
        if (inizia("get_paths_immagini_articolo||")) {
            // The array is built by hand: a comma is added only once something follows the opening
            // bracket, so {"a","b"} gives ["a","b"] and an empty list gives [].
            std::string out = "[";
            for (auto& p : pathsArticolo)
                out += (out.size() > 1 ? ",\"" : "\"") + p + "\"";
            return out + "]";
        }
        if (inizia("scarica_allegato||")) {
            // 18 is the length of "scarica_allegato||", so the rest of the request is the path
            // used as the key.
            auto it = file.find(t.substr(18));
            return it == file.end() ? "No" : it->second;
        }
        if (inizia("get_storico_articolo||")) return prestiti;
        if (inizia("modifica_articolo_magazzino||")) return rispostaModifica;
        return "ok";
    }
    // Keeps the original order, so [0] is the first such request and back() the latest.
    std::vector<std::string> conPrefisso(const std::string& p) const {
        std::vector<std::string> r;
        for (auto& t : richieste)
            if (t.rfind(p, 0) == 0) r.push_back(t);
        return r;
    }
};

// File dialog double: openFiles records the filters it was given, counts its openings and returns
// the preset paths; single open and save always answer nothing.
class FileFinti : public FileDialogService {
public:
    std::vector<std::string> scelti;
    Task<std::optional<std::string>> openFile(std::string, std::vector<FileFilter>) override { co_return std::nullopt; }
    Task<std::vector<std::string>> openFiles(std::string, std::vector<FileFilter> f) override {
        filtri = f;
        ++aperture;
        co_return scelti;
    }
    Task<std::optional<std::string>> saveFile(std::string, std::string) override { co_return std::nullopt; }
    std::vector<FileFilter> filtri;
    int aperture = 0;
};

// Writes a square, opaque RGB PNG of side lato into cartella and returns its path; rosso sets the
// fill's top byte, so images made with different values differ in content.
std::string png(const std::string& cartella, const std::string& nome, int lato, guchar rosso) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, lato, lato);
    gdk_pixbuf_fill(p, guint32(rosso) << 24 | 0x4080ffu);
    std::string percorso = cartella + "/" + nome;
    gdk_pixbuf_save(p, percorso.c_str(), "png", nullptr, nullptr);
    g_object_unref(p);
    return percorso;
}

class MagazzinoTest : public ScreenTest {
protected:
    // The file dialog service is registered before the app runs, so the pages pushed later find
    // it; the root page is an empty placeholder that each test pushes onto.
    void SetUp() override {
        ScreenTest::SetUp();
        m_tmp = g_dir_make_tmp("magazzino-schermo-XXXXXX", nullptr);
        file = std::make_shared<FileFinti>();
        PluginRegistry::instance().set<FileDialogService>(file);
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Area Amministrazione"));
        settle(50ms);
    }
    // Overlays are closed and their message is waited out before the base teardown, so no message
    // outlives the test; the temporary directory is removed last, with its path in single quotes.
    void TearDown() override {
        overlay().closeAll();
        waitFor([&] { return !overlay().messageVisible(); }, 5s);
        ScreenTest::TearDown();
        std::string cmd = "rm -rf '" + m_tmp + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Every service bundle sends through the same fake, so requests from the list, dialogs, editor
    // and detail all land in one richieste log.
    ServiziMagazzino servizi() {
        ServiziMagazzino s;
        s.invia = server.invia();
        // Records the first and last allowed dates for the test to check and returns dataScelta,
        // which stays empty unless a test sets it.
        s.scegliData = [this](Glib::Date iniziale, Glib::Date primo,
                              Glib::Date ultimo) -> Task<std::optional<Glib::Date>> {
            limitiData = {primo, ultimo};
            (void)iniziale;
            co_return dataScelta;
        };
        s.apriDettaglio = [this](const ArticoloMagazzino& a) -> std::shared_ptr<Page> {
            // The detail built here gets an empty clock function, unlike the editor below.
            return std::make_shared<DettaglioArticoloMagazzinoPage>(a, ServiziFotoArticolo{server.invia(), {}});
        };
        s.apriEditor = [this]() -> std::shared_ptr<Page> {
            return std::make_shared<EditorArticoloMagazzinoPage>(
                ServiziFotoArticolo{server.invia(), [] { return int64_t(1767261600000); }});
        };
        return s;
    }
    // The page is pushed from a spawned coroutine, whose popped result is dropped; the wait ends
    // once both lists have loaded.
    std::shared_ptr<GestioneMagazzinoPage> apriMagazzino() {
        auto p = std::make_shared<GestioneMagazzinoPage>(servizi());
        spawn([](Navigator& n, std::shared_ptr<Page> pg) -> Task<void> { co_await n.pushAny(pg); }(nav(), p), "t: ");
        EXPECT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
        settle(100ms);
        return p;
    }
    std::shared_ptr<EditorArticoloMagazzinoPage> apriEditore() {
        // The cast relies on apriEditor building an EditorArticoloMagazzinoPage, as servizi does.
        auto p = std::static_pointer_cast<EditorArticoloMagazzinoPage>(servizi().apriEditor());
        // The popped result is written through a pointer to the fixture's risultato, which lives
        // as long as the test, so has_value() tells that the page has closed.
        spawn([](Navigator& n, std::shared_ptr<Page> pg,
                 std::any* r) -> Task<void> { *r = co_await n.pushAny(pg); }(nav(), p, &risultato),
              "t: ");
        settle(100ms);
        return p;
    }
    std::shared_ptr<DettaglioArticoloMagazzinoPage> apriDettaglio(const ArticoloMagazzino& a) {
        // Built directly rather than through servizi().apriDettaglio so the test keeps the
        // concrete type; the wait covers both the photo list and the loan history.
        auto p = std::make_shared<DettaglioArticoloMagazzinoPage>(a, ServiziFotoArticolo{server.invia(), {}});
        spawn([](Navigator& n, std::shared_ptr<Page> pg,
                 std::any* r) -> Task<void> { *r = co_await n.pushAny(pg); }(nav(), p, &risultato),
              "t: ");
        EXPECT_TRUE(waitFor([&] { return !p->fotoOccupate() && !p->storicoInCaricamento(); }));
        settle(100ms);
        return p;
    }
    // Chooses images and waits for them to be prepared.
    void scegliImmagini(EditorArticoloMagazzinoPage& e, int n, std::size_t attese) {
        file->scelti.clear();
        for (int i = 0; i < n; ++i)
            file->scelti.push_back(png(m_tmp,
                                       "foto " + std::to_string(file->scelti.size() + 10 * e.numeroFoto()) + ".png", 64,
                                       guchar(40 * i)));
        click(e.immagini());
        ASSERT_TRUE(waitFor([&] { return e.numeroFoto() == attese && !e.preparando(); }));
        ASSERT_TRUE(waitFor([&] { return e.griglia().numeroFoto() == attese; })); // thumbnails come from a worker
        settle(100ms);
    }

    // The lambdas in servizi capture this, so this fake is reached through the fixture for the
    // whole test.
    MagazzinoFinto server;
    std::shared_ptr<FileFinti> file;
    std::optional<Glib::Date> dataScelta;
    std::pair<Glib::Date, Glib::Date> limitiData;
    // Set only when a page pushed by apriEditore or apriDettaglio is popped.
    std::any risultato;
    std::string m_tmp;
};

TEST_F(MagazzinoTest, InventoryCardsAndTheLoanFilter) {
    auto p = apriMagazzino();
    // Only get_inventario and get_prestiti_magazzino: get_tessere also starts with "get_", so
    // members are not fetched when the page opens.
    EXPECT_EQ(server.conPrefisso("get_").size(), 2u) << "both lists, once";
    ASSERT_EQ(p->articoli().size(), 2u);
    EXPECT_TRUE(p->pulsantePresta(0).get_sensitive());
    EXPECT_FALSE(p->pulsantePresta(1).get_sensitive()) << "3 of 3 lent";
    // Article 2 has 3 of 3 lent, so 0 are available, and its null category reads "N/A".
    EXPECT_EQ(p->disponibilita(1).get_text(), "Categoria: N/A\nDisponibili: 0 su 3");
    EXPECT_EQ(p->cartaArticolo(0).get_accessible()->get_name(), "Arco scuola (Cod: ARC-001)");
    EXPECT_EQ(p->nuovoArticolo().get_accessible()->get_name(), "Nuovo Articolo");
    screenshot("magazzino_inventario");
    // Page 1 of the notebook is the loans list.
    p->schede().set_current_page(1);
    settle(100ms);
    EXPECT_EQ(p->prestitiMostrati(), (std::vector<std::size_t>{0, 1}));
    EXPECT_NE(trova(p->schede(), "Qta: 2 | Prestato il: 14/11/2026\nScadenza: Nessuna"), nullptr);
    EXPECT_NE(trova(p->schede(), "Qta: 1 | Prestato il: 01/10/2026\nRestituito il: 18/10/2026"), nullptr);
    EXPECT_NE(p->pulsanteRitira(0), nullptr);
    // Loan 4 has a return date, so its card has no Ritira button.
    EXPECT_EQ(p->pulsanteRitira(1), nullptr) << "a closed loan shows \"Chiuso\"";
    screenshot("magazzino_prestiti");
    // Filter 2 with a case-insensitive search keeps the returned loan; switching to filter 1 with
    // the same search leaves nothing, so that filter drops returned loans.
    p->filtro().set_active(2);
    p->ricerca().set_text("BRUNO");
    settle(50ms);
    EXPECT_EQ(p->prestitiMostrati(), (std::vector<std::size_t>{1}));
    p->filtro().set_active(1);
    settle(50ms);
    EXPECT_TRUE(p->prestitiMostrati().empty());
    EXPECT_NE(trova(p->schede(), "Nessun prestito trovato."), nullptr);
    // The dark screenshot is taken with all loans shown, and the light theme is restored for later
    // tests.
    applyTheme(true);
    p->filtro().set_active(0);
    p->ricerca().set_text("");
    settle(300ms);
    screenshot("magazzino_prestiti_scuro");
    applyTheme(false);
}

TEST_F(MagazzinoTest, LendingGoesOnlyToTheMemberTheFieldNames) {
    auto p = apriMagazzino();
    // Preset reply of the date picker, used when the due-date button is clicked.
    dataScelta = Glib::Date(5, Glib::Date::MARCH, 2027);
    click(p->pulsantePresta(0));
    ASSERT_TRUE(waitFor([&] { return p->dialogPresta() != nullptr; }));
    auto d = p->dialogPresta();
    settle(100ms);
    EXPECT_EQ(d->titolo().get_text(), "Presta Arco scuola");
    EXPECT_EQ(d->quantita().get_text(), "1");
    // A new loan starts at one piece with no due date.
    EXPECT_EQ(d->data().get_label(), "Nessuna scadenza fissa");
    EXPECT_FALSE(d->conferma().get_sensitive()) << "no member yet";
    d->cercaArciere().set_text("con");
    settle(50ms);
    // The search is case-insensitive and matches surname or first name; the base account row is
    // never offered.
    ASSERT_EQ(d->numeroSuggerimenti(), 2u) << "the base account never; surname and first name both match";
    EXPECT_EQ(d->suggerimento(0).get_accessible()->get_name(), "Conti Francesca (100014)");
    click(d->suggerimento(0));
    settle(50ms);
    EXPECT_TRUE(d->conferma().get_sensitive());
    // Editing the name after choosing drops the choice.
    d->cercaArciere().set_text("Conti Francesca (100014)x");
    settle(50ms);
    EXPECT_FALSE(d->scelto());
    EXPECT_FALSE(d->conferma().get_sensitive());
    screenshot("magazzino_presta_scelta_persa");
    d->cercaArciere().set_text("bruno");
    settle(50ms);
    ASSERT_EQ(d->numeroSuggerimenti(), 1u);
    click(d->suggerimento(0));
    settle(50ms);
    // Article 1 has 3 total and 1 lent, so 2 are available: 0, 3, non-numbers and an empty field
    // all keep confirm disabled.
    for (const char* q : {"0", "3", "abc", ""}) { // 2 available
        d->quantita().set_text(q);
        EXPECT_FALSE(d->conferma().get_sensitive()) << q;
    }
    d->quantita().set_text("2");
    EXPECT_TRUE(d->conferma().get_sensitive());
    click(d->data());
    settle(100ms);
    EXPECT_EQ(d->data().get_label(), "5/3/2027");
    // The picker's last allowed date is fixed, whatever the article.
    EXPECT_EQ(limitiData.second, Glib::Date(1, Glib::Date::JANUARY, 2100));
    screenshot("magazzino_presta");
    click(d->conferma());
    ASSERT_TRUE(waitFor([&] { return !server.conPrefisso("crea_prestito").empty() && !p->inCaricamento(); }));
    // Fields: article id, card number of the member chosen, quantity, and the due date in ISO
    // form.
    EXPECT_EQ(server.conPrefisso("crea_prestito")[0], "crea_prestito||1||100013||2||2027-03-05");
    // A second inventory request shows the lists reload after the loan.
    EXPECT_EQ(server.conPrefisso("get_inventario").size(), 2u) << "loaded again";
}

TEST_F(MagazzinoTest, FailedMemberListShowsRedAndOpensNoDialog) {
    server.tessereFalliscono = true;
    auto p = apriMagazzino();
    // Clicking Presta fetches the members; the throw from the fake becomes the error message, and
    // no modal is opened.
    click(p->pulsantePresta(0));
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(overlay().currentMessage(), "Errore di connessione.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Error);
    EXPECT_FALSE(overlay().hasModal());
    EXPECT_EQ(p->dialogPresta(), nullptr);
}

TEST_F(MagazzinoTest, ReturningOneOfTwoSendsOne) {
    auto p = apriMagazzino();
    p->schede().set_current_page(1);
    settle(50ms);
    click(*p->pulsanteRitira(0));
    ASSERT_TRUE(waitFor([&] { return p->dialogRestituzione() != nullptr; }));
    auto d = p->dialogRestituzione();
    // The return quantity starts at the loan's full two pieces.
    EXPECT_EQ(d->quantita().get_text(), "2");
    EXPECT_NE(trova(d->widget(), "Stai ritirando l'articolo:\nArco scuola (Cod: ARC-001)"), nullptr);
    // Zero, more than the two lent, and non-numbers keep confirm disabled.
    for (const char* q : {"0", "3", "x"}) {
        d->quantita().set_text(q);
        EXPECT_FALSE(d->conferma().get_sensitive()) << q;
    }
    d->quantita().set_text("1");
    click(d->conferma());
    ASSERT_TRUE(waitFor([&] { return !server.conPrefisso("chiudi_prestito").empty() && !p->inCaricamento(); }));
    // Fields: loan id and pieces returned.
    EXPECT_EQ(server.conPrefisso("chiudi_prestito")[0], "chiudi_prestito||5||1");
}

// Long lists build only the cards near the view and hand them from record to record as the list
// scrolls or filters: each card must then act on the record it shows, not the one it was made for.
TEST_F(MagazzinoTest, LongListsActOnTheRecordEachCardShowsNow) {
    // Article i is fully lent when i is a multiple of 3, so article 300 has 0 of 2 free and
    // article 299 has 2.
    Json articoli = Json::array(), prestiti = Json::array();
    for (int i = 1; i <= 300; ++i)
        articoli.push_back({{"id_articolo", i},
                            {"nome", "Articolo " + std::to_string(i)},
                            {"codice_univoco", "A-" + std::to_string(i)},
                            {"nome_categoria", "Varie"},
                            {"descrizione", nullptr},
                            {"quantita_totale", 2},
                            {"quantita_in_prestito", i % 3 ? 0 : 2}});
    // Loan i names article 1 + i % 300, so loan 399 is on article 100; odd loans are open and even
    // loans returned.
    for (int i = 1; i <= 400; ++i)
        prestiti.push_back({{"id_prestito", i},
                            {"nome_arciere", "Socio" + std::to_string(i) + " Nome"},
                            {"nome_articolo", "Articolo " + std::to_string(1 + i % 300)},
                            {"codice_univoco", "A-" + std::to_string(1 + i % 300)},
                            {"quantita_prestata", 1},
                            {"data_prestito", "2026-01-15"},
                            {"data_scadenza", nullptr},
                            {"data_restituzione", i % 2 ? Json() : Json("2026-02-01")}});
    server.inventario = articoli.dump();
    server.prestiti = prestiti.dump();
    auto p = apriMagazzino();
    EXPECT_EQ(p->cartaArticolo(0).get_accessible()->get_name(), "Articolo 1 (Cod: A-1)");
    // Cards far below the view are not built, so asking for one throws.
    EXPECT_THROW(p->cartaArticolo(299), std::out_of_range) << "no widget far below the view";
    // With 300 articles, fewer than 100 buttons exist, so cards are reused rather than made per
    // record.
    EXPECT_LT(tutti<Gtk::Button>(p->listaInventario().layout()).size(), 100u);

    // The last article, scrolled to: its own texts, and "Presta" lends it.
    auto adj = p->listaInventario().get_vadjustment();
    adj->set_value(adj->get_upper());
    settle(100ms);
    EXPECT_EQ(p->disponibilita(299).get_text(), "Categoria: Varie\nDisponibili: 0 su 2");
    EXPECT_FALSE(p->pulsantePresta(299).get_sensitive()) << "article 300: both pieces lent";
    // Index 298 is article 299, which is not a multiple of 3, so its button is sensitive and the
    // dialog must name that article.
    click(p->pulsantePresta(298));
    ASSERT_TRUE(waitFor([&] { return p->dialogPresta() != nullptr; }));
    EXPECT_EQ(p->dialogPresta()->titolo().get_text(), "Presta Articolo 299");
    overlay().closeAll();
    settle(100ms);

    // Loans: a search narrows to "Socio3…" (open and returned), scrolled to the end; "Ritira" on the
    // last open one returns that loan.
    p->schede().set_current_page(1);
    settle(100ms);
    p->ricerca().set_text("SOCIO3");
    settle(100ms);
    // The search matches the name prefix "Socio3", so one loan, ten loans and a hundred loans give
    // 111.
    ASSERT_EQ(p->prestitiMostrati().size(), 111u); // 3, 30–39, 300–399
    adj = p->listaPrestiti().get_vadjustment();
    adj->set_value(adj->get_upper());
    settle(100ms);
    // Positions 11 to 110 hold loans 300 to 399, so position 109 is loan 398, which is even and so
    // returned.
    EXPECT_EQ(p->pulsanteRitira(p->prestitiMostrati()[109]), nullptr) << "loan 398 is returned: no Ritira";
    std::size_t ultimo = p->prestitiMostrati().back(); // loan 399, open
    auto* ritira = p->pulsanteRitira(ultimo);
    ASSERT_NE(ritira, nullptr);
    // 1 + 399 % 300 = 100, so the reused card must name article 100 and member 399.
    EXPECT_EQ(ritira->get_accessible()->get_name(), "Ritira Articolo 100 da Socio399 Nome");
    EXPECT_NE(trova(p->listaPrestiti().layout(), "Socio399 Nome -> Articolo 100"), nullptr);
    screenshot("magazzino_prestiti_lunghi");
    click(*ritira);
    ASSERT_TRUE(waitFor([&] { return p->dialogRestituzione() != nullptr; }));
    EXPECT_NE(trova(p->dialogRestituzione()->widget(), "Stai ritirando l'articolo:\nArticolo 100 (Cod: A-100)"),
              nullptr);
    p->dialogRestituzione()->quantita().set_text("1");
    click(p->dialogRestituzione()->conferma());
    ASSERT_TRUE(waitFor([&] { return !server.conPrefisso("chiudi_prestito").empty() && !p->inCaricamento(); }));
    // The request carries loan 399, the record the card showed when clicked.
    EXPECT_EQ(server.conPrefisso("chiudi_prestito")[0], "chiudi_prestito||399||1");
}

TEST_F(MagazzinoTest, EditorChecksFieldsAndRefusesACreationReplyBelowOne) {
    auto e = apriEditore();
    // Five is the photo limit shown in the title.
    EXPECT_EQ(e->titoloFoto().get_text(), "Foto allegate (0/5):");
    // A name made only of spaces and the request separator is refused like an empty one.
    e->nome().set_text(" || ");
    click(e->salva());
    settle(50ms);
    EXPECT_EQ(overlay().currentMessage(), "Nome e quantità > 0 obbligatori.");
    e->nome().set_text("Telo");
    e->quantita().set_text("0");
    click(e->salva());
    settle(50ms);
    // Neither the bad name nor quantity 0 sends a request.
    EXPECT_TRUE(server.richieste.empty()) << "nothing sent";
    // An empty quantity is sent as 1; each reply that is not a positive integer counts as a server
    // error, leaves the page open and sets no article id.
    for (const char* r : {"0", "-1", "Errore", "12a"}) {
        server.rispostaCreazione = r;
        e->quantita().set_text("");
        click(e->salva());
        ASSERT_TRUE(waitFor([&] { return !e->salvando(); }));
        settle(30ms);
        EXPECT_EQ(overlay().currentMessage(), "Errore del server") << r;
        EXPECT_TRUE(e->mounted()) << r;
        EXPECT_FALSE(e->idArticolo());
    }
    // Fields: name, an empty description, the default category "Varie", and quantity 1.
    EXPECT_EQ(server.conPrefisso("aggiungi_articolo_magazzino").back(),
              "aggiungi_articolo_magazzino||Telo||||Varie||1");
}

TEST_F(MagazzinoTest, FailedChunkIsResumedWithoutASecondArticle) {
    auto e = apriEditore();
    e->nome().set_text("Telo ombreggiante");
    e->quantita().set_text("");
    scegliImmagini(*e, 2, 2);
    EXPECT_EQ(e->titoloFoto().get_text(), "Foto allegate (2/5):");
    EXPECT_EQ(file->filtri.at(0).name, "Immagini supportate");
    screenshot("magazzino_editor");
    // Each small photo fits in one chunk, so chunk 2 is the second photo's; the delay keeps the
    // save in flight long enough to try leaving.
    server.chunkDaFallire = 2; // the second photo's chunk
    server.ritardo = 30ms;
    click(e->salva());
    ASSERT_TRUE(waitFor([&] { return e->salvando(); }));
    EXPECT_FALSE(e->salva().get_sensitive());
    // A back request made while saving must leave the page mounted.
    spawn(nav().maybePop(), "t: ");
    settle(50ms);
    EXPECT_TRUE(e->mounted()) << "back refused while saving";
    ASSERT_TRUE(waitFor([&] { return !e->salvando(); }));
    settle(30ms);
    EXPECT_EQ(overlay().currentMessage(), "Errore di connessione.");
    EXPECT_TRUE(e->mounted());
    // The id from the first creation reply is kept, so the second save resumes the uploads instead
    // of creating the article again.
    EXPECT_EQ(e->idArticolo(), 12);
    EXPECT_FALSE(e->nome().get_editable()) << "the fields sent stay as sent";
    click(e->salva());
    ASSERT_TRUE(waitFor([&] { return risultato.has_value(); }));
    // One creation in total confirms the resume did not add a second article.
    EXPECT_EQ(server.conPrefisso("aggiungi_articolo_magazzino").size(), 1u);
    auto chunk = server.conPrefisso("carica_file_chunk_magazzino||12||");
    ASSERT_EQ(chunk.size(), 3u) << "photo 1 once, photo 2 failed then resent";
    EXPECT_EQ(chunk[1], chunk[2]) << "the same name, the same chunk";
    // The first chunk's name joins the fixed clock value to the file name, with its space replaced
    // by an underscore.
    EXPECT_NE(chunk[0].find("1767261600000_foto_0.png||1||1||"), std::string::npos);
    // The editor pops with true once every chunk has been sent.
    EXPECT_EQ(std::any_cast<bool>(risultato), true);
    EXPECT_EQ(overlay().currentMessage(), "Articolo aggiunto al magazzino!");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Success);
}

TEST_F(MagazzinoTest, FivePhotosAtMost) {
    // A camera is registered so the camera button can be pressed at the limit.
    auto camera = std::make_shared<FotocameraFinta>();
    PluginRegistry::instance().set<CameraService>(camera);
    auto e = apriEditore();
    scegliImmagini(*e, 4, 4);
    // 4 photos plus 3 chosen exceed the limit of 5, so only the first new one is kept.
    scegliImmagini(*e, 3, 5); // 4 + 3 chosen: 1 taken
    EXPECT_EQ(e->titoloFoto().get_text(), "Foto allegate (5/5):");
    ASSERT_EQ(e->griglia().numeroFoto(), 5u);
    screenshot("magazzino_editor_cinque_foto");
    int aperture = file->aperture;
    click(e->immagini());
    settle(50ms);
    EXPECT_EQ(overlay().currentMessage(), "Massimo 5 foto.");
    // At the limit, the picker is not opened at all and the message appears instead.
    EXPECT_EQ(file->aperture, aperture) << "no picker";
    click(e->fotocamera());
    settle(100ms);
    EXPECT_EQ(e->numeroFoto(), 5u) << "the camera does nothing";
    ASSERT_NE(e->griglia().croce(0), nullptr);
    // Removing a photo with its cross frees a slot, and the title follows the count.
    click(*e->griglia().croce(0));
    ASSERT_TRUE(waitFor([&] { return e->griglia().numeroFoto() == 4u; }));
    EXPECT_EQ(e->titoloFoto().get_text(), "Foto allegate (4/5):");
}

TEST_F(MagazzinoTest, DetailRefusesATotalBelowTheLentPiecesAndClosesWithTheChange) {
    server.pathsArticolo = {"magazzino/1/1767261600000_a.jpg"};
    // The served photo is passed through preparaImmagine, giving the detail page a file in the
    // form the app uploads; the optional is dereferenced directly.
    server.file[server.pathsArticolo[0]] = *preparaImmagine([] {
        GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 30);
        gdk_pixbuf_fill(p, 0x2080c0ffu);
        gchar* buf = nullptr;
        gsize n = 0;
        gdk_pixbuf_save_to_buffer(p, &buf, &n, "png", nullptr, nullptr);
        std::vector<unsigned char> r(reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(buf) + n);
        g_free(buf);
        g_object_unref(p);
        return r;
    }());
    // The article is parsed from the same JSON the fake serves, then given two lent pieces, so 3 −
    // 2 = 1 is available and shown green.
    auto a = leggiInventario(server.inventario)[0];
    a.inPrestito = 2;
    auto d = apriDettaglio(a);
    EXPECT_EQ(d->disponibili().get_text(), "Disponibili: 1");
    EXPECT_TRUE(d->disponibili().get_style_context()->has_class("tirella-mag-verde"));
    EXPECT_EQ(d->numeroFoto(), 1u);
    EXPECT_NE(trova(*d->elencoStorico().get_parent(), "Qta: 2 | Da: 14/11/2026\nScadenza: Nessuna"), nullptr);
    screenshot("magazzino_dettaglio");

    click(d->modifica());
    ASSERT_TRUE(waitFor([&] { return d->dialogModifica() != nullptr; }));
    auto m = d->dialogModifica();
    EXPECT_EQ(m->quantita().get_text(), "3");
    // A blank name is reported inside the dialog, and nothing is sent.
    m->nome().set_text("  ");
    click(m->conferma());
    settle(50ms);
    EXPECT_EQ(m->errore().get_text(), "Nome e quantità > 0 obbligatori.");
    EXPECT_TRUE(server.conPrefisso("modifica_articolo_magazzino").empty()) << "nothing sent";
    m->nome().set_text("Arco scuola");
    m->quantita().set_text("1");
    // Asking for 1 piece while 2 are lent: the server's Errore_Quantita reply closes the dialog
    // with a warning and keeps the old total and the unchanged flag.
    server.rispostaModifica = "Errore_Quantita";
    click(m->conferma());
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible() && !overlay().hasModal(); }));
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);
    EXPECT_EQ(d->totale().get_text(), "Totale: 3") << "the old total kept";
    EXPECT_FALSE(d->cambiato());

    click(d->modifica());
    ASSERT_TRUE(waitFor([&] { return d->dialogModifica() != nullptr; }));
    m = d->dialogModifica();
    // With 5 total and 2 lent, availability becomes 3 and the detail page is marked changed.
    m->quantita().set_text("5");
    server.rispostaModifica = "ok";
    click(m->conferma());
    ASSERT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
    EXPECT_EQ(d->totale().get_text(), "Totale: 5");
    EXPECT_EQ(d->disponibili().get_text(), "Disponibili: 3");
    EXPECT_EQ(server.conPrefisso("modifica_articolo_magazzino").back(),
              "modifica_articolo_magazzino||1||Arco scuola||Riser in legno||Archi||5");
    // Leaving the detail pops true because it was changed.
    spawn(nav().maybePop(), "t: ");
    ASSERT_TRUE(waitFor([&] { return risultato.has_value(); }));
    EXPECT_EQ(std::any_cast<bool>(risultato), true) << "back carries the changed flag";
}

TEST_F(MagazzinoTest, DetailPhotoManagementAndDeletion) {
    // Article 2 has every piece lent, so availability shows red, and it has no photos and no
    // description.
    auto a = leggiInventario(server.inventario)[1];
    auto d = apriDettaglio(a);
    EXPECT_TRUE(d->disponibili().get_style_context()->has_class("tirella-mag-rosso"));
    EXPECT_NE(trova(*d->elencoStorico().get_parent(), "Nessuna foto inserita."), nullptr);
    EXPECT_NE(trova(*d->elencoStorico().get_parent(), "Nessuna descrizione"), nullptr);
    EXPECT_FALSE(d->sfoglia().is_visible());
    // The browse button appears only in manage mode, whose button then reads "Fine".
    click(d->pulsanteGestione());
    settle(50ms);
    EXPECT_EQ(d->pulsanteGestione().get_label(), "Fine");
    EXPECT_TRUE(d->sfoglia().is_visible());
    file->scelti = {png(m_tmp, "nuova.png", 50, 10)};
    // Set before the upload, so the photo list fetched afterwards includes the new photo.
    server.pathsArticolo = {"magazzino/2/1767261600000_nuova.png"};
    click(d->sfoglia());
    ASSERT_TRUE(
        waitFor([&] { return !server.conPrefisso("carica_file_chunk_magazzino||2||").empty() && !d->fotoOccupate(); }));
    EXPECT_TRUE(d->cambiato());
    // Once when the page opened and once after the upload.
    EXPECT_EQ(server.conPrefisso("get_paths_immagini_articolo").size(), 2u) << "the list asked again";

    click(d->elimina());
    ASSERT_TRUE(waitFor([&] { return d->dialogElimina() != nullptr; }));
    settle(100ms);
    EXPECT_NE(trova(d->dialogElimina()->widget(),
                    "Sei sicuro? Verrà rimosso lo storico dei prestiti collegato a questo oggetto."),
              nullptr);
    screenshot("magazzino_elimina");
    // Confirming sends the deletion with the article id, and the page pops true.
    click(d->dialogElimina()->conferma());
    ASSERT_TRUE(waitFor([&] { return risultato.has_value(); }));
    EXPECT_EQ(server.conPrefisso("elimina_articolo_magazzino")[0], "elimina_articolo_magazzino||2");
    EXPECT_EQ(std::any_cast<bool>(risultato), true);
}

} // namespace
} // namespace tirella::test
