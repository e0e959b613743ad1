// Both bulletin boards driven through their widgets against a server in memory: paging as the list
// scrolls, search, F5, a reply overtaken by a new search, the detail's tiles; the officers'
// selection and deleting, the editor's refused creation, the detail's failed removal.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "app/admin/gestione_bacheca_admin_page.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/bacheca_utente_page.h"
#include "app/main.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "server/foto_demo.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// A board in memory that answers the bulletin requests the way the club server does.
class BachecaFinta : public std::enable_shared_from_this<BachecaFinta> {
public:
    // riempi appends ids from n down to 1, so after riempi(60) index i holds id 60 - i. For
    // example, messaggi[40] is id 20.
    std::vector<MessaggioBacheca> messaggi; // newest first
    // Maps a path to the body that scarica_allegato returns for it. A path with no entry gets the
    // reply "No".
    std::map<std::string, std::string> file;
    // Every request string, in arrival order. It is recorded before any hold or fault, so a held
    // or refused request still shows up in conta.
    std::vector<std::string> richieste;
    // Answers in place of the board for one command word (a refusal, a failure).
    std::map<std::string, std::function<std::string(const std::string&)>> guasti;
    // Holds back the next reply until the test releases it.
    bool trattieni = false;
    // One completer per held request, in arrival order. Completing inAttesa[k] lets the k-th held
    // request go on to build its reply.
    std::vector<std::shared_ptr<Completer<void>>> inAttesa;

    // Ids run n..1 after whatever is already there. The day is 1 + i % 28, so i = 28 gives
    // "2026-03-1". Every message starts with no attachments ("[]").
    void riempi(int n) {
        for (int i = n; i >= 1; --i)
            messaggi.push_back({i, "Messaggio " + std::to_string(i), "Testo del messaggio " + std::to_string(i),
                                "2026-03-" + std::to_string(1 + i % 28), "[]"});
    }
    // Copies the shared pointer into the sender so the board stays alive while a page still has
    // requests out. shared_from_this needs the board to be owned by a shared_ptr, which SetUp
    // guarantees.
    InviaRichiesta invia() {
        auto s = shared_from_this();
        return [s](std::string t) { return s->rispondi(std::move(t)); };
    }
    int conta(const std::string& parola) const {
        int n = 0;
        // Counts a request only when its first field is exactly parola, either followed by "||" or
        // standing alone. A longer command word that merely starts with parola is not counted.
        for (auto& r : richieste) n += r.rfind(parola + "||", 0) == 0 || r == parola;
        return n;
    }
    Task<std::string> rispondi(std::string t) {
        // Keeps the board alive across the co_await below, even if the test drops its own pointer
        // while a reply is held.
        auto self = shared_from_this();
        richieste.push_back(t);
        // trattieni is read when the request arrives. Clearing it later does not release requests
        // already parked in inAttesa; only complete() does.
        if (trattieni) {
            auto c = std::make_shared<Completer<void>>();
            inAttesa.push_back(c);
            co_await c->wait();
        }
        auto campi = dividi(t);
        // A fault receives the whole request and replaces the normal reply. If it throws, the
        // exception leaves this task and reaches the page as a failed request.
        if (auto g = guasti.find(campi[0]); g != guasti.end()) co_return g->second(t);
        if (campi[0] == "get_messaggi_bacheca") {
            // The fields are page size, offset, and the search text or the literal "None" when
            // there is no search.
            const std::size_t quanti = std::stoul(campi[1]), da = std::stoul(campi[2]);
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            std::size_t saltati = 0;
            for (auto& m : messaggi) {
                // Filtering is a case-sensitive substring match on the title, and it happens
                // before the offset. So the offset counts matching messages only.
                if (campi[3] != "None" && m.titolo.find(campi[3]) == std::string::npos) continue;
                // Skips the first `da` matches, then stops at `quanti`. With 60 messages, "25||25"
                // returns indices 25..49 and "25||50" returns only 10. A page shorter than 25 is
                // how the list learns it has reached the end.
                if (saltati++ < da) continue;
                if (out.size() == quanti) break;
                out.push_back({{"id_messaggio", m.id},
                               {"titolo", m.titolo},
                               {"testo", m.testo},
                               {"data_creazione", m.dataCreazione},
                               {"paths_allegati", m.pathsAllegati}});
            }
            co_return out.empty() ? "[]" : out.dump();
        }
        if (campi[0] == "elimina_messaggio_bacheca") {
            // Ids are compared as text. An unknown id removes nothing and still answers "ok".
            std::erase_if(messaggi, [&](auto& m) { return std::to_string(m.id) == campi[1]; });
            co_return "ok";
        }
        if (campi[0] == "aggiungi_messaggio_bacheca") {
            // The new message goes to the front with id size + 1. The reply is the new count, so
            // with 5 messages the reply is "6", which the page reads as the new id.
            messaggi.insert(messaggi.begin(), {int64_t(messaggi.size() + 1), campi[1], campi[2], "oggi", "[]"});
            co_return std::to_string(messaggi.size());
        }
        if (campi[0] == "elimina_allegato_bacheca") {
            for (auto& m : messaggi)
                if (std::to_string(m.id) == campi[1]) m.pathsAllegati = pathsSenza(m.pathsAllegati, campi[2]);
            co_return "ok";
        }
        if (campi[0] == "scarica_allegato") co_return file.count(campi[1]) ? file[campi[1]] : "No";
        // Any command word not handled above gets "no", so a test sees an unexpected request fail
        // instead of quietly succeeding.
        co_return "no";
    }
    // Splits on "||" and keeps empty fields: "a||||b" gives "a", "", "b". A string with no
    // separator gives one field.
    static std::vector<std::string> dividi(const std::string& t) {
        std::vector<std::string> out;
        std::size_t a = 0;
        while (true) {
            auto b = t.find("||", a);
            out.push_back(t.substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos) return out;
            a = b + 2;
        }
    }
};

class BachecaTest : public ScreenTest {
protected:
    // Home is placed under the page being tested, so the board is at depth 2 and any detail it
    // opens is at depth 3. The tests wait on that depth.
    void SetUp() override {
        ScreenTest::SetUp();
        server = std::make_shared<BachecaFinta>();
        nav().clearAndShow(std::make_shared<PaginaVuota>("Home"));
        settle(100ms);
    }
    // Waits for the first load to end, then settles so the cards have their real sizes before
    // anything is measured. It uses EXPECT instead of ASSERT because it returns a value.
    std::shared_ptr<BachecaUtentePage> apriBacheca() {
        auto p = std::make_shared<BachecaUtentePage>();
        p->impostaInvio(server->invia());
        spingi(p);
        EXPECT_TRUE(waitFor([&] { return !p->lista().stato().caricamento; }));
        settle(300ms);
        return p;
    }
    std::shared_ptr<GestioneBachecaAdminPage> apriGestione() {
        auto p = std::make_shared<GestioneBachecaAdminPage>();
        p->impostaInvio(server->invia());
        spingi(p);
        EXPECT_TRUE(waitFor([&] { return !p->lista().stato().caricamento; }));
        settle(300ms);
        return p;
    }
    void scorriInFondo(ListaBacheca& l) {
        auto adj = l.scorrimento().get_vadjustment();
        // upper - page_size is the farthest position the adjustment allows. Reaching it is what
        // asks the list for its next page.
        adj->set_value(adj->get_upper() - adj->get_page_size());
    }
    void spingi(std::shared_ptr<Page> p) {
        // Pushes without waiting for the page to close. The empty callback throws away both its
        // result and any error.
        spawnWith<std::any>(nav().pushAny(std::move(p)), [](std::variant<std::any, std::exception_ptr>) {});
    }
    // The text of a visible label that starts so, under w.
    static bool mostra(Gtk::Widget& w, const std::string& testo) { return trova<Gtk::Label>(w, testo) != nullptr; }
    // A new board for each test, shared with each page through invia().
    std::shared_ptr<BachecaFinta> server;
};

TEST_F(BachecaTest, PagineScorrendoRicercaEF5) {
    server->riempi(60);
    server->messaggi[0].titolo = "Gara sociale";
    // Two attachment paths make the card's accessible name end in ", 2 allegati".
    server->messaggi[0].pathsAllegati = R"(["bacheca/60/1_a.pdf","bacheca/60/1_b.png"])";
    server->messaggi[1].pathsAllegati = "non json"; // counts none
    auto p = apriBacheca();
    auto& l = p->lista();
    // The first load asks for 25 messages from offset 0, with "None" standing for no search.
    EXPECT_EQ(server->richieste.at(0), "get_messaggi_bacheca||25||0||None");
    EXPECT_EQ(l.numeroSchede(), 25u);
    EXPECT_EQ(l.scheda(0)->get_accessible()->get_name(), "Gara sociale, 2 allegati");
    // A message with no attachments is named by its title alone.
    EXPECT_EQ(l.scheda(1)->get_accessible()->get_name(), "Messaggio 59");
    screenshot("bacheca_utente_chiaro");
    applyTheme(true);
    settle();
    screenshot("bacheca_utente_scuro");
    // Switches back to the light theme so later sizes and screenshots are not taken in the dark
    // one.
    applyTheme(false);

    scorriInFondo(l);
    // Scrolling to the bottom loads offset 25, which brings the list to 50 cards.
    ASSERT_TRUE(waitFor([&] { return l.numeroSchede() == 50; }));
    EXPECT_EQ(server->richieste.at(1), "get_messaggi_bacheca||25||25||None");
    settle(200ms);
    scorriInFondo(l);
    // The third page brings only 10 messages. That short page clears altriDisponibili, so the last
    // scroll at 168 asks for nothing.
    ASSERT_TRUE(waitFor([&] { return l.numeroSchede() == 60 && !l.stato().altriDisponibili; }));
    settle(200ms);
    scorriInFondo(l);
    settle(200ms);
    EXPECT_EQ(server->conta("get_messaggi_bacheca"), 3); // 10 came: the end

    // Surrounding spaces and the "||" inside the text must not reach the request. The check at 175
    // expects them trimmed, and the separator replaced by a space so the request still splits into
    // four fields.
    l.ricerca().set_text("  Gara||sociale ");
    l.ricerca().activate();
    // Waits on either sign that the search has started: the old cards cleared, or the fourth
    // request recorded.
    ASSERT_TRUE(waitFor([&] { return l.numeroSchede() == 0 || server->richieste.size() == 4; }));
    EXPECT_EQ(server->richieste.back(), "get_messaggi_bacheca||25||0||Gara sociale");
    ASSERT_TRUE(waitFor([&] { return !l.stato().caricamento; }));
    settle(100ms);
    ASSERT_EQ(l.numeroSchede(), 1u);
    EXPECT_TRUE(l.cancellaRicerca().get_visible());
    click(l.cancellaRicerca());
    // Clearing the search reloads from offset 0 with "None" and hides the clear button again.
    ASSERT_TRUE(waitFor([&] { return !l.stato().caricamento && l.numeroSchede() == 25; }));
    EXPECT_EQ(server->richieste.back(), "get_messaggi_bacheca||25||0||None");
    EXPECT_FALSE(l.cancellaRicerca().get_visible());

    // F5 reloads from the start.
    l.ricerca().grab_focus();
    key(GDK_KEY_F5);
    // Six loads in all: three pages, the search, the clear, and this F5, which starts again from
    // offset 0.
    ASSERT_TRUE(waitFor([&] { return server->conta("get_messaggi_bacheca") == 6 && !l.stato().caricamento; }));
    EXPECT_EQ(server->richieste.back(), "get_messaggi_bacheca||25||0||None");
    EXPECT_EQ(l.numeroSchede(), 25u);
}

// A reply that a new search overtook never reaches the list.
// A long title takes all the lines it needs and the text stops at two with an ellipsis, at the
// window's width and again after the window narrows (the cards measure their labels at the width
// the list gives them, not at their own guess).
TEST_F(BachecaTest, SchedeLungheACapoAllaLarghezzaDellaLista) {
    std::string lungo;
    for (int i = 0; i < 10; ++i) lungo += "Assemblea ordinaria dei soci al campo esterno, ";
    server->messaggi.push_back({2, lungo, lungo + lungo, "2026-03-02", R"(["bacheca/2/1_a.pdf"])"});
    server->messaggi.push_back({1, "Breve", "Testo breve", "2026-03-01", "[]"});
    auto p = apriBacheca();
    auto& l = p->lista();
    ASSERT_EQ(l.numeroSchede(), 2u);
    // A label passes only if it is mapped and its laid-out text fits inside the space it was
    // given, in both width and height.
    auto interi = [](Gtk::Label& e) {
        int w = 0, h = 0;
        e.get_layout()->get_pixel_size(w, h);
        return e.get_mapped() && h <= e.get_allocated_height() && w <= e.get_allocated_width();
    };
    // The long title must wrap onto at least the given number of lines without clipping. The long
    // text stops at two ellipsized lines, and the short card stays on one unclipped line.
    auto controlla = [&](int righeTitoloAlmeno) {
        auto& lunga = *l.scheda(0);
        EXPECT_GE(lunga.titolo().get_layout()->get_line_count(), righeTitoloAlmeno);
        EXPECT_TRUE(interi(lunga.titolo()));
        EXPECT_EQ(lunga.testo().get_layout()->get_line_count(), 2);
        EXPECT_TRUE(lunga.testo().get_layout()->is_ellipsized());
        EXPECT_TRUE(interi(lunga.testo()));
        auto& breve = *l.scheda(1);
        EXPECT_EQ(breve.titolo().get_layout()->get_line_count(), 1);
        EXPECT_TRUE(interi(breve.titolo()));
        EXPECT_FALSE(breve.testo().get_layout()->is_ellipsized());
    };
    controlla(2);
    // Records the line count at full width, so the narrower window at 225 has to produce at least
    // one more line.
    const int righeLarga = l.scheda(0)->titolo().get_layout()->get_line_count();
    screenshot("bacheca_schede_lunghe");
    window().resize(520, window().get_height());
    settle();
    controlla(righeLarga + 1);
    screenshot("bacheca_schede_lunghe_stretta");
}

// By keyboard alone: Tab from the search reaches the cards, Return opens the message.
TEST_F(BachecaTest, TastieraRicercaSchedaEApertura) {
    server->riempi(3);
    auto p = apriBacheca();
    p->lista().ricerca().grab_focus();
    key(GDK_KEY_Tab);
    auto* fuoco = window().get_focus();
    ASSERT_NE(fuoco, nullptr);
    EXPECT_EQ(fuoco, p->lista().scheda(0));
    key(GDK_KEY_Down);
    // Down moves the focus from card to card. Return at 242 then opens the second card, "Messaggio
    // 2", because riempi(3) orders the ids 3, 2, 1.
    EXPECT_EQ(window().get_focus(), p->lista().scheda(1));
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    settle();
    EXPECT_TRUE(mostra(view(), "Testo del messaggio 2"));
}

// Only the messages in or near the view have cards, handed on as the list scrolls: a card reached
// far down shows its own message whole, is named for it, and opens it; arrows walk the cards past
// the first screen without losing the focus.
TEST_F(BachecaTest, SoloLeSchedeVicineAllaVista) {
    server->riempi(60);
    // After riempi(60), index 40 is id 20. That is why the path says "bacheca/20" and the opened
    // text is "Testo del messaggio 20".
    server->messaggi[40].titolo = "Assemblea dei soci: " + std::string(12, 'x') + " ordine del giorno, bilancio, "
                                  "rinnovo delle cariche, calendario delle gare della stagione all'aperto";
    server->messaggi[40].pathsAllegati = R"(["bacheca/20/1_a.pdf"])";
    auto p = apriBacheca();
    auto& l = p->lista();
    scorriInFondo(l);
    // Only two pages are loaded here, so index 40 is within the 50 messages.
    ASSERT_TRUE(waitFor([&] { return l.numeroSchede() == 50 && !l.stato().caricamento; }));
    settle(100ms);
    auto conCarta = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < l.numeroSchede(); ++i) n += l.scheda(i) != nullptr;
        return n;
    };
    // Of 50 loaded messages, fewer than 20 have cards. The first one's card is gone after
    // scrolling to the bottom.
    EXPECT_LT(conCarta(), 20u);
    EXPECT_EQ(l.scheda(0), nullptr);

    l.scorriA(40);
    settle(150ms);
    auto* s = l.scheda(40);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_accessible()->get_name(), server->messaggi[40].titolo + ", 1 allegato");
    // The line is as tall as the card asks at the list's width: the long title wraps in full.
    int minima = 0, naturale = 0;
    // The row's height must equal the card's natural height for its allocated width, so a wrapped
    // title is never cut off.
    s->get_preferred_height_for_width(s->get_allocated_width(), minima, naturale);
    EXPECT_EQ(s->get_allocated_height(), naturale);
    EXPECT_GE(s->titolo().get_layout()->get_line_count(), 2);
    int w = 0, h = 0;
    s->titolo().get_layout()->get_pixel_size(w, h);
    EXPECT_LE(h, s->titolo().get_allocated_height());
    screenshot("bacheca_utente_meta_chiaro");
    applyTheme(true);
    settle();
    screenshot("bacheca_utente_meta_scuro");
    applyTheme(false);

    s->grab_focus();
    key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    settle();
    EXPECT_TRUE(mostra(view(), "Testo del messaggio 20"));
    nav().pop();
    ASSERT_TRUE(waitFor([&] { return nav().top() == p; }));
    settle(300ms);

    // From the top by keyboard: Tab reaches the first card, Down goes card by card past the screen.
    l.scorrimento().get_vadjustment()->set_value(0);
    settle(100ms);
    l.ricerca().grab_focus();
    key(GDK_KEY_Tab);
    ASSERT_EQ(window().get_focus(), l.scheda(0));
    // Twelve Down presses from the first card land on index 12, id 48. The small settles let the
    // list hand out cards as it scrolls.
    for (int i = 0; i < 12; ++i) {
        key(GDK_KEY_Down);
        settle(30ms);
    }
    ASSERT_NE(l.scheda(12), nullptr);
    EXPECT_EQ(window().get_focus(), l.scheda(12));
    EXPECT_EQ(window().get_focus()->get_accessible()->get_name(), "Messaggio 48");
    EXPECT_GT(l.scorrimento().get_vadjustment()->get_value(), 0);
}

// The officer's selection belongs to the messages: a card handed to another message as the list
// scrolls shows that message's check box, and the selected one is still ticked on the way back.
TEST_F(BachecaTest, SelezioneSegueIlMessaggioNonLaScheda) {
    // With 25 messages, index i is id 25 - i, which the check box names at 335 rely on.
    server->riempi(25);
    auto p = apriGestione();
    auto& l = p->lista();
    ASSERT_NE(p->casella(0), nullptr);
    screenshot("gestione_bacheca_chiaro");
    // Keeps the first card's widget so the loop can find it serving another message after the
    // scroll.
    Gtk::Widget* primaScheda = l.scheda(0);
    p->casella(0)->set_active(true);
    ASSERT_EQ(p->selezione().ids(), (std::vector<int64_t>{25}));
    settle(100ms);
    l.scorriA(24);
    settle(150ms);
    ASSERT_EQ(l.scheda(0), nullptr);
    bool riusata = false;
    for (std::size_t i = 1; i < l.numeroSchede(); ++i) {
        if (!l.scheda(i)) continue;
        riusata |= l.scheda(i) == primaScheda;
        ASSERT_NE(p->casella(i), nullptr);
        EXPECT_FALSE(p->casella(i)->get_active()) << i;
        EXPECT_TRUE(p->casella(i)->get_visible());
        EXPECT_EQ(p->casella(i)->get_accessible()->get_name(), "Seleziona Messaggio " + std::to_string(25 - i));
    }
    EXPECT_TRUE(riusata) << "the first card was never handed on";
    screenshot("gestione_bacheca_meta_chiaro");
    applyTheme(true);
    settle();
    screenshot("gestione_bacheca_meta_scuro");
    applyTheme(false);
    // A tick on a handed-on card selects its present message.
    p->casella(22)->set_active(true);
    EXPECT_EQ(p->selezione().ids(), (std::vector<int64_t>{25, 3}));
    l.scorrimento().get_vadjustment()->set_value(0);
    settle(150ms);
    ASSERT_NE(p->casella(0), nullptr);
    EXPECT_TRUE(p->casella(0)->get_active());
    EXPECT_FALSE(p->casella(1)->get_active());
    // The selected style follows the message too: only the card for id 25 carries the class.
    EXPECT_TRUE(l.scheda(0)->get_style_context()->has_class("tirella-bacheca-selezionata"));
    EXPECT_FALSE(l.scheda(1)->get_style_context()->has_class("tirella-bacheca-selezionata"));
}

TEST_F(BachecaTest, RispostaSuperataScartata) {
    server->riempi(30);
    server->messaggi[3].titolo = "Gara sociale";
    // Set before the push, so the first page request is held in inAttesa[0].
    server->trattieni = true;
    auto p = std::make_shared<BachecaUtentePage>();
    p->impostaInvio(server->invia());
    spingi(p);
    ASSERT_TRUE(waitFor([&] { return server->inAttesa.size() == 1; }));
    p->lista().ricerca().set_text("Gara");
    p->lista().ricerca().activate();
    // The search request is held as inAttesa[1] behind the unanswered first page.
    ASSERT_TRUE(waitFor([&] { return server->inAttesa.size() == 2; }));
    // Only affects later requests; both already-held requests still wait for complete().
    server->trattieni = false;
    server->inAttesa[0]->complete(); // the first page, now stale
    settle(100ms);
    // The stale first page has now arrived but must not fill the list.
    EXPECT_TRUE(p->lista().numeroSchede() == 0);
    server->inAttesa[1]->complete();
    ASSERT_TRUE(waitFor([&] { return !p->lista().stato().caricamento; }));
    settle(100ms);
    ASSERT_EQ(p->lista().numeroSchede(), 1u);
    // messaggi[3] is the only title containing "Gara", so the search returns one card.
    EXPECT_EQ(p->lista().stato().messaggi[0].titolo, "Gara sociale");
}

TEST_F(BachecaTest, VuotaEErrore) {
    auto p = apriBacheca();
    EXPECT_TRUE(mostra(p->lista(), "La bacheca è vuota."));
    // A throw from the fault turns every later page request into a failed request.
    server->guasti["get_messaggi_bacheca"] = [](const std::string&) -> std::string {
        throw std::runtime_error("rete giù");
    };
    p->lista().ricerca().grab_focus();
    key(GDK_KEY_F5);
    ASSERT_TRUE(waitFor([&] { return mostra(p->lista(), "Impossibile caricare la bacheca."); }));
    // The error text replaces the empty-board text instead of appearing next to it.
    EXPECT_FALSE(mostra(p->lista(), "La bacheca è vuota."));
}

TEST_F(BachecaTest, DettaglioConAllegati) {
    server->riempi(1);
    // The attachments are a picture the server has, a picture it lacks (no entry in file, so it
    // answers "No"), and a PDF stored under a path with backslashes.
    server->messaggi[0].pathsAllegati = R"(["bacheca/1/1_locandina.jpg","bacheca/1/1_persa.png","bacheca\\1\\1712_Verbale_assemblea.pdf"])";
    // The picture's body is the base64 of the demo photo's bytes, which is what scarica_allegato
    // returns for that path.
    server->file["bacheca/1/1_locandina.jpg"] =
        codificaBase64(std::string(reinterpret_cast<const char*>(server::kFotoDemo2), server::kFotoDemo2_len));
    auto p = apriBacheca();
    p->lista().scheda(0)->attiva();
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    auto d = std::dynamic_pointer_cast<DettaglioMessaggioUtentePage>(nav().top());
    ASSERT_TRUE(d);
    ASSERT_TRUE(waitFor([&] { return !d->allegati().inCostruzione(); }));
    settle();
    auto& g = d->allegati().griglia();
    ASSERT_EQ(g.numeroTessere(), 2u); // the picture the server lacks is left out
    // The tile name drops the directory, whichever separator it used, along with the leading
    // number and underscore, and shows the remaining underscores as spaces.
    EXPECT_EQ(g.tessera(1).get_accessible()->get_name(), "Verbale assemblea.pdf");
    EXPECT_TRUE(mostra(*d->scaffold().get_child(), "Allegati:"));
    EXPECT_EQ(server->conta("scarica_allegato"), 2); // pictures only
    screenshot("bacheca_comunicazione");
}

TEST_F(BachecaTest, SelezioneEliminazioneDiDue) {
    server->riempi(5);
    auto p = apriGestione();
    EXPECT_TRUE(p->pulsanteNuovo().get_visible());
    // "Seleziona" from the first card's menu, then a tap on the third.
    click(*p->voceSeleziona(0));
    settle(100ms);
    EXPECT_TRUE(p->selezione().attiva());
    EXPECT_FALSE(p->pulsanteNuovo().get_visible());
    // While selection is on, a tap toggles selection instead of opening. Index 2 is id 3, giving
    // {5, 3}.
    p->_tocca(2);
    EXPECT_EQ(p->selezione().ids(), (std::vector<int64_t>{5, 3}));
    settle(200ms);
    screenshot("gestione_bacheca_selezione");
    // Deselecting both ends selection mode; Escape ends it too.
    p->_tocca(0);
    p->_tocca(2);
    EXPECT_FALSE(p->selezione().attiva());
    EXPECT_TRUE(p->pulsanteNuovo().get_visible());
    // Ticking a check box starts selection mode on its own, without the menu.
    p->casella(1)->set_active(true);
    EXPECT_TRUE(p->selezione().attiva());
    key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return !p->selezione().attiva(); }));
    EXPECT_EQ(nav().top(), p);

    p->_tocca(0); // a tap outside selection mode opens the detail: use the check boxes
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 3; }));
    nav().pop();
    ASSERT_TRUE(waitFor([&] { return nav().top() == p; }));
    settle(300ms);
    // Index 3 is id 2 and index 1 is id 4. The deletions at 447–448 go out in that ticking order.
    p->casella(3)->set_active(true);
    p->casella(1)->set_active(true);
    click(p->eliminaSelezionati());
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle(200ms);
    ASSERT_TRUE(mostra(*overlay().topFrame(), "Sei sicuro di voler eliminare 2 messaggi selezionati?"));
    click(*trova<Gtk::Button>(*overlay().topFrame(), "Elimina Tutti"));
    // Deleting 2 of 5 leaves 3 cards, after a reload from offset 0 that follows the two deletions.
    ASSERT_TRUE(waitFor([&] { return !p->selezione().attiva() && p->lista().numeroSchede() == 3; }));
    const auto& r = server->richieste;
    EXPECT_EQ(r[r.size() - 3], "elimina_messaggio_bacheca||2");
    EXPECT_EQ(r[r.size() - 2], "elimina_messaggio_bacheca||4");
    EXPECT_EQ(r.back(), "get_messaggi_bacheca||25||0||None");
}

// A creation the server refuses keeps the editor open with its texts and files.
TEST_F(BachecaTest, EditorCreazioneRifiutata) {
    // "0" is taken as a refusal, not as a new id.
    server->guasti["aggiungi_messaggio_bacheca"] = [](const std::string&) { return std::string("0"); };
    auto e = std::make_shared<EditorMessaggioBachecaPage>(server->invia());
    spingi(e);
    settle();
    // Publishing with an empty title and text is stopped before any request is sent.
    click(e->pubblica());
    settle(100ms);
    EXPECT_EQ(overlay().currentMessage(), "Titolo e testo obbligatori.");
    e->titolo().set_text("Gara||sociale");
    e->testo()->set_text("Domenica al campo");
    VoceCaricamento v;
    v.nome = "/tmp/programma gara.pdf";
    v.b64 = codificaBase64(std::string("%PDF-1.4 prova"));
    // The attachment is added the same way a picked file would be, and shows as one tile named
    // after the file without its directory.
    spawn(e->_aggiungiVoce(v), "test: ");
    ASSERT_TRUE(waitFor([&] { return e->griglia().numeroTessere() == 1; }));
    EXPECT_EQ(e->griglia().tessera(0).get_accessible()->get_name(), "programma gara.pdf");
    settle();
    screenshot("editor_messaggio");
    click(e->pubblica());
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore durante il salvataggio"; }));
    // The title is sent with "||" turned into a space. The attachment list is "[]", and no file
    // chunk follows (478) because the creation was refused.
    EXPECT_EQ(server->richieste.back(), "aggiungi_messaggio_bacheca||Gara sociale||Domenica al campo||[]");
    EXPECT_EQ(nav().top(), e);
    EXPECT_FALSE(e->inPubblicazione());
    // The field still holds exactly what was typed; only the request was cleaned.
    EXPECT_EQ(e->titolo().get_text(), "Gara||sociale");
    EXPECT_EQ(e->pubblicazione().voci().size(), 1u);
    EXPECT_EQ(server->conta("carica_file_chunk_bacheca"), 0);
    // Leaving with typed text asks first.
    key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    EXPECT_TRUE(mostra(*overlay().topFrame(), "Scartare il messaggio?"));
}

TEST_F(BachecaTest, DettaglioRimozioneFallitaEPoiRiuscita) {
    server->riempi(1);
    server->messaggi[0].pathsAllegati = R"(["bacheca/1/1_a.pdf"])";
    auto d = std::make_shared<DettaglioMessaggioBachecaPage>(server->messaggi[0], server->invia());
    auto esito = std::make_shared<std::optional<bool>>();
    // esito becomes true only when the page closes with true. An error or an empty result counts
    // as false.
    spawnWith<std::optional<bool>>(nav().push<bool>(d), [esito](std::variant<std::optional<bool>, std::exception_ptr> r) {
        auto* v = std::get_if<0>(&r);
        *esito = v && v->value_or(false);
    });
    ASSERT_TRUE(waitFor([&] { return !d->occupato(); }));
    settle();
    // "Gestisci" switches the page to editing, where the button reads "Fine" and attachments can
    // be added or removed.
    click(d->gestisci());
    settle(100ms);
    EXPECT_EQ(d->gestisci().get_label(), "Fine");
    EXPECT_TRUE(d->allegaFile().get_visible());
    screenshot("dettaglio_messaggio_gestione");
    server->guasti["elimina_allegato_bacheca"] = [](const std::string&) -> std::string {
        throw std::runtime_error("rete giù");
    };
    click(d->allegati().griglia().rimuovi(0));
    ASSERT_TRUE(waitFor([&] { return overlay().currentMessage() == "Errore durante il salvataggio"; }));
    EXPECT_FALSE(d->occupato());
    // The failed removal leaves both the attachment list and the modified flag as they were.
    EXPECT_EQ(d->messaggio().pathsAllegati, R"(["bacheca/1/1_a.pdf"])");
    EXPECT_FALSE(d->modificato());
    server->guasti.clear();
    click(d->allegati().griglia().rimuovi(0));
    // With the faults cleared, the same removal goes through, and the board's own copy drops the
    // path too.
    ASSERT_TRUE(waitFor([&] { return d->modificato() && !d->occupato(); }));
    settle(100ms);
    EXPECT_EQ(d->messaggio().pathsAllegati, "[]");
    EXPECT_TRUE(mostra(*d->scaffold().get_child(), "Nessun file allegato."));
    // Escape closes the detail, which reports the change back through esito.
    key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return esito->has_value(); }));
    EXPECT_TRUE(**esito); // the list reloads
}

} // namespace
} // namespace tirella::test
