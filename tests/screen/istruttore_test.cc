// The coach's pages under Xvfb with a scripted club server: the sheet editor's saves and its
// failed loads, the athlete hub that assigns nothing before its list arrived, the assigned detail
// that keeps its own list, the note editor, and screenshots of each.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <deque>
#include <filesystem>
#include <map>

#include "app/admin/allenamenti_admin_regole.h"
#include "app/admin/allenamento_assegnato_pages.h"
#include "app/admin/gestione_allegati_admin_page.h"
#include "app/admin/gestione_allenamenti_admin_page.h"
#include "app/admin/profili_atleti_istruttore_page.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/dati_globali.h"
#include "app/main.h"
#include "engine/json_sicuro.h"
#include "engine/storage.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Replies by command word; a word in `guasti` fails as a lost link does.
class ServerFinto : public std::enable_shared_from_this<ServerFinto> {
public:
    // For each command word, the front reply is served; it is popped only while others remain, so
    // the last one repeats. A word with no replies is answered "no".
    std::map<std::string, std::deque<std::string>> risposte; // word -> replies, the last one repeats
    std::set<std::string> guasti;
    std::vector<std::string> richieste;

    // The sender holds a shared_ptr to the server, so the server lives as long as any page still
    // holding the sender.
    InviaRichiesta invia() {
        auto s = shared_from_this();
        return [s](std::string t) { return s->rispondi(std::move(t)); };
    }
    // Logs the full text, then waits 1 ms so every reply arrives asynchronously. The word is the
    // text before the first "||": "get_allenamenti||100014" gives "get_allenamenti", and a text
    // without "||" is a word by itself.
    Task<std::string> rispondi(std::string t) {
        auto self = shared_from_this();
        richieste.push_back(t);
        co_await delay(1ms);
        std::string parola = t.substr(0, t.find("||"));
        if (guasti.count(parola)) throw std::runtime_error("collegamento perso");
        auto& coda = risposte[parola];
        if (coda.empty()) co_return "no";
        std::string r = coda.front();
        if (coda.size() > 1) coda.pop_front();
        co_return r;
    }
    // rfind with position 0 tests for a prefix. A bare word counts every request with that
    // command, and "get_allenamenti||100299" counts only that athlete's.
    size_t conta(const std::string& parola) const {
        size_t n = 0;
        for (auto& r : richieste)
            if (r.rfind(parola, 0) == 0) ++n;
        return n;
    }
};

// A small JPEG in base64.
std::string immagineB64(guint32 colore) {
    // A 40 × 30 RGB picture filled with the given RGBA colour and encoded as JPEG, so that
    // different colours give different payloads.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 30);
    gdk_pixbuf_fill(pb, colore);
    gchar* buf = nullptr;
    gsize n = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &n, "jpeg", nullptr, nullptr);
    std::string b64 = codificaBase64(reinterpret_cast<unsigned char*>(buf), n);
    g_free(buf);
    g_object_unref(pb);
    return b64;
}

class IstruttoreTest : public ScreenTest {
protected:
    // Each test gets a fresh server and a blank base page, so every page opened is pushed above
    // the base and can be popped back to it.
    void SetUp() override {
        ScreenTest::SetUp();
        server = std::make_shared<ServerFinto>();
        nav().clearAndShow(std::make_shared<PaginaVuota>("Area Amministrazione"));
        settle(100ms);
    }
    // The sender is set before the page is shown, so the page's first load already goes to this
    // fake server.
    template <class P> std::shared_ptr<P> apri(std::shared_ptr<P> p) {
        p->impostaInvia(server->invia());
        nav().show(p);
        settle(150ms);
        return p;
    }
    // The back action, as Escape gives it.
    void indietro() {
        // maybePop is a task, so it is spawned, and the settle lets the page's exit handling run.
        spawn(nav().maybePop(), "indietro: ");
        settle(150ms);
    }
    std::shared_ptr<ServerFinto> server;
};

// Leaving the attachment editor saves only when something changed, and then sends the reduced
// picture list.
TEST_F(IstruttoreTest, EditorSalvaUscendoSoloSeCambiato) {
    std::string a = immagineB64(0xff0000ff), b = immagineB64(0x00ff00ff);
    server->risposte["get_dati_allegato_allenamento"] = {R"({"id":7,"titolo":"Postura","descrizione":"Piedi",)"
                                                         R"("immagini":["h0","h1"]})"};
    // The first picture comes as a quoted JSON string and the second one bare; the editor loads
    // both.
    server->risposte["get_imagine_allegato_allenamento"] = {"\"" + a + "\"", b};
    server->risposte["modifica_dettagli_allegato_allenamento"] = {"ok"};
    auto e = apri(std::make_shared<EditorAllegatoPage>(AllegatoAllenamento{"7", "Postura", true, "", {}}));
    ASSERT_TRUE(waitFor([&] { return e->numeroImmagini() == 2 && !e->inCaricamento(); }));
    EXPECT_EQ(e->campoDescrizione().get_buffer()->get_text(), "Piedi");
    screenshot("istruttore_editor_allegato");

    // Unchanged: leaving sends nothing.
    indietro();
    EXPECT_FALSE(e->mounted());
    EXPECT_EQ(server->conta("modifica_dettagli_allegato_allenamento"), 0u);

    // One picture removed: the shorter list goes out.
    server->risposte["get_imagine_allegato_allenamento"] = {a, b};
    auto e2 = apri(std::make_shared<EditorAllegatoPage>(AllegatoAllenamento{"7", "Postura", true, "", {}}));
    ASSERT_TRUE(waitFor([&] { return e2->numeroImmagini() == 2 && !e2->inCaricamento(); }));
    // Removing picture 0 leaves only the second picture, b.
    click(e2->rimuovi(0));
    ASSERT_TRUE(waitFor([&] { return e2->numeroImmagini() == 1; }));
    key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return !e2->mounted(); }));
    ASSERT_EQ(server->conta("modifica_dettagli_allegato_allenamento"), 1u);
    // The save carries the id, title and description, and a JSON array with the remaining picture.
    EXPECT_EQ(server->richieste.back(), "modifica_dettagli_allegato_allenamento||7||Postura||Piedi||[\"" + b + "\"]");
}

// One picture fails to load. The editor shows the error and, after a title change, still sends no
// save on leaving, so an incomplete picture list is not written back. Deleting stays possible.
TEST_F(IstruttoreTest, UnImmagineMancanteNonVieneMaiRiscritta) {
    server->risposte["get_dati_allegato_allenamento"] = {R"({"id":7,"titolo":"P","immagini":["h0","h1"]})"};
    server->risposte["get_imagine_allegato_allenamento"] = {immagineB64(0xff0000ff), "no"};
    auto e = apri(std::make_shared<EditorAllegatoPage>(AllegatoAllenamento{"7", "P", true, "", {}}));
    ASSERT_TRUE(waitFor([&] { return e->caricamentoFallito(); }));
    settle(50ms);
    EXPECT_TRUE(e->erroreCaricamento().get_visible());
    EXPECT_EQ(overlay().currentMessage(), "Errore di connessione.");
    e->campoTitolo().set_text("P cambiato");
    indietro();
    EXPECT_FALSE(e->mounted());
    EXPECT_EQ(server->conta("modifica_dettagli_allegato_allenamento"), 0u);
    // Deleting stays possible.
    EXPECT_TRUE(e->pulsanteElimina().get_sensitive());
}

// A failed save on leaving keeps the new editor open with its picture, after exactly one attempt.
// Before that, a HEIC file is refused with a warning and a JPG is accepted.
TEST_F(IstruttoreTest, SalvataggioFallitoTieneApertoLEditor) {
    server->guasti.insert("aggiungi_allegato_allenamento");
    auto e = apri(std::make_shared<EditorAllegatoPage>(std::nullopt));
    // The folder name includes the process id, so parallel runs do not share files.
    auto cartella = std::filesystem::temp_directory_path() / ("istruttore_" + std::to_string(getpid()));
    std::filesystem::create_directories(cartella);
    auto jpg = (cartella / "a.jpg").string(), heic = (cartella / "b.HEIC").string();
    std::string bytes;
    decodificaBase64In(immagineB64(0x3366ccff), bytes);
    writeFileAtomically(jpg, bytes);
    writeFileAtomically(heic, "non importa");
    runTask(e->aggiungiFile({heic}));
    // The message names the extension in lower case, although the file is named "b.HEIC".
    EXPECT_EQ(overlay().currentMessage(), "Formato non supportato (heic). Usa JPG o PNG.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);
    runTask(e->aggiungiFile({jpg}));
    EXPECT_EQ(e->numeroImmagini(), 1u);
    e->campoTitolo().set_text("Nuova");
    indietro();
    ASSERT_TRUE(waitFor([&] { return !e->occupato(); }));
    settle(50ms);
    EXPECT_TRUE(e->mounted());
    EXPECT_EQ(e->numeroImmagini(), 1u);
    EXPECT_EQ(overlay().currentMessage(), "Errore di connessione.");
    EXPECT_EQ(server->conta("aggiungi_allegato_allenamento"), 1u);
    screenshot("istruttore_editor_salvataggio_fallito");
    std::filesystem::remove_all(cartella);
}

// The assign button stays insensitive while the athlete's list loads and after it fails. It
// becomes active once a reload brings the list.
TEST_F(IstruttoreTest, HubSenzaListaNonAssegna) {
    server->guasti.insert("get_allenamenti");
    auto hub = apri(std::make_shared<HubAllenamentiAtletaPage>("100014", "Francesca", "Conti"));
    EXPECT_FALSE(hub->pulsanteAssegna().get_sensitive()) << "not while the first load runs";
    ASSERT_TRUE(waitFor([&] { return !hub->inCaricamento(); }));
    settle(50ms);
    EXPECT_FALSE(hub->pulsanteAssegna().get_sensitive());
    EXPECT_TRUE(hub->errore().is_visible());

    server->guasti.clear();
    server->risposte["get_allenamenti"] = {
        R"([{"data":"10-01-2024","tipo":"Indoor","tipo_gara_ufficiale":"18 m"},)"
        R"({"data":"20-01-2025","tipo":"Targa, V.122cm","tipo_gara_ufficiale":"Clout"}])"};
    DatiGlobali::incrementaTrigger(); // the change counter reloads the hub
    ASSERT_TRUE(waitFor([&] { return hub->numeroRighe() == 2 && !hub->inCaricamento(); }));
    settle(100ms);
    EXPECT_TRUE(hub->pulsanteAssegna().get_sensitive());
    // Headings run from newest to oldest month.
    EXPECT_EQ(hub->intestazioni(), (std::vector<std::string>{"Gennaio 2025", "Gennaio 2024"}));
    // A row is named by its date and official type, with the part of tipo after ", " in
    // parentheses: "Targa, V.122cm" gives "(V.122cm)".
    EXPECT_EQ(hub->riga(0).get_accessible()->get_name(), "20-01-2025 Clout (V.122cm)");
    screenshot("istruttore_hub");
}

// The detail page keeps the list it was opened with. After the hub reloads a longer list, deleting
// still removes the detail's own entry from that kept list.
TEST_F(IstruttoreTest, DettaglioEliminaIlSuoAllenamentoAncheDopoUnRicaricamento) {
    Json lista = leggiJson(R"([{"data":"20-01-2025","cose_da_fare":"B\n\nAllegat_ijd87:5,","tipo":"Indoor"},
                               {"data":"10-01-2024","cose_da_fare":"A","tipo":"Indoor"}])");
    server->risposte["get_allenamenti"] = {scriviJson(lista)};
    server->risposte["set_allenamenti"] = {"stamp"};
    server->risposte["get_dati_allegato_allenamento"] = {R"({"id":5,"titolo":"Postura"})"};
    auto hub = apri(std::make_shared<HubAllenamentiAtletaPage>("100014", "Francesca", "Conti"));
    ASSERT_TRUE(waitFor([&] { return hub->numeroRighe() == 2 && !hub->inCaricamento(); }));
    // Row 1 is the 2024 training with instructions "A".
    click(hub->riga(1));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<DettaglioAllenamentoAdminPage*>(nav().top().get()); }));
    auto det = std::dynamic_pointer_cast<DettaglioAllenamentoAdminPage>(nav().top());
    settle(100ms);
    EXPECT_EQ(det->campoIstruzioni().get_buffer()->get_text(), "A");

    // A training arrives at the front while the detail is open.
    Json nuova = lista;
    // A new training at the front would shift the indexes of the hub's reloaded list.
    nuova.insert(nuova.begin(), leggiJson(R"({"data":"01-03-2025","tipo":"Indoor"})"));
    server->risposte["get_allenamenti"] = {scriviJson(nuova)};
    DatiGlobali::incrementaTrigger();
    ASSERT_TRUE(waitFor([&] { return hub->numeroRighe() == 3 && !hub->inCaricamento(); }));

    runTask(det->elimina());
    // The list sent holds only B, without the new training, so the detail deleted from its own
    // two-entry list.
    EXPECT_EQ(server->richieste.back(), "set_allenamenti||100014||" + scriviJson(Json::array({lista[0]})));
    ASSERT_TRUE(waitFor([&] { return !det->mounted(); }));
}

// Instructions are the text of cose_da_fare before the blank line, and its tail gives one
// attachment card. A failed save leaves the list as it was, and a successful one writes the new
// text in front of the kept tail.
TEST_F(IstruttoreTest, DettaglioIstruzioniEAllegati) {
    Json lista = leggiJson(R"([{"data":"20-01-2025","cose_da_fare":"B\n\nAllegat_ijd87:5,","tipo":"Indoor",
                               "tipo_gara_ufficiale":"18 m","descrizione":"Fatto"}])");
    server->risposte["get_dati_allegato_allenamento"] = {R"({"id":5,"titolo":"Postura"})"};
    server->guasti.insert("set_allenamenti");
    auto det = apri(std::make_shared<DettaglioAllenamentoAdminPage>("100014", lista[0], lista, 0));
    ASSERT_TRUE(waitFor([&] { return det->numeroCarteAllegato() == 1; }));
    EXPECT_EQ(det->etichettaTipo().get_text(), "Tipo: 18 m");
    EXPECT_EQ(det->campoIstruzioni().get_buffer()->get_text(), "B");
    EXPECT_FALSE(det->campoFeedback().get_editable());
    det->campoIstruzioni().get_buffer()->set_text("Nuove");
    click(det->pulsanteSalva());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore di connessione."; }));
    EXPECT_EQ(det->lista(), lista) << "a failed send leaves the list as it was";
    server->guasti.clear();
    server->risposte["set_allenamenti"] = {"stamp"};
    click(det->pulsanteSalva());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Modifiche salvate!"; }));
    EXPECT_EQ(det->lista()[0]["cose_da_fare"], "Nuove\n\nAllegat_ijd87:5,");
    screenshot("istruttore_dettaglio_assegnato");
}

// A note that cannot be decoded disables the save button and shows the error.
TEST_F(IstruttoreTest, NotaNonSalvabileSenzaCaricamento) {
    server->risposte["get_note_dell_istruttore"] = {"non è base64"};
    auto nota = apri(std::make_shared<NotaIstruttoreAdminPage>("100014"));
    ASSERT_TRUE(waitFor([&] { return !nota->inCaricamento(); }));
    settle(50ms);
    EXPECT_FALSE(nota->pulsanteSalva().get_sensitive());
    EXPECT_TRUE(nota->errore().is_visible());
}

TEST_F(IstruttoreTest, NotaFormattataESalvata) {
    server->risposte["get_note_dell_istruttore"] = {""};
    server->risposte["set_note_dell_istruttore"] = {"ok"};
    auto nota = apri(std::make_shared<NotaIstruttoreAdminPage>("100014"));
    ASSERT_TRUE(waitFor([&] { return !nota->inCaricamento(); }));
    settle(50ms);
    click(nota->pulsanteGrassetto());
    auto buf = nota->editor().get_buffer();
    EXPECT_EQ(buf->get_text(), "****");
    EXPECT_EQ(buf->get_iter_at_mark(buf->get_insert()).get_offset(), 2);
    buf->insert_at_cursor("Bene");
    buf->place_cursor(buf->end());
    click(nota->pulsanteElenco());
    buf->insert_at_cursor("è");
    key(GDK_KEY_i, GDK_CONTROL_MASK);
    EXPECT_EQ(buf->get_text(), "**Bene**\n- è**");
    screenshot("istruttore_nota");
    click(nota->pulsanteSalva());
    ASSERT_TRUE(waitFor([&] { return !nota->mounted(); }));
    EXPECT_EQ(server->richieste.back(), "set_note_dell_istruttore||100014||" + codificaNota("**Bene**\n- è**"));
    EXPECT_EQ(overlay().currentMessage(), "Nota salvata!");
}

// A failed athlete load shows the error in the status label. A loaded list hides card "0" and
// filters by surname regardless of case: "CONT" matches Conti only.
TEST_F(IstruttoreTest, SelettoreFiltraEMostraErrori) {
    server->guasti.insert("get_tessere");
    auto sel = apri(std::make_shared<GestioneAllenamentiAdminPage>());
    ASSERT_TRUE(waitFor([&] { return !sel->inCaricamento(); }));
    settle(50ms);
    EXPECT_EQ(sel->stato().get_text(), "Errore di connessione.");
    EXPECT_TRUE(sel->stato().is_visible());
    nav().pop();
    server->guasti.clear();
    server->risposte["get_tessere"] = {
        R"([["100014","Francesca","Conti"],["0","base","base"],["100013","Luigi","Bruno"]])"};
    auto sel2 = apri(std::make_shared<GestioneAllenamentiAdminPage>());
    ASSERT_TRUE(waitFor([&] { return sel2->numeroCarte() == 2; }));
    sel2->campoRicerca().set_text("CONT");
    settle(50ms);
    ASSERT_EQ(sel2->numeroCarte(), 1u);
    EXPECT_EQ(sel2->carta(0).get_accessible()->get_name(), "Conti Francesca");
    screenshot("istruttore_selettore");
}

// Long lists have widgets only near the view, handed from athlete to athlete (and training to
// training) as they scroll and filter: a tap must open what the card shows now.
TEST_F(IstruttoreTest, ListeLungheApronoCioCheLaCartaMostra) {
    // Builds 300 athletes and 200 trainings. Each date is 1+i%28, 1+(i/28)%12 and 2025−i/336, so
    // every date falls in 2025. i=0 gives 01-01-2025, the oldest, with instructions N0, and i=199
    // gives 04-08-2025.
    Json tessere = Json::array();
    for (int i = 0; i < 300; ++i)
        tessere.push_back(
            Json::array({std::to_string(100000 + i), "Nome" + std::to_string(i), "Cognome" + std::to_string(i)}));
    server->risposte["get_tessere"] = {scriviJson(tessere)};
    Json lista = Json::array();
    for (int i = 0; i < 200; ++i) {
        char data[16];
        std::snprintf(data, sizeof data, "%02d-%02d-%04d", 1 + i % 28, 1 + (i / 28) % 12, 2025 - i / 336);
        lista.push_back({{"data", data},
                         {"tipo", "Indoor"},
                         {"tipo_gara_ufficiale", "18 m"},
                         {"cose_da_fare", "N" + std::to_string(i)}});
    }
    server->risposte["get_allenamenti"] = {scriviJson(lista)};
    auto sel = apri(std::make_shared<GestioneAllenamentiAdminPage>());
    ASSERT_TRUE(waitFor([&] { return sel->numeroCarte() == 300; }));
    // Only cards near the view have widgets, so asking for the last one throws.
    EXPECT_THROW(sel->carta(299), std::out_of_range) << "no widget far below the view";
    sel->campoRicerca().set_text("cognome2");
    settle(50ms);
    // "cognome2" matches Cognome2, Cognome20–29 and Cognome200–299, for 1 + 10 + 100 = 111 cards.
    ASSERT_EQ(sel->numeroCarte(), 111u); // 2, 20–29, 200–299
    auto adj = sel->lista().get_vadjustment();
    // Scrolling to the bottom hands a widget to card 110, which must now show Cognome299.
    adj->set_value(adj->get_upper());
    settle(100ms);
    EXPECT_EQ(sel->carta(110).get_accessible()->get_name(), "Cognome299 Nome299");
    click(sel->carta(110));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<HubAllenamentiAtletaPage*>(nav().top().get()); }));
    auto hub = std::dynamic_pointer_cast<HubAllenamentiAtletaPage>(nav().top());
    EXPECT_EQ(hub->scaffold().title(), "Cognome299 Nome299");
    ASSERT_TRUE(waitFor([&] { return hub->numeroRighe() == 200 && !hub->inCaricamento(); }));
    settle(100ms);
    // Exactly one load was sent for 100299, the athlete the tapped card showed.
    EXPECT_EQ(server->conta("get_allenamenti||100299"), 1u);

    // The oldest training at the end of the hub, scrolled to, opens with its own instructions.
    adj = hub->elenco().get_vadjustment();
    adj->set_value(adj->get_upper());
    settle(100ms);
    screenshot("istruttore_hub_fine");
    EXPECT_EQ(hub->riga(199).get_accessible()->get_name(), "01-01-2025 18 m");
    click(hub->riga(199));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<DettaglioAllenamentoAdminPage*>(nav().top().get()); }));
    auto det = std::dynamic_pointer_cast<DettaglioAllenamentoAdminPage>(nav().top());
    settle(100ms);
    EXPECT_EQ(det->campoIstruzioni().get_buffer()->get_text(), "N0");
}

} // namespace
} // namespace tirella::test
