// The bows page driven through its widgets: cards, menu moves, long-press drag, delete and add.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "app/archi_page.h"
#include "app/archi_regole.h"
#include "app/dati_globali.h"
#include "app/main.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Drives the bows page through its own widgets inside a minimal home frame, where the server
// request and the local save are recording lambdas that return scripted replies. PaginaArchi::apri
// seeds the archer record, builds ArchiPage with those lambdas and a connection flag, and runs the
// app; tests then click, press, drag and push changes, and check the record in
// DatiGlobali::arciere, the requests in m_inviati, the stamp in ultimaModifica and the rebuilt
// cards. Replies come in order from m_risposte: one that starts with "!" becomes a thrown error,
// and with the queue empty the answer is "stamp-N", N being the number of requests sent so far.
// SetUp and TearDown save and restore the global record, the stamp and the theme.
Task<std::string> rispondi(std::string r) { co_return r; }
// The co_return that follows makes this a coroutine, so the throw happens inside the coroutine
// body and is handled through Task's promise instead of escaping the call itself.
Task<std::string> fallisci(std::string motivo) {
    throw std::runtime_error(motivo);
    co_return "";
}
Task<void> niente() { co_return; }
// Refuses with "no" only after 600 ms, leaving the request pending long enough for the dialog's
// busy state to be observed.
Task<std::string> rispostaLenta() {
    co_await delay(std::chrono::milliseconds(600));
    co_return "no";
}

// The reply to "get_base": four templates whose order fixes the add dialog's rows, so row 1 is
// Compound and row 3 is Longbow; the Nudo and Longbow templates have no "libbre".
const char* const kBase = R"({"nome":"base","Archi":[{"tipo":"Olimpico","arco":"","libbre":""},
    {"tipo":"Compound","arco":"","libbre":""},{"tipo":"Nudo","arco":""},{"tipo":"Longbow","arco":""}]})";

// The home frame's first page, reduced to what the bows page needs: the body and the "+".
class Cornice : public Page {
public:
    explicit Cornice(std::shared_ptr<ArchiPage> archi) : m_archi(std::move(archi)) {}
    void build() override {
        scaffold().setTitle("Tirella");
        scaffold().setBody(m_archi->widget());
        m_piu.set_label("+");
        m_piu.get_style_context()->add_class("tirella-fab");
        m_piu.get_accessible()->set_name("Aggiungi Arco");
        // The lambda captures this; the button is a member of the frame, so it never outlives the
        // frame it calls into.
        m_piu.signal_clicked().connect([this] { m_archi->aggiungiArco(); });
        scaffold().setFloatingButton(m_piu);
    }

private:
    std::shared_ptr<ArchiPage> m_archi;
    Gtk::Button m_piu;
};

class PaginaArchi : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        m_arcierePrima = DatiGlobali::arciere;
        m_stampPrima = ultimaModifica;
        // A known stamp lets the tests tell a stamp left unchanged from one replaced by a reply.
        ultimaModifica = "stamp-0";
    }
    void TearDown() override {
        ScreenTest::TearDown();
        // The page is dropped after the base teardown, and the record, stamp and light theme are
        // restored so no test leaks into the next.
        m_pagina.reset();
        DatiGlobali::arciere = m_arcierePrima;
        ultimaModifica = m_stampPrima;
        applyTheme(false);
    }

    void apri(const char* archi) {
        DatiGlobali::arciere = Json::parse(R"({"tessera":"123","nome":"Mario","cognome":"Rossi"})");
        // A null argument leaves the record with no "Archi" key, which is the case of an archer
        // who has never added a bow.
        if (archi) DatiGlobali::arciere["Archi"] = Json::parse(archi);
        ServiziArchi s;
        s.invia = [this](std::string testo) {
            m_inviati.push_back(testo);
            if (!m_risposte.empty()) {
                std::string r = m_risposte.front();
                m_risposte.pop_front();
                // rfind from position 0 tests for a "!" prefix; the rest of the string becomes the
                // error message.
                if (r.rfind("!", 0) == 0) return fallisci(r.substr(1));
                return rispondi(r);
            }
            // e.g. the second request sent, with no scripted reply, gets "stamp-2".
            return rispondi("stamp-" + std::to_string(m_inviati.size()));
        };
        s.salvaLocale = [this] {
            ++m_salvataggiLocali;
            return niente();
        };
        // The connection check reads m_connesso on each call, so a test can change it after the
        // page is built.
        m_pagina = std::make_shared<ArchiPage>([this] { return m_connesso; }, s);
        view().runApp("Tirella", std::make_shared<Cornice>(m_pagina));
        settle();
    }

    // at() throws when the index is past the current cards, so a card that is unexpectedly missing
    // fails the test.
    ArchiPage::Carta& carta(size_t i) { return *m_pagina->carte().at(i); }
    std::vector<std::string> modelli() {
        std::vector<std::string> out;
        for (auto& a : DatiGlobali::arciere["Archi"]) out.push_back(modelloArco(a));
        return out;
    }
    // The list sent by the last "set_archi".
    Json ultimaLista() {
        // Scans from the newest request; "set_archi||" is 11 characters, and everything after it
        // is parsed as the sent JSON list.
        for (auto it = m_inviati.rbegin(); it != m_inviati.rend(); ++it)
            if (it->rfind("set_archi||", 0) == 0) return Json::parse(it->substr(11));
        // Fails the test but still returns an empty array, so the caller's own checks carry on.
        ADD_FAILURE() << "no set_archi sent";
        return Json::array();
    }
    void scegliDalMenu(ArchiPage::Carta& c, Gtk::Button& voce) {
        click(c.menu);
        settle(150ms);
        // A failed ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(c.popover.get_visible());
        click(voce);
        settle(150ms);
    }

    std::shared_ptr<ArchiPage> m_pagina;
    std::vector<std::string> m_inviati;
    std::deque<std::string> m_risposte;  // "!" + reason fails the request
    int m_salvataggiLocali = 0;
    bool m_connesso = true;
    Json m_arcierePrima;
    std::string m_stampPrima;
};

// Covers a blank model with a riser, a numeric weight, a bow with only a type, a lowercase type
// and a whitespace-only weight.
const char* const kQuattro = R"([
    {"tipo":"Olimpico","arco":" ","riser":"Hoyt Xceed","libbre":38},
    {"tipo":"Compound","arco":"Mathews V3","libbre":"52"},
    {"tipo":"Storico"},
    {"tipo":"nudo","arco":"Spigarelli","libbre":"  "}])";

bool stessaImmagine(const Glib::RefPtr<Gdk::Pixbuf>& a, const Glib::RefPtr<Gdk::Pixbuf>& b) {
    if (!a || !b || a->get_width() != b->get_width() || a->get_height() != b->get_height()) return false;
    // Counts full rowstrides for every row but the last and only the packed pixels of the last
    // row; e.g. 32×32 with 4 channels and stride 128 gives 128 × 31 + 128 = 4096 bytes.
    size_t n = size_t(a->get_rowstride()) * size_t(a->get_height() - 1) + size_t(a->get_width() * a->get_n_channels());
    return std::equal(a->get_pixels(), a->get_pixels() + n, b->get_pixels());
}

TEST_F(PaginaArchi, CardsShowTypeModelWeightIconAndMenuLimits) {
    apri(kQuattro);
    ASSERT_EQ(m_pagina->carte().size(), 4u);
    EXPECT_FALSE(m_pagina->testoVuoto().get_visible());
    struct Atteso {
        const char* titolo;
        const char* dettaglio;
        const char* icona;
    } attesi[] = {
        {"Arco Olimpico", "Modello: Hoyt Xceed • 38 lbs", "olimpico"},
        {"Arco Compound", "Modello: Mathews V3 • 52 lbs", "compound"},
        {"Arco Storico", "Modello: Modello non specificato", "track_changes"},
        {"Arco nudo", "Modello: Spigarelli", "nudo"},
    };
    // Expected values trace the rules: a blank "arco" falls back to the riser, 38 and "52" both
    // become "N lbs", blank or missing weights are left out, a missing model reads "Modello non
    // specificato", and an unknown type gets the track_changes icon.
    for (size_t i = 0; i < 4; ++i) {
        auto& c = carta(i);
        EXPECT_EQ(c.titolo.get_text(), attesi[i].titolo);
        EXPECT_EQ(c.dettaglio.get_text(), attesi[i].dettaglio);
        auto atteso = Gdk::Pixbuf::create_from_file(
            view().assetPath(std::string("assets/icone/") + attesi[i].icona + ".svg"), 32, 32);
        EXPECT_TRUE(stessaImmagine(c.icona.get_pixbuf(), atteso)) << attesi[i].titolo;
        // Only the first card cannot move up and only the last cannot move down.
        EXPECT_EQ(c.portaSu.get_sensitive(), i > 0) << i;
        EXPECT_EQ(c.portaGiu.get_sensitive(), i < 3) << i;
        EXPECT_EQ(c.contenitore.get_accessible()->get_name(), attesi[i].titolo);
    }
    screenshot("archi_lista_light");
    click(carta(1).menu);
    screenshot("archi_menu_light");
    // The menu is closed before the theme change so the dark screenshot shows the plain list.
    carta(1).popover.popdown();
    applyTheme(true);
    screenshot("archi_lista_dark");
}

TEST_F(PaginaArchi, NoBowsShowsTheHintAndTheCounterRebuilds) {
    apri(nullptr);
    EXPECT_TRUE(m_pagina->carte().empty());
    EXPECT_TRUE(m_pagina->testoVuoto().get_visible());
    EXPECT_EQ(m_pagina->testoVuoto().get_text(), "Nessun arco registrato.\nPremi il tasto + per aggiungerne uno!");
    screenshot("archi_vuoto_light");
    applyTheme(true);
    screenshot("archi_vuoto_dark");

    // A push replaced the record: the page follows the change counter.
    DatiGlobali::arciere["Archi"] = Json::parse(R"([{"tipo":"Longbow","arco":"Bearpaw"}])");
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    ASSERT_EQ(m_pagina->carte().size(), 1u);
    EXPECT_FALSE(m_pagina->testoVuoto().get_visible());
    EXPECT_EQ(carta(0).dettaglio.get_text(), "Modello: Bearpaw");
}

TEST_F(PaginaArchi, MenuMovesSendTheWholeListAndTheReplyBecomesTheStamp) {
    apri(R"([{"tipo":"Olimpico","arco":"A||1"},{"tipo":"Compound","arco":"B"},{"tipo":"Nudo","arco":"C"}])");
    m_risposte = {"stamp-giu"};
    scegliDalMenu(carta(0), carta(0).portaGiu);
    // The local save runs only after the server's reply, so its count marks the end of the move.
    ASSERT_TRUE(waitFor([&] { return m_salvataggiLocali == 1; }));
    // In memory the model keeps "A||1"; only the text sent to the server has it rewritten as "A
    // 1".
    EXPECT_EQ(modelli(), (std::vector<std::string>{"B", "A||1", "C"}));
    EXPECT_EQ(ultimaModifica, "stamp-giu");
    ASSERT_EQ(m_inviati.size(), 1u);
    // "||" typed in a model would split the request: it travels as a blank.
    EXPECT_EQ(m_inviati[0].find("||", 11), std::string::npos) << m_inviati[0];
    auto lista = ultimaLista();
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[1]["arco"], "A 1");
    EXPECT_EQ(lista[0]["arco"], "B");
    // The rebuilt cards follow, with the menu limits of the new positions.
    EXPECT_EQ(carta(0).dettaglio.get_text(), "Modello: B");
    EXPECT_FALSE(carta(0).portaSu.get_sensitive());
    EXPECT_TRUE(carta(1).portaSu.get_sensitive());

    m_risposte = {"stamp-su"};
    scegliDalMenu(carta(2), carta(2).portaSu);
    ASSERT_TRUE(waitFor([&] { return m_salvataggiLocali == 2; }));
    EXPECT_EQ(modelli(), (std::vector<std::string>{"B", "C", "A||1"}));
    EXPECT_EQ(ultimaModifica, "stamp-su");
}

TEST_F(PaginaArchi, AFailedSaveKeepsTheNewOrderAndTheOldStamp) {
    apri(R"([{"tipo":"Olimpico","arco":"A"},{"tipo":"Compound","arco":"B"}])");
    m_risposte = {"!connessione persa"};
    scegliDalMenu(carta(1), carta(1).portaSu);
    ASSERT_TRUE(waitFor([&] { return m_inviati.size() == 1; }));
    // The extra settle lets the failure handling finish before the checks that nothing was saved
    // and the stamp stayed "stamp-0".
    settle(100ms);
    EXPECT_EQ(modelli(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(carta(0).dettaglio.get_text(), "Modello: B");
    EXPECT_EQ(ultimaModifica, "stamp-0");
    EXPECT_EQ(m_salvataggiLocali, 0);
}

TEST_F(PaginaArchi, DeleteAsksFirstThenRemovesAndSaves) {
    // The second bow has no "arco", so the confirmation text names it by its riser, 'Xceed'.
    apri(R"([{"tipo":"Olimpico","arco":"A"},{"tipo":"Compound","riser":"Xceed"},{"tipo":"Nudo","arco":"C"}])");
    scegliDalMenu(carta(1), carta(1).elimina);
    ASSERT_TRUE(overlay().hasModal());
    screenshot("archi_elimina_light");
    // Cancel keeps everything.
    overlay().dismissTop();
    settle(100ms);
    EXPECT_EQ(m_pagina->carte().size(), 3u);
    EXPECT_TRUE(m_inviati.empty());

    scegliDalMenu(carta(1), carta(1).elimina);
    ASSERT_TRUE(overlay().hasModal());
    // The dialog's buttons are named for the accessibility tree; press "Elimina".
    Gtk::Button* elimina = nullptr;
    // Walks the dialog's widget tree depth-first and keeps the last button whose accessible name
    // is "Elimina".
    std::function<void(Gtk::Widget&)> cerca = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_accessible()->get_name() == "Elimina") elimina = b;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* f : c->get_children()) cerca(*f);
    };
    cerca(*overlay().topFrame());
    std::function<bool(Gtk::Widget&)> haTesto = [&](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w))
            if (l->get_text() == "Sei sicuro di voler eliminare l'arco 'Xceed'?\nQuesta azione non può essere annullata.")
                return true;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* f : c->get_children())
                if (haTesto(*f)) return true;
        return false;
    };
    EXPECT_TRUE(haTesto(*overlay().topFrame()));
    ASSERT_NE(elimina, nullptr);
    click(*elimina);
    ASSERT_TRUE(waitFor([&] { return m_salvataggiLocali == 1; }));
    EXPECT_FALSE(overlay().hasModal());
    EXPECT_EQ(overlay().currentMessage(), "Arco eliminato.");
    EXPECT_EQ(modelli(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(ultimaLista().size(), 2u);
    EXPECT_EQ(m_pagina->carte().size(), 2u);
}

// A push that reorders or changes the bows while "Elimina" waits for its confirmation.
TEST_F(PaginaArchi, DeleteRemovesTheConfirmedBowEvenAfterAPushReordersTheList) {
    // Its ASSERT returns only from this lambda, so a missing button does not stop the test at that
    // point.
    auto premiElimina = [&] {
        Gtk::Button* elimina = nullptr;
        std::function<void(Gtk::Widget&)> cerca = [&](Gtk::Widget& w) {
            if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_accessible()->get_name() == "Elimina")
                elimina = b;
            if (auto* c = dynamic_cast<Gtk::Container*>(&w))
                for (auto* f : c->get_children())
                    cerca(*f);
        };
        cerca(*overlay().topFrame());
        ASSERT_NE(elimina, nullptr);
        click(*elimina);
        settle(100ms);
    };
    apri(R"([{"tipo":"Olimpico","arco":"A"},{"tipo":"Compound","arco":"B"},{"tipo":"Nudo","arco":"C"}])");
    scegliDalMenu(carta(1), carta(1).elimina);
    ASSERT_TRUE(overlay().hasModal());
    // The push puts B last.
    DatiGlobali::arciere["Archi"] =
        Json::parse(R"([{"tipo":"Nudo","arco":"C"},{"tipo":"Olimpico","arco":"A"},{"tipo":"Compound","arco":"B"}])");
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    premiElimina();
    ASSERT_TRUE(waitFor([&] { return m_salvataggiLocali == 1; }));
    // Deleting by index 1 after the push would have removed A instead; the result C, A shows B was
    // the one removed.
    EXPECT_EQ(modelli(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(ultimaLista().size(), 2u);
    EXPECT_EQ(overlay().currentMessage(), "Arco eliminato.");

    // A push that changes the bow asked about: nothing is deleted, nothing sent, and the user is told.
    scegliDalMenu(carta(0), carta(0).elimina);
    ASSERT_TRUE(overlay().hasModal());
    // The bow asked about (C) now has a weight, so it no longer matches what was confirmed and is
    // kept.
    DatiGlobali::arciere["Archi"] =
        Json::parse(R"([{"tipo":"Nudo","arco":"C","libbre":"30"},{"tipo":"Olimpico","arco":"A"}])");
    DatiGlobali::incrementaTrigger();
    settle(100ms);
    premiElimina();
    EXPECT_EQ(modelli(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(DatiGlobali::arciere["Archi"].size(), 2u);
    // Still one request and one local save, both from the first deletion.
    EXPECT_EQ(m_inviati.size(), 1u);
    EXPECT_EQ(m_salvataggiLocali, 1);
    EXPECT_EQ(overlay().currentMessage(), "Arco non eliminato: la lista degli archi è cambiata.");
    EXPECT_EQ(m_pagina->carte().size(), 2u);
}

TEST_F(PaginaArchi, LongPressPicksTheCardUpLargerAndDropMovesIt) {
    apri(R"([{"tipo":"Olimpico","arco":"A"},{"tipo":"Compound","arco":"B"},{"tipo":"Nudo","arco":"C"}])");
    auto& prima = carta(0).contenitore;
    int h = prima.get_allocated_height();
    double x = 40, y = 30;
    press(prima, x, y);
    // After 900 ms the first card is held, which trascinato() reports as index 0; -1 means no card
    // is held.
    settle(900ms);  // longer than the long-press time
    ASSERT_EQ(m_pagina->trascinato(), 0);
    // Move below the middle of the last card.
    int cx = 0, cy = 0;
    // The last card's origin in the first card's coordinates, so all pointer events can go to the
    // first card.
    carta(2).contenitore.translate_coordinates(prima, 0, 0, cx, cy);
    // A short move first, so the later jump reaches the page as a drag in progress.
    motion(prima, x, y + 10);
    // 0.8 of a card height past the last card's top is below its middle when cards are equally
    // tall; e.g. h = 80 gives 64 pixels in, past the middle at 40.
    motion(prima, x, cy + h * 0.8);
    settle(100ms);
    screenshot("archi_trascina_light");
    release(prima, x, cy + h * 0.8);
    ASSERT_TRUE(waitFor([&] { return m_salvataggiLocali == 1; }));
    EXPECT_EQ(m_pagina->trascinato(), -1);
    EXPECT_EQ(modelli(), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(ultimaLista()[2]["arco"], "A");
    EXPECT_EQ(carta(2).dettaglio.get_text(), "Modello: A");
}

TEST_F(PaginaArchi, ShortPressAndDropInPlaceChangeNothing) {
    apri(R"([{"tipo":"Olimpico","arco":"A"},{"tipo":"Compound","arco":"B"}])");
    auto& prima = carta(0).contenitore;
    // Released after only 100 ms, before a long press, so the 170-pixel move that follows drags
    // nothing.
    press(prima, 40, 30);
    settle(100ms);
    motion(prima, 40, 200);
    release(prima, 40, 200);
    settle(100ms);
    EXPECT_EQ(m_pagina->trascinato(), -1);
    EXPECT_EQ(modelli(), (std::vector<std::string>{"A", "B"}));

    auto& ancora = carta(0).contenitore;
    press(ancora, 40, 30);
    settle(900ms);
    ASSERT_EQ(m_pagina->trascinato(), 0);
    // Dropped 4 pixels from where it was picked up, so the order stays and no request is sent.
    release(ancora, 40, 34);
    settle(100ms);
    EXPECT_EQ(m_pagina->trascinato(), -1);
    EXPECT_EQ(modelli(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(m_inviati.empty());
}

TEST_F(PaginaArchi, ViewOpensTheBowDetail) {
    apri(R"([{"tipo":"Olimpico","arco":"A"}])");
    click(carta(0).visualizza);
    settle(200ms);
    // Viewing pushes the detail page over the frame, giving a navigation depth of 2.
    ASSERT_EQ(nav().depth(), 2u);
    EXPECT_EQ(nav().top()->scaffold().title(), "Modifica Olimpico");
}

TEST_F(PaginaArchi, AddAppendsTheChosenTemplateFromTheBase) {
    apri(R"([{"tipo":"Olimpico","arco":"A"}])");
    // Two replies: the template list for "get_base", then the stamp for the "set_archi" that
    // follows.
    m_risposte = {kBase, "stamp-nuovo"};
    m_pagina->aggiungiArco();
    settle();
    auto d = m_pagina->dialogAggiungi();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->scelto(), 0) << "the olympic bow is preselected";
    click(d->riga(1));
    EXPECT_EQ(d->nomeScelto(), "Arco Compound");
    screenshot("archi_aggiungi_light");
    applyTheme(true);
    screenshot("archi_aggiungi_dark");
    applyTheme(false);
    // A tap on the shade does not close it.
    click(*overlay().topBarrier());
    EXPECT_TRUE(overlay().hasModal());

    click(d->aggiungi());
    ASSERT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
    ASSERT_EQ(m_inviati.size(), 2u);
    EXPECT_EQ(m_inviati[0], "get_base");
    auto lista = ultimaLista();
    ASSERT_EQ(lista.size(), 2u);
    // The added bow is the template copied exactly as the base sent it.
    EXPECT_EQ(lista[1], Json::parse(R"({"tipo":"Compound","arco":"","libbre":""})"));
    EXPECT_EQ(ultimaModifica, "stamp-nuovo");
    EXPECT_EQ(m_salvataggiLocali, 1);
    EXPECT_EQ(overlay().currentMessage(), "Arco Compound aggiunto con successo!");
    ASSERT_EQ(m_pagina->carte().size(), 2u);
    EXPECT_EQ(carta(1).titolo.get_text(), "Arco Compound");
    EXPECT_EQ(carta(1).dettaglio.get_text(), "Modello: Modello non specificato");

    // The first bow ever creates the list.
    DatiGlobali::arciere.erase("Archi");
    m_risposte = {kBase, "stamp-3"};
    m_pagina->aggiungiArco();
    settle();
    click(m_pagina->dialogAggiungi()->riga(3));
    click(m_pagina->dialogAggiungi()->aggiungi());
    ASSERT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
    EXPECT_EQ(DatiGlobali::arciere["Archi"], Json::parse(R"([{"tipo":"Longbow","arco":""}])"));
}

TEST_F(PaginaArchi, AddFailuresKeepTheDialogOpen) {
    apri(nullptr);
    // Not connected: nothing is sent and the dialog stays.
    m_connesso = false;
    m_pagina->aggiungiArco();
    settle();
    auto d = m_pagina->dialogAggiungi();
    ASSERT_TRUE(d);
    click(d->aggiungi());
    settle(100ms);
    EXPECT_TRUE(m_inviati.empty());
    EXPECT_TRUE(overlay().hasModal());
    EXPECT_TRUE(d->aggiungi().get_sensitive());
    m_connesso = true;

    // The base refused: an error, the dialog stays usable, the list untouched.
    for (const char* rifiuto : {"no", ""}) {
        m_risposte = {rifiuto};
        m_inviati.clear();
        click(d->aggiungi());
        ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore durante l'aggiunta dell'arco!"; }))
            << rifiuto;
        EXPECT_EQ(m_inviati, std::vector<std::string>{"get_base"});
        EXPECT_TRUE(overlay().hasModal());
        EXPECT_FALSE(d->inCorso());
        EXPECT_TRUE(d->aggiungi().get_sensitive());
        EXPECT_TRUE(d->riga(2).get_sensitive());
        // Passes when "Archi" is missing or empty, so no bow was stored.
        EXPECT_FALSE(DatiGlobali::arciere.contains("Archi") && !DatiGlobali::arciere["Archi"].empty());
        // Replaces the error with an empty message that expires in 1 ms, so the next round waits
        // for a fresh error rather than seeing this one.
        overlay().showMessage("", MessageKind::Info, 1ms);
        settle(50ms);
    }

    // A failed save: the bow stays in memory and on screen, the stamp does not change.
    m_risposte = {kBase, "!tempo scaduto"};
    click(d->riga(2));
    click(d->aggiungi());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore durante l'aggiunta dell'arco!"; }));
    EXPECT_TRUE(overlay().hasModal());
    EXPECT_EQ(DatiGlobali::arciere["Archi"].size(), 1u);
    EXPECT_EQ(m_pagina->carte().size(), 1u);
    EXPECT_EQ(ultimaModifica, "stamp-0");
    EXPECT_EQ(m_salvataggiLocali, 0);
    click(d->annulla());
    EXPECT_FALSE(overlay().hasModal());
}

TEST_F(PaginaArchi, WhileAddingTheDialogIsDisabledWithASpinner) {
    apri(nullptr);
    // A slow refusal: the request stays pending for a while.
    ServiziArchi s;
    s.invia = [](std::string) { return rispostaLenta(); };
    s.salvaLocale = [] { return niente(); };
    m_pagina = std::make_shared<ArchiPage>([] { return true; }, s);
    view().runApp("Tirella", std::make_shared<Cornice>(m_pagina));
    settle();
    m_pagina->aggiungiArco();
    settle();
    auto d = m_pagina->dialogAggiungi();
    click(d->aggiungi());
    // 100 ms into the 600 ms delay, the request is still pending, so every control is disabled and
    // the add button shows its spinner.
    settle(100ms);
    EXPECT_TRUE(d->inCorso());
    EXPECT_FALSE(d->aggiungi().get_sensitive());
    EXPECT_FALSE(d->annulla().get_sensitive());
    EXPECT_FALSE(d->riga(0).get_sensitive());
    EXPECT_TRUE(AttesaPulsante::inAttesa(d->aggiungi()));
    screenshot("archi_aggiungi_attesa_light");
    // Once the slow "no" arrives, the dialog becomes usable again and stays open.
    ASSERT_TRUE(waitFor([&] { return !d->inCorso(); }));
    EXPECT_FALSE(AttesaPulsante::inAttesa(d->aggiungi()));
    EXPECT_TRUE(d->aggiungi().get_sensitive());
    click(d->annulla());  // the dialog cannot be dismissed from outside
    EXPECT_FALSE(overlay().hasModal());
}

}  // namespace
}  // namespace tirella::test
