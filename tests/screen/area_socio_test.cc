// The member area driven through its widgets: personal data (fees, loans, the debounced save, the
// save on leaving, the date picker's start, the photo, a member switch), the bow detail (fields by
// type, one save per burst, a bow changed under the page) and the member pass (rows, the expired
// badge, codes a scanner reads from the screen).
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/dati_globali.h"
#include "app/dati_personali_page.h"
#include "app/dettaglio_arco_page.h"
#include "app/main.h"
#include "app/tirella_pass_page.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "server/foto_demo.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Fee summary returned for get_riepilogo_contabile_utente, with two years. In 2026, 195.5 due and
// 100 paid leave 95.50 to settle, shown as "€95,50". In 2025, the amount due is 0.1 + 0.2 in
// double arithmetic against 0.3 paid, and the first test expects this to read as settled rather
// than as a tiny debt.
const char* kQuote = R"([{"nome_anno":"Anno 2026","totale_dovuto":195.5,"totale_pagato":100,
  "dettagli":[{"nome_quota":"Quota associativa","importo":120},{"nome_quota":"Tesseramento FITARCO","importo":45.5},
  {"nome_quota":"Uso campo esterno","importo":30}]},
  {"nome_anno":"Anno 2025","totale_dovuto":0.30000000000000004,"totale_pagato":0.3,"dettagli":[]}])";
// Loan list returned for get_prestiti_utente. The second item's due date is free text, not a date,
// and the first test expects it shown in the grey style.
const char* kPrestiti = R"([{"nome_articolo":"Arco scuola","quantita_prestata":1,"codice_univoco":"ARC-001",
  "data_prestito":"2026-11-14","data_scadenza":"2027-02-12"},
  {"nome_articolo":"Faretra da campo","quantita_prestata":2,"codice_univoco":"FAR-002",
  "data_prestito":"2026-12-02","data_scadenza":"Nessuna scadenza fissa"}])";

class FileFinti : public FileDialogService {
public:
    std::optional<std::string> scelto;
    Task<std::optional<std::string>> openFile(std::string, std::vector<FileFilter>) override { co_return scelto; }
    Task<std::optional<std::string>> saveFile(std::string, std::string) override { co_return std::nullopt; }
};

// Depth-first search over visible widgets for the first Gtk::Label whose text starts with
// prefisso; it returns that label's full text, or "" when none matches. Hidden widgets and
// everything under them are skipped, so a hidden label counts as absent.
std::string testoLabel(Gtk::Widget& radice, const std::string& prefisso) {
    std::string trovato;
    std::function<void(Gtk::Widget&)> visita = [&](Gtk::Widget& w) {
        // Once a match is found the walk stops descending, so the first label in child order wins.
        if (!trovato.empty() || !w.get_visible()) return;
        // rfind(prefisso, 0) == 0 is a starts-with test: rfind only looks for a match beginning at
        // position 0.
        if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_text().raw().rfind(prefisso, 0) == 0) {
            trovato = l->get_text();
            return;
        }
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* f : c->get_children())
                visita(*f);
    };
    visita(radice);
    return trovato;
}

// Fixture for the member area: a fixed member record, a scripted server in m_servizi that logs
// every request in inviati, and switches that let a test slow down or fail the saves.
class AreaSocioTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The current card and the record's "tessera" agree, so requests and the profile photo
        // file both refer to 100013.
        tesseraCorrente = "100013";
        // Two bows: index 0 is an Olimpico and index 1 a Compound with an extra "agg" field; the
        // bow tests open them by position.
        DatiGlobali::arciere = {{"tessera", "100013"},
                                {"nome", "Luigi"},
                                {"cognome", "Bruno"},
                                {"mano", "Destro"},
                                {"data_di_nascita", "02/03/1985"},
                                {"Scadenza_visita_media", "2027-01-09"},
                                {"Societa", "Arcieri Tirella"},
                                {"classe", "Senior"},
                                {"agg", {{"Taglia maglia", "M"}, {"Numero scarpe", 43}}},
                                {"Archi", Json::parse(R"([{"tipo":"Olimpico","riser":"Hoyt"},
                                    {"tipo":"Compound","arco":"Mathews","libbre":38,"agg":{"Stabilizzatore":"Doinker"}}])")}};
        // A base page sits under each test page, so popping a page returns the navigator to depth
        // 1 instead of emptying it.
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Tirella"));
        // Every request is recorded before the optional delay, so a test can see it was sent even
        // while its reply is still pending.
        m_servizi.invia = [this](std::string t) -> Task<std::string> {
            inviati.push_back(t);
            if (ritardoRisposta.count() > 0) co_await delay(ritardoRisposta);
            if (t == "get_riepilogo_contabile_utente") co_return rispostaQuote;
            if (t == "get_prestiti_utente") co_return rispostaPrestiti;
            // Saves answer with a stamp built from the request count, for example "stamp-3" for
            // the third request; the tests only check that the "stamp-" prefix reaches
            // ultimaModifica.
            if (t.rfind("set_dp||", 0) == 0 || t.rfind("set_archi||", 0) == 0) {
                // The throw happens inside the coroutine, so the page meets the failure when it
                // awaits the reply.
                if (salvataggioFallisce) throw std::runtime_error("connessione persa");
                co_return "stamp-" + std::to_string(inviati.size());
            }
            if (t.rfind("set_foto_profilo||", 0) == 0) co_return "Ok";
            // Any other request gets "no", which the pages must treat as no data.
            co_return "no";
        };
        // Writes the shared ultimaModifica that the tests read back after a save.
        m_servizi.impostaUltimaModifica = [](std::string s) { ultimaModifica = std::move(s); };
        // Counts local caching, which the tests expect once per save attempt, failed ones
        // included.
        m_servizi.salvaLocale = [this]() -> Task<void> {
            ++salvatiInLocale;
            co_return;
        };
    }
    // Waits until any overlay message has gone, so a message from one test cannot leak into the
    // next; then it resets the shared record and card.
    void TearDown() override {
        waitFor([&] { return !overlay().messageVisible(); }, 5s);
        ScreenTest::TearDown();
        DatiGlobali::arciere = Json::object();
        tesseraCorrente.reset();
    }

    // Builds the personal data page with the scripted saves, a photo preparation and a date picker
    // that records its arguments and answers with dataScelta; an empty dataScelta acts as a
    // cancelled picker.
    std::shared_ptr<DatiPersonaliPage> apriDati() {
        ServiziDatiPersonali s;
        s.salvataggio = m_servizi;
        s.preparaFoto = [](const std::vector<unsigned char>& b) -> std::string {
            // The test's stand-in for the preparation: a JPEG passes through, anything else is refused.
            if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return "";
            // An accepted picture becomes its base64 text; the GLib buffer is copied into a string
            // and freed.
            gchar* t = g_base64_encode(b.data(), b.size());
            std::string out = t;
            g_free(t);
            return out;
        };
        s.scegliData = [this](Glib::Date iniziale, Glib::Date primo,
                              Glib::Date ultimo) -> Task<std::optional<Glib::Date>> {
            // Records the start date and the allowed range so the date picker test can check them.
            dataIniziale = iniziale;
            limiti = {primo, ultimo};
            co_return dataScelta;
        };
        auto p = std::make_shared<DatiPersonaliPage>(s);
        nav().show(p);
        settle();
        return p;
    }

    // Requests sent so far that start with prefisso, in sending order.
    std::vector<std::string> conPrefisso(const std::string& prefisso) const {
        std::vector<std::string> r;
        for (auto& t : inviati)
            if (t.rfind(prefisso, 0) == 0) r.push_back(t);
        return r;
    }

    // These lambdas capture this, so any page given them must not outlive the fixture.
    ServiziSalvataggioVet m_servizi;
    std::vector<std::string> inviati;
    std::string rispostaQuote = kQuote, rispostaPrestiti = kPrestiti;
    // Zero means replies come back without any wait.
    std::chrono::milliseconds ritardoRisposta{0};
    bool salvataggioFallisce = false;
    int salvatiInLocale = 0;
    std::optional<Glib::Date> dataIniziale, dataScelta;
    std::pair<Glib::Date, Glib::Date> limiti;
};

TEST_F(AreaSocioTest, PersonalDataShowsFeesLoansAndFields) {
    auto p = apriDati();
    // Both sections load in the background; looking for their widgets before both loads finish
    // would race.
    ASSERT_TRUE(waitFor([&] { return !p->quoteInCaricamento() && !p->prestitiInCaricamento(); }));
    settle(100ms);
    auto* anno = trova<Gtk::Expander>(p->sezioneQuote(), "Anno 2026");
    ASSERT_NE(anno, nullptr);
    // 195.50 due minus 100 paid.
    EXPECT_EQ(anno->get_accessible()->get_description(), "Da saldare: €95,50");
    // 0.1 + 0.2 due against 0.3 paid.
    auto* vecchio = trova<Gtk::Expander>(p->sezioneQuote(), "Anno 2025");
    ASSERT_NE(vecchio, nullptr);
    EXPECT_EQ(vecchio->get_accessible()->get_description(), "Quota saldata");
    anno->set_expanded(true);
    settle(100ms);
    // The detail line of the 45.5 fee, formatted in Italian with a decimal comma.
    EXPECT_NE(trova(*anno, "€45,50"), nullptr);
    EXPECT_NE(trova(*anno, "€195,50"), nullptr);
    auto* faretra = trova<Gtk::Expander>(p->sezionePrestiti(), "Faretra da campo");
    ASSERT_NE(faretra, nullptr);
    faretra->set_expanded(true);
    settle(100ms);
    auto* senza = trova<Gtk::Label>(*faretra, "Nessuna scadenza fissa");
    ASSERT_NE(senza, nullptr);
    EXPECT_TRUE(senza->get_style_context()->has_class("tirella-dp-grigio"));
    // The certificate date is stored as "2027-01-09" and shown day/month/year.
    EXPECT_EQ(p->testoCertificato().get_text(), "09/01/2027");
    EXPECT_EQ(p->campoMano().get_text(), "Destro");
    EXPECT_EQ(p->campoMano().get_accessible()->get_name(), "Mano (Destro/Sinistro)");
    ASSERT_NE(p->campoAggiuntivo("Numero scarpe"), nullptr);
    EXPECT_EQ(p->campoAggiuntivo("Numero scarpe")->get_text(), "43");
    EXPECT_EQ(p->testoData().get_text(), "02/03/1985");
    // The certificate text is display only and takes no focus.
    EXPECT_FALSE(p->testoCertificato().get_can_focus());
    screenshot("dati_personali_chiaro");
    // Switches to the dark theme for a second screenshot, then back, so later tests start in the
    // light theme.
    applyTheme(true);
    settle(300ms);
    screenshot("dati_personali_scuro");
    applyTheme(false);
}

TEST_F(AreaSocioTest, EmptyOrFailedSectionsShowTheirTexts) {
    // "no" is not JSON and "{rotto" is broken JSON; both sections must fall back to their empty
    // texts.
    rispostaQuote = "no";
    rispostaPrestiti = "{rotto";
    auto p = apriDati();
    ASSERT_TRUE(waitFor([&] { return !p->quoteInCaricamento() && !p->prestitiInCaricamento(); }));
    settle(50ms);
    EXPECT_NE(trova(p->sezioneQuote(), "Nessuna quota registrata a tuo nome."), nullptr);
    EXPECT_NE(trova(p->sezionePrestiti(), "Nessun materiale in prestito."), nullptr);
}

TEST_F(AreaSocioTest, TypingSeveralCharactersSendsOneSetDpAfterTheDebounce) {
    auto p = apriDati();
    // Each change lands 200 ms after the previous one, inside the debounce window, so only the
    // final value is sent. The fourth value carries "||".
    for (const char* t : {"S", "Si", "Sin", "Sini||s", "Sinistro"}) {
        p->campoMano().set_text(t);
        settle(200ms);
    }
    EXPECT_EQ(DatiGlobali::arciere["mano"], "Sinistro"); // in the record at once
    // Nothing has been sent yet, because the last edit was only 200 ms ago.
    EXPECT_TRUE(conPrefisso("set_dp||").empty());
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Salvato ✓"; }, 3s));
    ASSERT_EQ(conPrefisso("set_dp||").size(), 1u);
    // Hand, birth date and extra fields are joined with "||", and the extras are sent as JSON in
    // their stored order.
    EXPECT_EQ(conPrefisso("set_dp||")[0], R"(set_dp||Sinistro||02/03/1985||{"Taglia maglia":"M","Numero scarpe":43})");
    EXPECT_EQ(ultimaModifica.rfind("stamp-", 0), 0u);
    // One save, one local caching.
    EXPECT_EQ(salvatiInLocale, 1);
    // "||" typed into an additional field becomes a blank in the request only.
    p->campoAggiuntivo("Taglia maglia")->set_text("L||XL");
    // A change to an extra field goes through the same debounce and sends a second request.
    ASSERT_TRUE(waitFor([&] { return conPrefisso("set_dp||").size() == 2; }, 3s));
    EXPECT_NE(conPrefisso("set_dp||")[1].find(R"("Taglia maglia":"L XL")"), std::string::npos);
    // "Salvato ✓" goes after 2 s.
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text().empty(); }, 4s));
}

TEST_F(AreaSocioTest, LeavingHalfASecondAfterTypingSavesBeforeClosing) {
    auto p = apriDati();
    // Slows the reply, so the page has to await it while leaving.
    ritardoRisposta = 300ms;
    p->campoMano().set_text("Sinistro");
    // 500 ms after typing the debounce has not fired yet, so the save is still pending.
    settle(500ms);
    ASSERT_TRUE(p->salvataggioInAttesa());
    // Popping with a save pending sends it at once and waits for the 300 ms reply before the page
    // closes.
    runTask(nav().maybePop());
    // The page waited for the reply before it went.
    EXPECT_EQ(nav().depth(), 1u);
    // Exactly one request, the one forced by leaving.
    ASSERT_EQ(conPrefisso("set_dp||").size(), 1u);
    EXPECT_EQ(ultimaModifica.rfind("stamp-", 0), 0u);
    // This runs past the moment the debounce would have fired; it must not send a second copy.
    settle(1800ms);
    EXPECT_EQ(conPrefisso("set_dp||").size(), 1u);
}

TEST_F(AreaSocioTest, AFailedSaveShowsTheErrorAndStillCachesTheRecord) {
    auto p = apriDati();
    // From now on the scripted server throws on set_dp.
    salvataggioFallisce = true;
    p->campoMano().set_text("Sinistro");
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Errore ❌"; }, 3s));
    // The local cache is written even though the server save failed.
    EXPECT_EQ(salvatiInLocale, 1);
    EXPECT_EQ(DatiGlobali::arciere["mano"], "Sinistro");
}

TEST_F(AreaSocioTest, DatePickerStartsOnTheValueOrTodayAndSavesAtOnce) {
    auto p = apriDati();
    // The picker will answer 7 July 1992.
    dataScelta = Glib::Date(7, Glib::Date::JULY, 1992);
    click(p->pulsanteData());
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Salvato ✓"; }, 2s));
    ASSERT_TRUE(dataIniziale);
    // The picker opens on the stored birth date, 02/03/1985.
    EXPECT_EQ(*dataIniziale, Glib::Date(2, Glib::Date::MARCH, 1985));
    // The earliest date the picker allows.
    EXPECT_EQ(limiti.first, Glib::Date(1, Glib::Date::JANUARY, 1900));
    EXPECT_EQ(DatiGlobali::arciere["data_di_nascita"], "07/07/1992");
    EXPECT_EQ(p->testoData().get_text(), "07/07/1992");
    ASSERT_EQ(conPrefisso("set_dp||").size(), 1u);
    // The new date travels as the request's second field, between "||" separators.
    EXPECT_NE(conPrefisso("set_dp||")[0].find("||07/07/1992||"), std::string::npos);

    // A year-month-day text does not split in three "/" parts: today. Cancelling changes nothing.
    DatiGlobali::arciere["data_di_nascita"] = "1985-03-02";
    dataScelta.reset();
    click(p->pulsanteData());
    settle(100ms);
    // A default Glib::Date is invalid until set_time_current fills in today.
    Glib::Date oggi;
    oggi.set_time_current();
    EXPECT_EQ(*dataIniziale, oggi);
    // The latest date the picker allows is today.
    EXPECT_EQ(limiti.second, oggi);
    EXPECT_EQ(DatiGlobali::arciere["data_di_nascita"], "1985-03-02");
    // Still one request: the cancelled pick sent nothing.
    EXPECT_EQ(conPrefisso("set_dp||").size(), 1u);
}

TEST_F(AreaSocioTest, ChangingThePhotoSendsItAndWritesTheFile) {
    auto file = std::make_shared<FileFinti>();
    PluginRegistry::instance().set<FileDialogService>(file);
    std::string percorso = temporaryDir() + "/foto-test.jpg";
    // The demo picture bytes, written to a temporary .jpg that the dialog will return.
    std::string jpeg(reinterpret_cast<const char*>(server::kFotoDemo2), server::kFotoDemo2_len);
    writeFileAtomically(percorso, jpeg);
    auto p = apriDati();
    // Read before the change, to show that updating the photo bumps the refresh trigger.
    int prima = DatiGlobali::triggerAggiornamento.value();

    // scelto is still empty, so the dialog cancels.
    click(p->pulsanteCambiaFoto()); // cancelled
    settle(100ms);
    EXPECT_TRUE(conPrefisso("set_foto_profilo||").empty());

    file->scelto = percorso;
    click(p->pulsanteCambiaFoto());
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Foto Aggiornata ✓"; }, 3s));
    ASSERT_EQ(conPrefisso("set_foto_profilo||").size(), 1u);
    EXPECT_TRUE(p->fotoMostrata());
    EXPECT_GT(DatiGlobali::triggerAggiornamento.value(), prima);
    // The saved profile photo holds the original file bytes, not the prepared base64 text.
    std::ifstream f(percorsoFotoProfilo("100013"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), jpeg);

    // Not a picture.
    writeFileAtomically(percorso, "testo");
    // The same path now holds text; preparaFoto refuses it, so nothing is sent.
    click(p->pulsanteCambiaFoto());
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Errore Foto ❌"; }, 3s));
    EXPECT_EQ(conPrefisso("set_foto_profilo||").size(), 1u);
    // Removes the photo file so later tests do not find it.
    std::remove(percorsoFotoProfilo("100013").c_str());
}

TEST_F(AreaSocioTest, APhotoFromTheCameraTakesTheSameRoadAsAFile) {
    auto camera = std::make_shared<FotocameraFinta>();
    // First the camera reports itself absent.
    camera->assente = true;
    PluginRegistry::instance().set<CameraService>(camera);
    auto p = apriDati();

    click(p->pulsanteScattaFoto());
    // An absent camera only shows a message, and nothing is sent.
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Nessuna fotocamera disponibile."; }, 3s));
    EXPECT_TRUE(conPrefisso("set_foto_profilo||").empty());

    camera->assente = false;
    // Now the camera yields the demo picture bytes.
    camera->foto.assign(server::kFotoDemo2, server::kFotoDemo2 + server::kFotoDemo2_len);
    click(p->pulsanteScattaFoto());
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Foto Aggiornata ✓"; }, 3s));
    EXPECT_EQ(conPrefisso("set_foto_profilo||").size(), 1u);
    EXPECT_TRUE(p->fotoMostrata());
    camera->assente = true;  // later tests find no camera, as without one
    std::remove(percorsoFotoProfilo("100013").c_str());
}

TEST_F(AreaSocioTest, AMemberSwitchDropsThePendingEditAndReloads) {
    auto p = apriDati();
    // Waits for the first fee load, so the reload count below starts from one.
    ASSERT_TRUE(waitFor([&] { return !p->quoteInCaricamento(); }));
    // A pending edit, still inside the debounce.
    p->campoMano().set_text("Sinistro");
    // Assistance starts: another member's record replaces the record whole.
    tesseraCorrente = "100010";
    DatiGlobali::arciere = {{"tessera", "100010"}, {"mano", "Destro"}};
    // Bumping the trigger makes the page rebuild from the new record.
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    EXPECT_EQ(p->campoMano().get_text(), "Destro");
    // The new record has no extra fields, so the old ones are gone.
    EXPECT_EQ(p->campoAggiuntivo("Taglia maglia"), nullptr);
    // Well past the debounce: the edit made for the first member must not be sent, nor written
    // into the second member's record.
    settle(1700ms);
    EXPECT_TRUE(conPrefisso("set_dp||").empty());
    EXPECT_EQ(DatiGlobali::arciere["mano"], "Destro");
    // Fees and loans were fetched once per member, two each.
    EXPECT_EQ(conPrefisso("get_riepilogo_contabile_utente").size(), 2u);
    EXPECT_EQ(conPrefisso("get_prestiti_utente").size(), 2u);
}

// ---------------------------------------------------------------- bow detail

class DettaglioArcoTest : public AreaSocioTest {
protected:
    // Opens the bow at the given position in the record's Archi list.
    std::shared_ptr<DettaglioArcoPage> apriArco(size_t posizione) {
        auto p = std::make_shared<DettaglioArcoPage>(posizione);
        p->impostaServiziSalvataggio(m_servizi);
        nav().show(p);
        settle();
        return p;
    }
    // Returns the field's Gtk::Entry, and throws when the key has no field, so a missing field
    // fails the test with its name.
    Gtk::Entry& entry(DettaglioArcoPage& p, const std::string& chiave) {
        auto* e = dynamic_cast<Gtk::Entry*>(p.campo(chiave));
        if (!e) throw std::runtime_error("campo mancante: " + chiave);
        return *e;
    }
};

TEST_F(DettaglioArcoTest, CompoundFieldsNumericWeightAndOneSavePerBurst) {
    auto p = apriArco(1);
    EXPECT_EQ(p->scaffold().title(), "Modifica Compound");
    // Fields a compound bow has.
    for (const char* k : {"arco", "diottra", "lente", "visete", "sgancio"})
        EXPECT_NE(p->campo(k), nullptr) << k;
    // Fields of the olympic bow only, absent here.
    EXPECT_EQ(p->campo("corda"), nullptr);
    EXPECT_EQ(p->campo("riser"), nullptr);
    // The stored number 38 shows as the text "38".
    EXPECT_EQ(entry(*p, "libbre").get_text(), "38");
    EXPECT_EQ(entry(*p, "libbre").get_accessible()->get_name(), "Libbre effettive");
    // An extra field's key carries the "agg_" prefix.
    EXPECT_EQ(entry(*p, "agg_Stabilizzatore").get_text(), "Doinker");
    ASSERT_NE(p->sezione("Dati Generali"), nullptr);
    EXPECT_TRUE(p->sezione("Dati Generali")->get_expanded());
    EXPECT_FALSE(p->sezione("Accessori")->get_expanded());
    screenshot("dettaglio_arco_compound");

    // Two edits 300 ms apart fall into one burst.
    entry(*p, "libbre").set_text("40");
    settle(300ms);
    entry(*p, "allungo").set_text("28");
    // The edit is written into the record at once, as a string.
    EXPECT_EQ(DatiGlobali::arciere["Archi"][1]["libbre"], "40");
    ASSERT_TRUE(waitFor([&] { return p->stato().get_text() == "Salvato ✓"; }, 3s));
    auto salvati = conPrefisso("set_archi||");
    ASSERT_EQ(salvati.size(), 1u);
    // substr(11) drops the 11 characters of "set_archi||", leaving the whole bow list as JSON.
    auto archi = Json::parse(salvati[0].substr(11));
    EXPECT_EQ(archi[1]["libbre"], "40");
    EXPECT_EQ(archi[1]["allungo"], "28");
    // The whole list is sent, so the other bow goes along unchanged.
    EXPECT_EQ(archi[0]["riser"], "Hoyt");
}

TEST_F(DettaglioArcoTest, LeavingSavesAndReturnsTrue) {
    // Base page, so popping the detail returns here.
    auto base = std::make_shared<PaginaVuota>("Archi");
    nav().show(base);
    settle(100ms);
    std::optional<std::any> risultato;
    auto p = std::make_shared<DettaglioArcoPage>(0);
    p->impostaServiziSalvataggio(m_servizi);
    // pushAny yields what the page hands back when popped; only a value is kept, an exception is
    // not.
    spawnWith<std::any>(nav().pushAny(p), [&](std::variant<std::any, std::exception_ptr> r) {
        if (r.index() == 0) risultato = std::get<0>(r);
    });
    settle();
    EXPECT_EQ(p->campo("arco"), nullptr); // an olympic bow shows the riser
    // The "||" typed here becomes a blank in the request, as the check at the end shows.
    entry(*p, "riser").set_text("Hoyt||Formula");
    // At 400 ms the debounce has not fired yet, so the save comes from leaving.
    settle(400ms);
    runTask(nav().maybePop());
    ASSERT_TRUE(waitFor([&] { return risultato.has_value(); }, 2s));
    // The page hands back true after saving on the way out.
    EXPECT_TRUE(std::any_cast<bool>(*risultato));
    ASSERT_EQ(conPrefisso("set_archi||").size(), 1u);
    EXPECT_NE(conPrefisso("set_archi||")[0].find("\"Hoyt Formula\""), std::string::npos);
}

TEST_F(DettaglioArcoTest, ABowChangedUnderThePageStopsTheSaving) {
    auto p = apriArco(1);
    // A pending edit to bow 1.
    entry(*p, "libbre").set_text("41");
    // Another device reordered the list: the refresh puts an olympic bow at this position.
    DatiGlobali::arciere["Archi"] = Json::parse(R"([{"tipo":"Compound"},{"tipo":"Olimpico","libbre":"30"}])");
    DatiGlobali::incrementaTrigger();
    // The page locks itself once the bow at its position has changed type.
    ASSERT_TRUE(waitFor([&] { return p->bloccato(); }, 1s));
    EXPECT_EQ(overlay().currentMessage(), "L'arco è stato modificato su un altro dispositivo.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);
    // Past the debounce, and the locked page has sent nothing.
    settle(1800ms);
    EXPECT_TRUE(conPrefisso("set_archi||").empty());
    // The pending 41 was not written over the new record's 30.
    EXPECT_EQ(DatiGlobali::arciere["Archi"][1]["libbre"], "30");
    // Leaving a locked page does not save either.
    runTask(nav().maybePop());
    settle(100ms);
    EXPECT_TRUE(conPrefisso("set_archi||").empty());
}

TEST_F(DettaglioArcoTest, ARefreshOfTheSameBowUpdatesTheFields) {
    auto p = apriArco(1);
    // Same bow and same type, with new values only.
    DatiGlobali::arciere["Archi"][1]["sgancio"] = "Carter";
    DatiGlobali::arciere["Archi"][1]["agg"]["Peso"] = "12";
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    EXPECT_FALSE(p->bloccato());
    EXPECT_EQ(entry(*p, "sgancio").get_text(), "Carter");
    // The cursor sits after the six letters of "Carter".
    EXPECT_EQ(entry(*p, "sgancio").get_position(), 6);
    EXPECT_EQ(entry(*p, "agg_Peso").get_text(), "12");
    // A refresh is not an edit, so no save follows.
    settle(1600ms);
    EXPECT_TRUE(conPrefisso("set_archi||").empty());
}

// ---------------------------------------------------------------- member pass

class PassTest : public AreaSocioTest {
protected:
    // Opens the pass page and gives the codes time to be drawn.
    std::shared_ptr<TirellaPassPage> apriPass() {
        auto p = std::make_shared<TirellaPassPage>();
        nav().show(p);
        settle(500ms);
        return p;
    }
};

// True when zbarimg is on PATH; g_find_program_in_path returns a newly allocated string or null,
// freed here.
bool haZbarimg() {
    gchar* p = g_find_program_in_path("zbarimg");
    bool c = p != nullptr;
    g_free(p);
    return c;
}

// Every code zbarimg finds in a picture, "TYPE:text" a line; empty without zbarimg.
std::vector<std::string> decodifica(const std::string& png) {
    std::vector<std::string> out;
    std::string comando = "zbarimg --quiet '" + png + "' 2>/dev/null";
    FILE* f = popen(comando.c_str(), "r");
    if (!f) return out;
    char riga[512];
    while (fgets(riga, sizeof riga, f)) {
        std::string r = riga;
        // Strips the line ending that fgets keeps.
        while (!r.empty() && (r.back() == '\n' || r.back() == '\r'))
            r.pop_back();
        out.push_back(r);
    }
    pclose(f);
    return out;
}

TEST_F(PassTest, RowsCodesAndExpiredBadge) {
    DatiGlobali::arciere.erase("tessera"); // assistance: the current card
    // A past date, so the certificate is expired.
    DatiGlobali::arciere["Scadenza_visita_media"] = "2020-01-01";
    auto p = apriPass();
    EXPECT_EQ(p->scaffold().title(), "Vadeduv Edod");
    // With "tessera" removed from the record, the card number comes from tesseraCorrente.
    EXPECT_EQ(p->dati().tessera, "100013");
    EXPECT_NE(trova(p->carta(), "N° Tessera: 100013"), nullptr);
    // Dates on the card use "-" as separator.
    EXPECT_NE(trova(p->carta(), "Nato il: 02-03-1985"), nullptr);
    EXPECT_NE(trova(p->carta(), "Classe: Senior"), nullptr);
    // The record has no category, and no "Categoria:" label is shown.
    EXPECT_EQ(testoLabel(p->carta(), "Categoria:"), "");
    EXPECT_NE(trova(p->carta(), "SCADUTO"), nullptr);
    EXPECT_NE(trova(p->carta(), "Scadenza: 01-01-2020"), nullptr);
    EXPECT_FALSE(p->codiceABarre().vuoto());
    EXPECT_FALSE(p->codiceQr().vuoto());
    std::string shot = screenshot("tirella_pass");
    // Decoding needs zbarimg; without it the test stops after the screenshot.
    if (!haZbarimg()) GTEST_SKIP() << "zbarimg non installato";
    auto codici = decodifica(shot);
    // The barcode and the QR code both carry the card number.
    EXPECT_NE(std::find(codici.begin(), codici.end(), "CODE-128:100013"), codici.end());
    EXPECT_NE(std::find(codici.begin(), codici.end(), "QR-Code:100013"), codici.end());
}

TEST_F(PassTest, ValidCertificateHasNoBadgeAndDarkThemeKeepsTheWhiteCard) {
    DatiGlobali::arciere["Scadenza_visita_media"] = "2999-01-01";
    // Dark theme before opening; the codes must still scan off the card.
    applyTheme(true);
    auto p = apriPass();
    EXPECT_EQ(trova(p->carta(), "SCADUTO"), nullptr);
    std::string shot = screenshot("tirella_pass_scuro");
    applyTheme(false);
    if (!haZbarimg()) GTEST_SKIP() << "zbarimg non installato";
    auto codici = decodifica(shot);
    EXPECT_NE(std::find(codici.begin(), codici.end(), "QR-Code:100013"), codici.end());
}

} // namespace
} // namespace tirella::test
