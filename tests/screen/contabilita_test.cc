// The accounting pages against a scripted club server: the years, the year detail's three tabs,
// the movement editor and viewer; requests sent byte for byte, refusals, failures, both themes.
#include <gtest/gtest.h>

#include <map>

#include "app/Contabilita/dettaglio_anno_contabile_page.h"
#include "app/Contabilita/dialogo_importi.h"
#include "app/Contabilita/editor_movimento_page.h"
#include "app/Contabilita/gestione_contabilita_page.h"
#include "app/Contabilita/quote_tab.h"
#include "app/Contabilita/resoconto_tab.h"
#include "app/Contabilita/visualizza_movimento_page.h"
#include "app/main.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Replies by command word; a word in `guasti` fails (once per entry in the count, -1 always).
struct ServerFinto {
    // A reply per command word. A word not listed here answers "ok".
    std::map<std::string, std::string> risposte;
    std::map<std::string, int> guasti;
    std::vector<std::string> richieste;
    Task<std::string> rispondi(std::string t) {
        richieste.push_back(t);
        // The command word is the text before the first "||", or the whole string if there is
        // none.
        std::string parola = t.substr(0, t.find("||"));
        auto g = guasti.find(parola);
        // The request is recorded before any failure, so failed attempts still count in conta and
        // ultima.
        if (g != guasti.end() && g->second != 0) {
            if (g->second > 0) --g->second;
            throw std::runtime_error("collegamento perso");
        }
        auto r = risposte.find(parola);
        co_return r == risposte.end() ? std::string("ok") : r->second;
    }
    ServiziContabilita servizi() {
        // Captures this: the fixture member outlives every page created during the test.
        return {[this](std::string t) { return rispondi(std::move(t)); }};
    }
    // Counts requests whose first field is exactly parola.
    size_t conta(const std::string& parola) const {
        return size_t(std::count_if(richieste.begin(), richieste.end(),
                                    [&](const std::string& r) { return r.rfind(parola + "||", 0) == 0 || r == parola; }));
    }
    // Unlike conta, this matches a bare prefix and returns the most recent match, or an empty
    // string when nothing matches.
    std::string ultima(const std::string& parola) const {
        for (auto it = richieste.rbegin(); it != richieste.rend(); ++it)
            if (it->rfind(parola, 0) == 0) return *it;
        return {};
    }
};

// Keeps the last PDF bytes and job name it was given and always reports the print as done.
struct StampaFinta : PrintService {
    std::string pdf, nome;
    Task<bool> printPdf(std::string bytes, std::string jobName) override {
        pdf = std::move(bytes);
        nome = std::move(jobName);
        co_return true;
    }
};

// Three years in the order 3, 7, 5. Year 7 carries forward from year 3; years 3 and 5 stand alone.
const char* kAnni = R"([{"id_anno":3,"nome_anno":"Anno 2023","id_anno_precedente":null,"saldo_iniziale_cassa":100,
  "saldo_iniziale_telematico":0},{"id_anno":7,"nome_anno":"Anno 2024","id_anno_precedente":3,
  "saldo_iniziale_cassa":0,"saldo_iniziale_telematico":0},{"id_anno":5,"nome_anno":"Bilancio 2024-25",
  "id_anno_precedente":null,"saldo_iniziale_cassa":0,"saldo_iniziale_telematico":0}])";

// Year 3's movements. Cash holds 0.30 in and 0.10 and 0.20 out; the bank holds 60 in. Movement 2
// has a time after its date, and movement 3 has no category or description.
const char* kMovimenti = R"([
 {"id_movimento":1,"id_anno":3,"data_movimento":"2024-01-10","tipo_movimento":"Entrata","metodo_pagamento":"Contanti",
  "importo":0.3,"nome_categoria":"Iscrizioni","descrizione":"Quota di Luigi","tessera_arciere":"100013","paths_allegati":"[]"},
 {"id_movimento":2,"id_anno":3,"data_movimento":"2024-02-20 10:30","tipo_movimento":"Uscita","metodo_pagamento":"Contanti",
  "importo":0.1,"nome_categoria":"Utenze","descrizione":"Luce","tessera_arciere":null,"paths_allegati":"[]"},
 {"id_movimento":3,"id_anno":3,"data_movimento":"2024-03-05","tipo_movimento":"Uscita","metodo_pagamento":"Contanti",
  "importo":0.2,"nome_categoria":null,"descrizione":null,"tessera_arciere":null,"paths_allegati":"[]"},
 {"id_movimento":4,"id_anno":3,"data_movimento":"2024-03-06","tipo_movimento":"Entrata","metodo_pagamento":"Telematico",
  "importo":60,"nome_categoria":"Iscrizioni","descrizione":"Bonifico","tessera_arciere":null,"paths_allegati":"[]"}])";

// Each row holds a card number and two name fields.
const char* kTessere = R"([["000000","base","base"],["100013","Luigi","Bruno"],["100014","Francesca","Conti"],
  ["100010","Elena","Ricci"]])";

// Card 100013 owes 30.10 + 10.30 = 40.40 and has paid 40.40. Card 100014's only fee has no price
// list id.
const char* kQuote = R"([{"tessera":"100013","id_listino":1,"nome_quota":"Corso","importo_dovuto":30.1,"totale_pagato":40.4},
 {"tessera":"100013","id_listino":2,"nome_quota":"Gara","importo_dovuto":10.3,"totale_pagato":40.4},
 {"tessera":"100014","id_listino":null,"nome_quota":"Riporto Contabile","importo_dovuto":5,"totale_pagato":0}])";

// Pushes the page and keeps what it closes with.
Task<void> apriEAttendi(Navigator* n, std::shared_ptr<Page> pagina, std::shared_ptr<std::optional<std::any>> esito) {
    *esito = co_await n->pushAny(std::move(pagina));
}

class Contabilita : public ScreenTest {
protected:
    // Default replies for every load the pages make, so only the tests that need something else
    // override them.
    void SetUp() override {
        ScreenTest::SetUp();
        m_server.risposte = {{"get_anni_contabili", kAnni},  {"get_movimenti_contabili", kMovimenti},
                             {"get_tessere", kTessere},      {"get_quote_arcieri", kQuote},
                             {"get_categorie_contabili", R"([{"nome_categoria":"Utenze"}])"},
                             {"get_listino_quote", R"([{"id_listino":1,"nome_quota":"Corso","importo_base":30.1}])"}};
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Home"));
    }
    // Closes any dialog left open so it cannot reach the next test, then returns to the light
    // theme.
    void TearDown() override {
        overlay().closeAll();
        ScreenTest::TearDown();
        applyTheme(false);
    }
    // Waits for both the movements and the fees, since the tabs and balances depend on each.
    std::shared_ptr<DettaglioAnnoContabilePage> apriAnno(AnnoContabile a) {
        auto p = std::make_shared<DettaglioAnnoContabilePage>(std::move(a), m_server.servizi());
        spawn(apriEAttendi(&nav(), p, std::make_shared<std::optional<std::any>>()), "test: ");
        EXPECT_TRUE(waitFor([&] { return !p->caricamentoMovimenti() && !p->caricamentoQuote(); }));
        settle();
        return p;
    }
    // Shoots light, then dark, then switches back to light so the next step runs in the usual
    // theme.
    void entrambiITemi(const std::string& nome) {
        for (bool scuro : {false, true}) {
            applyTheme(scuro);
            settle(200ms);
            screenshot(nome + (scuro ? "_scuro" : "_chiaro"));
        }
        applyTheme(false);
    }
    ServerFinto m_server;
};

AnnoContabile anno2023() { return {3, "Anno 2023", std::nullopt, 10000, 0}; }


TEST_F(Contabilita, YearsNewestFirstSearchCreateAndDelete) {
    auto p = std::make_shared<GestioneContabilitaPage>(m_server.servizi());
    nav().show(p);
    ASSERT_TRUE(waitFor([&] { return !p->caricamento(); }));
    settle();
    std::vector<int64_t> ids;
    for (auto& a : p->anniMostrati()) ids.push_back(a.id);
    // Shown newest first, 7, 5, 3, although the server sends them as 3, 7, 5.
    EXPECT_EQ(ids, (std::vector<int64_t>{7, 5, 3}));
    EXPECT_EQ(p->scaffold().title(), "Contabilità e Bilanci");
    EXPECT_EQ(p->eliminaAnno(0)->get_tooltip_text(), "Elimina Anno");
    entrambiITemi("contabilita_anni");
    p->ricerca().set_text("zzz");
    settle(100ms);
    EXPECT_EQ(p->titoloVuoto().get_text(), "Nessun risultato trovato");
    // "2024" matches "Anno 2024" and "Bilancio 2024-25".
    p->ricerca().set_text("2024");
    settle(100ms);
    EXPECT_EQ(p->anniMostrati().size(), 2u);
    p->ricerca().set_text("");

    // A carried-forward year sends no balances, whatever was typed.
    click(p->nuovo());
    ASSERT_TRUE(waitFor([&] { return bool(p->dialogNuovo()); }));
    auto d = p->dialogNuovo();
    settle();
    d->cassa().set_text("12,50");
    d->nome().set_text(" Anno||2026 ");
    // Choosing a previous year sends that year's id, 7, and forces both balances to 0.0 despite
    // the 12,50. The name goes out trimmed, with "||" turned into a space.
    d->riporto().set_active(1);
    entrambiITemi("contabilita_nuovo_esercizio");
    click(d->crea());
    ASSERT_TRUE(waitFor([&] { return m_server.conta("crea_anno_contabile") == 1; }));
    EXPECT_EQ(m_server.ultima("crea_anno_contabile"), "crea_anno_contabile||Anno 2026||7||0.0||0.0");
    ASSERT_TRUE(waitFor([&] { return !p->caricamento(); }));
    settle();

    // Letters in a balance start from zero; 12,50 is sent 12.5.
    click(p->nuovo());
    ASSERT_TRUE(waitFor([&] { return bool(p->dialogNuovo()); }));
    settle();
    p->dialogNuovo()->nome().set_text("Nuovo");
    p->dialogNuovo()->cassa().set_text("12,50");
    p->dialogNuovo()->banca().set_text("abc");
    click(p->dialogNuovo()->crea());
    ASSERT_TRUE(waitFor([&] { return m_server.conta("crea_anno_contabile") == 2; }));
    // With no previous year the field is "None", 12,50 is sent as 12.5, and "abc" becomes 0.0.
    EXPECT_EQ(m_server.ultima("crea_anno_contabile"), "crea_anno_contabile||Nuovo||None||12.5||0.0");
    ASSERT_TRUE(waitFor([&] { return !p->caricamento(); }));
    settle();

    // The first shown year is id 7, which the confirmation sends at 700.
    click(*p->eliminaAnno(0));
    settle();
    auto* conferma = trova<Gtk::Button>(overlay(), "Elimina Definitivamente");
    ASSERT_TRUE(conferma);
    entrambiITemi("contabilita_elimina_anno");
    click(*conferma);
    ASSERT_TRUE(waitFor([&] { return m_server.conta("elimina_anno_contabile") == 1; }));
    EXPECT_EQ(m_server.ultima("elimina_anno_contabile"), "elimina_anno_contabile||7");
    EXPECT_EQ(overlay().currentMessage(), "Esercizio Contabile eliminato.");
}

TEST_F(Contabilita, MovementsBalancesFiltersAndOpeningBalances) {
    auto p = apriAnno(anno2023());
    // 100,00 opening, 0,30 in, 0,10 and 0,20 out: exactly 100,00.
    EXPECT_EQ(p->cassa().get_text(), "€ 100,00");
    EXPECT_TRUE(p->cassa().get_style_context()->has_class("tirella-conta-verde"));
    // The bank balance is the single 60 telematic entry.
    EXPECT_EQ(p->banca().get_text(), "€ 60,00");
    EXPECT_EQ(p->conteggio().get_text(), "4 Movimenti");
    // Movements are shown latest date first, so 2024-03-06 (id 4) leads.
    EXPECT_EQ(p->mostrati().front()->id, 4);
    EXPECT_TRUE(p->registra().get_visible());
    entrambiITemi("contabilita_movimenti");
    // Only movements 2 and 3 are exits.
    p->filtri().tipo = "Uscita";
    p->aggiornaMovimenti();
    EXPECT_EQ(p->conteggio().get_text(), "2 Movimenti");
    spawn(p->_mostraFiltri(), "test: ");
    settle();
    entrambiITemi("contabilita_filtri");
    overlay().dismissTop();
    settle();
    // Resets the filters so the checks below see all four movements.
    p->filtri() = FiltriMovimenti{};
    p->ricerca().set_text("zzz");
    settle(100ms);
    EXPECT_TRUE(p->testoNessuno().is_visible());
    p->ricerca().set_text("");

    // Opening balances: letters are refused in the dialog, nothing is sent.
    ASSERT_TRUE(p->modificaSaldi());
    click(*p->modificaSaldi());
    settle();
    auto* campo = trova<Gtk::Entry>(overlay(), "Cassa Iniziale (€)");
    ASSERT_TRUE(campo);
    campo->set_text("abc");
    auto* salva = trova<Gtk::Button>(overlay(), "Salva");
    click(*salva);
    settle(100ms);
    EXPECT_TRUE(trova<Gtk::Label>(overlay(), "Importo non valido."));
    EXPECT_EQ(m_server.conta("modifica_saldi_iniziali"), 0u);
    entrambiITemi("contabilita_saldi_iniziali");
    campo->set_text("150,5");
    click(*salva);
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Saldi iniziali aggiornati!"; }));
    // 150,5 goes out as 150.5 and the untouched bank balance as 0.0. The cash label then reads €
    // 150,50.
    EXPECT_EQ(m_server.ultima("modifica_saldi_iniziali"), "modifica_saldi_iniziali||3||150.5||0.0");
    EXPECT_EQ(p->cassa().get_text(), "€ 150,50");
}

TEST_F(Contabilita, FailedLoadsKeepTheListAndLockWhatWouldMislead) {
    // -1 makes both loads fail for as long as the entry stays.
    m_server.guasti["get_movimenti_contabili"] = -1;
    m_server.guasti["get_quote_arcieri"] = -1;
    auto p = apriAnno({7, "Anno 2024", 3, 0, 0});
    EXPECT_FALSE(p->modificaSaldi()) << "a carried-forward year takes its balances from the server";
    EXPECT_TRUE(p->rigaErrore().get_visible());
    EXPECT_FALSE(p->schedaResoconto().genera().get_sensitive()) << "no report of zeros";
    EXPECT_TRUE(p->schedaQuote().rigaErrore().get_visible());
    // Hidden while the fees failed to load.
    EXPECT_FALSE(p->schedaQuote().importaPrecedente().get_visible());
    p->schede().set_current_page(1);
    settle();
    entrambiITemi("contabilita_quote_errore");
    m_server.guasti.clear();
    // After the faults are cleared, one retry reloads both movements and fees.
    click(p->riprova());
    ASSERT_TRUE(waitFor([&] { return !p->rigaErrore().get_visible() && !p->caricamentoMovimenti(); }));
    ASSERT_TRUE(waitFor([&] { return !p->caricamentoQuote(); }));
    EXPECT_EQ(p->conteggio().get_text(), "4 Movimenti");
    EXPECT_TRUE(p->schedaResoconto().genera().get_sensitive());
    EXPECT_FALSE(p->schedaQuote().importaPrecedente().get_visible()) << "fees besides the carried-forward debt";
}

TEST_F(Contabilita, FeesStateImportAndPriceList) {
    auto p = apriAnno({7, "Anno 2024", 3, 0, 0});
    p->schede().set_current_page(1);
    auto& q = p->schedaQuote();
    q.espandi("100013", true);
    settle();
    entrambiITemi("contabilita_quote");
    auto* luigi = q.lista().widgetFor(0);
    ASSERT_TRUE(luigi);
    // The totals trace the fixture: 30,10 + 10,30 due against 40,40 paid reads as settled.
    EXPECT_TRUE(trova<Gtk::Label>(*luigi, "Pagato: €40,40 su €40,40\nStato: SALDATO"));
    q.ricerca().set_text("100014");
    settle(100ms);
    ASSERT_EQ(q.mostrati().size(), 1u);
    EXPECT_EQ(q.mostrati()[0]->tessera, "100014");
    q.ricerca().set_text("");

    // Import: the previous year's groups, one unticked.
    m_server.risposte["get_quote_arcieri"] =
        R"([{"tessera":"1","id_listino":4,"nome_quota":"Corso","importo_dovuto":30},
            {"tessera":"2","id_listino":4,"nome_quota":"Corso","importo_dovuto":30},
            {"tessera":"1","id_listino":6,"nome_quota":"Gara","importo_dovuto":10}])";
    spawn(q._importa(), "test: ");
    ASSERT_TRUE(waitFor([&] { return bool(trova<Gtk::Button>(overlay(), "Importa Selezionate")); }));
    settle();
    EXPECT_TRUE(trova<Gtk::Widget>(overlay(), "Corso, Assegnata a 2 arcieri"));
    auto* gara = trova<Gtk::CheckButton>(overlay(), "Gara, Assegnata a 1 arciere");
    ASSERT_TRUE(gara);
    gara->set_active(false);
    entrambiITemi("contabilita_importa_quote");
    click(*trova<Gtk::Button>(overlay(), "Importa Selezionate"));
    ASSERT_TRUE(waitFor([&] { return m_server.conta("importa_quote_anno_precedente") == 1; }));
    // The request carries year 7, the previous year 3, and the id of the unticked Gara group.
    EXPECT_EQ(m_server.ultima("importa_quote_anno_precedente"), "importa_quote_anno_precedente||7||3||[6]");

    // A failed price list opens no dialog.
    m_server.guasti["get_listino_quote"] = 1;
    spawn(q._apriListino(), "test: ");
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore di connessione."; }));
    EXPECT_FALSE(overlay().hasModal());
    spawn(q._apriListino(), "test: ");
    ASSERT_TRUE(waitFor([&] { return bool(trova<Gtk::Entry>(overlay(), "Importo (€)")); }));
    settle();
    entrambiITemi("contabilita_listino");
    overlay().closeAll();
}

// The dialogs no other test stops at, each looked at in both themes.
TEST_F(Contabilita, RemainingDialogsInBothThemes) {
    auto p = apriAnno(anno2023());
    // Opening and dismissing the confirmation for movement 1 must send nothing.
    spawn(p->_mostraDialogElimina(1), "test: ");
    ASSERT_TRUE(waitFor([&] { return bool(trova<Gtk::Button>(overlay(), "Elimina")); }));
    entrambiITemi("contabilita_elimina_movimento");
    overlay().dismissTop();
    settle();
    EXPECT_EQ(m_server.conta("elimina_movimento"), 0u);

    p->schede().set_current_page(1);
    auto& q = p->schedaQuote();
    // Card 100010 has no fees in kQuote.
    spawn(q._assegna("100010"), "test: ");
    ASSERT_TRUE(waitFor([&] { return bool(trova<Gtk::Button>(overlay(), "Salva")); }));
    entrambiITemi("contabilita_assegna_quota");
    overlay().closeAll();
    settle();
    spawn(q._modifica(p->quote().at(0)), "test: ");
    ASSERT_TRUE(waitFor([&] { return bool(trova<Gtk::Entry>(overlay(), "Nuovo Importo Dovuto (€)")); }));
    entrambiITemi("contabilita_modifica_quota");
    overlay().closeAll();
    settle();

    p->schede().set_current_page(2);
    settle();
    click(p->schedaResoconto().accorpa());
    ASSERT_TRUE(waitFor([&] { return bool(trova<Gtk::Button>(overlay(), "Unisci")); }));
    entrambiITemi("contabilita_accorpa");
    overlay().closeAll();
}

TEST_F(Contabilita, SummaryAndTheReportHandedToThePrinter) {
    auto stampa = std::make_shared<StampaFinta>();
    PluginRegistry::instance().set<PrintService>(stampa);
    auto p = apriAnno(anno2023());
    p->schede().set_current_page(2);
    auto& r = p->schedaResoconto();
    settle();
    EXPECT_EQ(r.intestazione().get_text(), "BILANCIO DELL'ESERCIZIO");
    EXPECT_EQ(r.cassa().get_text(), p->cassa().get_text());
    entrambiITemi("contabilita_resoconto");
    // February holds only movement 2 (0,10 out, at 10:30 on the 20th), so the result is € -0,10
    // and shown in red.
    r.impostaPeriodo(Giorno{2024, 2, 1}, Giorno{2024, 2, 28});
    settle(100ms);
    EXPECT_EQ(r.intestazione().get_text(), "BILANCIO (Solo del periodo selezionato)");
    EXPECT_EQ(r.utile().get_text(), "€ -0,10");
    EXPECT_TRUE(r.utile().get_style_context()->has_class("tirella-conta-rosso"));
    r.impostaPeriodo(std::nullopt, std::nullopt);
    ASSERT_TRUE(r.casella("Varie", false));
    r.casella("Varie", false)->set_active(false);
    r.mostraCassaBanca().set_active(false);
    auto d = r.datiReport();
    // Amounts here are in hundredths: Utenze's 0,10 is 10. Movement 3's 0,20 has no category and
    // drops out of the rows when "Varie" is unticked, yet the total stays 10 + 20 = 30.
    EXPECT_EQ(d.uscite, (SommeCategorie{{"Utenze", 10}}));
    EXPECT_EQ(d.totaleUscite, 30) << "the unticked row still counts";
    click(r.genera());
    ASSERT_TRUE(waitFor([&] { return !stampa->pdf.empty(); }));
    // The job name comes from the year's name.
    EXPECT_EQ(stampa->nome, "Resoconto_Contabile_Anno 2023.pdf");
    EXPECT_EQ(stampa->pdf.rfind("%PDF", 0), 0u);
}

TEST_F(Contabilita, EditorRefusesSavesOnceAndRetriesOnlyTheFiles) {
    // An editor for a new movement in year 3.
    auto e = std::make_shared<EditorMovimentoPage>(3, m_server.servizi());
    auto esito = std::make_shared<std::optional<std::any>>();
    spawn(apriEAttendi(&nav(), e, esito), "test: ");
    ASSERT_TRUE(waitFor([&] { return e->registra().is_visible(); }));
    settle();
    entrambiITemi("contabilita_editor");
    e->importo().set_text("abc");
    e->categoria().set_text("Quote");
    click(e->registra());
    settle(100ms);
    EXPECT_EQ(overlay().currentMessage(), "Inserisci un importo superiore a 0.");
    EXPECT_EQ(m_server.conta("aggiungi_movimento"), 0u);

    // A reply that is not an id is a failure, not a success.
    e->importo().set_text("12,50");
    e->entrata().set_active(true);
    e->cassa().set_active(true);
    e->arciere().scegli("100013");
    // "no" is not an id, so the save fails. The page stays open with its button usable.
    m_server.risposte["aggiungi_movimento"] = "no";
    click(e->registra());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore durante il salvataggio"; }));
    EXPECT_FALSE(*esito);
    EXPECT_TRUE(e->registra().get_sensitive());

    // Created, then the file's chunk fails: the fields lock and the retry sends only the file.
    m_server.risposte["aggiungi_movimento"] = "42";
    m_server.guasti["carica_file_chunk"] = 1;
    e->voci().push_back({"scontrino.txt", "QUJD", false, {}, 0});
    click(e->registra());
    ASSERT_TRUE(waitFor([&] { return e->registra().get_label() == "Riprova invio allegati"; }));
    EXPECT_FALSE(e->importo().get_sensitive());
    // Fields in order: year, today's date, category, empty description, amount, type, method,
    // card, and the attachment list.
    EXPECT_EQ(m_server.ultima("aggiungi_movimento"),
              "aggiungi_movimento||3||" + giornoIso(oggi()) + "||Quote||||12.5||Entrata||Contanti||100013||[]");
    entrambiITemi("contabilita_editor_riprova");
    click(e->registra());
    ASSERT_TRUE(waitFor([&] { return esito->has_value(); }));
    EXPECT_EQ(m_server.conta("aggiungi_movimento"), 2u) << "one refused, one created: never a second movement";
    EXPECT_EQ(m_server.conta("carica_file_chunk"), 2u);
    // The retried chunk goes to movement 42 in year 3 rather than creating a new movement.
    EXPECT_TRUE(m_server.ultima("carica_file_chunk").rfind("carica_file_chunk||42||3||", 0) == 0);
    auto* fatto = std::any_cast<bool>(&**esito);
    ASSERT_TRUE(fatto);
    EXPECT_TRUE(*fatto);
    EXPECT_EQ(overlay().currentMessage(), "Registrazione salvata con successo!");
}

TEST_F(Contabilita, ViewerChecksTheEditAndKeepsTheDateAlone) {
    auto mov = leggiMovimenti(kMovimenti);
    // Movement 2: an exit with a time part, a category, and no card.
    auto v = std::make_shared<VisualizzaMovimentoPage>(mov[1], std::nullopt, m_server.servizi());
    auto esito = std::make_shared<std::optional<std::any>>();
    spawn(apriEAttendi(&nav(), v, esito), "test: ");
    ASSERT_TRUE(waitFor([&] { return !v->occupato(); }));
    settle();
    EXPECT_TRUE(v->nessunFile().is_visible());
    // No archer row, because the movement has no card.
    EXPECT_FALSE(trova<Gtk::Label>(v->righe(), "Quota Arciere:"));
    EXPECT_EQ(v->importo().get_text(), "- €0.1");
    entrambiITemi("contabilita_visualizza");
    click(v->modifica());
    ASSERT_TRUE(waitFor([&] { return bool(v->dialogModifica()); }));
    settle();
    auto d = v->dialogModifica();
    d->importo().set_text("abc");
    click(d->salva());
    settle(100ms);
    EXPECT_EQ(d->errore().get_text(), "Inserisci un importo superiore a 0.");
    EXPECT_EQ(m_server.conta("modifica_dettagli_movimento"), 0u);
    entrambiITemi("contabilita_modifica_movimento");
    d->importo().set_text("0,15");
    click(d->salva());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Movimento aggiornato!"; }));
    // The date goes out without its time, and the missing card as "None".
    EXPECT_EQ(m_server.ultima("modifica_dettagli_movimento"),
              "modifica_dettagli_movimento||2||2024-02-20||Utenze||Luce||0.15||Uscita||Contanti||None");
    EXPECT_EQ(v->movimento().data, "2024-02-20") << "the time part goes";
    EXPECT_EQ(v->importo().get_text(), "- €0.15");
    EXPECT_FALSE(overlay().hasModal());
    // Going back after the edit closes the viewer with true.
    click(v->scaffold().backButton());
    ASSERT_TRUE(waitFor([&] { return esito->has_value(); }));
    EXPECT_TRUE(std::any_cast<bool>(**esito));
}

} // namespace
} // namespace tirella::test
