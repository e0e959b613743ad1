// The table score sheet driven through its widgets: key pad, cursor, figures, saves and read-only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/main.h"
#include "app/score_link.h"
#include "app/score_page.h"
#include "app/score_tabella.h"
#include "tests/component/scripted_peer.h"
#include "tests/component/test_certs.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// A reply that is already complete, handed back as a Task so the fake send hook matches the real
// signature.
Task<std::string> rispondi(std::string r) {
    co_return r;
}
// A void task that ends at once, used as the local-save hook.
Task<void> niente() {
    co_return;
}

// Builds a sheet link on the given path with a fixed name, card and day. With data, it appends the
// base64 of the cells' JSON and "&tot=0". For example, linkTabella("/score18.php") ends at
// "giorno=14-12-2026" and has no data part.
std::string linkTabella(const std::string& percorso, const Json& data = nullptr) {
    std::string l = "https://s.it" + percorso + "?nome=Rossi%20Mario&tessera=123&giorno=14-12-2026";
    if (!data.is_null()) l += "&data=" + base64Encode(data.dump()) + "&tot=0";
    return l;
}

class TabellaScore : public ScreenTest {
protected:
    // Saves the global archer record and starts the app on an empty page, so each sheet is pushed
    // above it and can be popped.
    void SetUp() override {
        ScreenTest::SetUp();
        m_arcierePrima = DatiGlobali::arciere;
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Allenamenti"));
        settle(100ms);
    }
    // Puts back the archer record that SetUp saved, since apri overwrites it.
    void TearDown() override {
        ScreenTest::TearDown();
        DatiGlobali::arciere = m_arcierePrima;
    }

    // The archer record holds one own training whose first score is the link.
    std::shared_ptr<NativeTableScorePage> apri(const std::string& link, bool solaLettura = false) {
        // Three empty training groups. The sheet's training is pushed into group 1 at index 0,
        // with the link as the second score, where celleInviate reads it back.
        DatiGlobali::arciere = Json::parse(R"({"nome":"Mario","cognome":"Rossi","tessera":"123","vet":[[],[],[]]})");
        Json allenamento = {{"data", "14-12-2026"}, {"tipo", "Indoor"}, {"score", {"altro", link}}};
        DatiGlobali::arciere["vet"][1].push_back(allenamento);
        auto p = std::make_shared<NativeTableScorePage>(link, 0, 1, 1, solaLettura, false);
        p->impostaServiziSalvataggio(servizi());
        nav().show(p);
        settle(300ms);
        return p;
    }

    // The send hook logs each text and answers "stamp-N", with N the number of sends so far, so
    // the first save yields "stamp-1". The other hooks only count their calls.
    ServiziSalvataggioVet servizi() {
        ServiziSalvataggioVet s;
        s.invia = [this](std::string testo) {
            m_inviati.push_back(testo);
            return rispondi("stamp-" + std::to_string(m_inviati.size()));
        };
        s.impostaUltimaModifica = [this](std::string stamp) { m_stamp = stamp; };
        s.salvaLocale = [this] {
            ++m_salvataggiLocali;
            return niente();
        };
        s.incrementaContatore = [this] { ++m_contatore; };
        return s;
    }

    // The cells of the link in the last "set_vet||" sent.
    std::vector<std::string> celleInviate() {
        // Reports an empty log as a failure and returns no cells, so back() is never called on an
        // empty vector.
        EXPECT_FALSE(m_inviati.empty());
        if (m_inviati.empty()) return {};
        const std::string prefisso = "set_vet||";
        // rfind with position 0 only matches at the start, so this checks that the text begins
        // with the prefix.
        EXPECT_EQ(m_inviati.back().rfind(prefisso, 0), 0u);
        auto vet = Json::parse(m_inviati.back().substr(prefisso.size()));
        EXPECT_EQ(vet[1][0]["score"][0], "altro"); // the other score of the training is untouched
        // The saved link is decoded again, so the test compares the cells the server would receive
        // rather than the page's own state.
        return apriLinkTabella(vet[1][0]["score"][1].get<std::string>()).celle;
    }

    // Presses the key-pad keys one after another, in the order given.
    void premi(NativeTableScorePage& p, const std::vector<std::string>& valori) {
        for (const auto& v : valori)
            click(p.tasto(v));
    }

    // The cursor is visible only as a style class on the cell's button.
    static bool cursoreSu(NativeTableScorePage& p, int i) {
        return p.cella(i).get_style_context()->has_class("tirella-score-cursore");
    }

    std::vector<std::string> m_inviati;
    std::string m_stamp;
    int m_salvataggiLocali = 0;
    int m_contatore = 0;
    Json m_arcierePrima;
};

TEST_F(TabellaScore, KeyPadCursorAndDelete) {
    auto p = apri(linkTabella("/score18.php"));
    // The score18 sheet has 30 cells, and it opens with the cursor on the first one.
    EXPECT_EQ(p->contatore().get_text(), "Freccia 1 di 30");
    EXPECT_TRUE(p->pannelloPad().get_visible());
    EXPECT_TRUE(cursoreSu(*p, 0));

    // Delete on an empty first cell does nothing.
    click(p->tastoCancella());
    // With nothing before it, the first cell leaves the cursor at 0 and every cell empty.
    EXPECT_EQ(p->stato().cursore(), 0);
    EXPECT_EQ(p->stato().celle(), std::vector<std::string>(30, ""));

    // Delete on an empty cell 5 clears cell 4 and moves there.
    premi(*p, {"10", "9", "8", "7"});
    // Four keys fill cells 0 to 3 and leave the cursor on cell 4, the fifth.
    EXPECT_EQ(p->contatore().get_text(), "Freccia 5 di 30");
    click(p->tastoCancella());
    EXPECT_EQ(p->contatore().get_text(), "Freccia 4 di 30");
    EXPECT_EQ(p->cella(3).get_label(), "");
    EXPECT_EQ(p->cella(2).get_label(), "8");
    EXPECT_TRUE(cursoreSu(*p, 3));
    EXPECT_FALSE(cursoreSu(*p, 4));
    // Delete on a filled cell clears it and stays.
    click(p->frecciaIndietro());
    click(p->tastoCancella());
    EXPECT_EQ(p->stato().cursore(), 2);
    EXPECT_EQ(p->cella(2).get_label(), "");

    // A key on the last cell keeps the cursor there: the next key overwrites it.
    click(p->cella(29));
    // "9" is written on cell 29 and the cursor stays there, so "M" overwrites it.
    premi(*p, {"9", "M"});
    EXPECT_EQ(p->contatore().get_text(), "Freccia 30 di 30");
    EXPECT_EQ(p->cella(29).get_label(), "M");
    // Forward on the last cell and back on the first both leave the cursor where it is.
    click(p->frecciaAvanti());
    EXPECT_EQ(p->stato().cursore(), 29);
    click(p->cella(0));
    click(p->frecciaIndietro());
    EXPECT_EQ(p->stato().cursore(), 0);

    // End figures and running totals follow the cells.
    premi(*p, {"10", "10", "9", "6"});
    EXPECT_EQ(p->etichettaTot(0).get_text(), "29");
    EXPECT_EQ(p->etichettaS1(0).get_text(), "2");
    EXPECT_EQ(p->etichettaS2(0).get_text(), "1");
    EXPECT_EQ(p->etichettaTot(1).get_text(), "6");
    EXPECT_EQ(p->etichettaProgressivo(1).get_text(), "35");
    EXPECT_EQ(p->etichettaProgressivo(9).get_text(), "35");
    EXPECT_EQ(p->etichettaTotale().get_text(), "35");
    EXPECT_EQ(p->etichettaSommaS1().get_text(), "2");

    // The save waits for a pause in typing, so the test waits for it to arrive.
    ASSERT_TRUE(waitFor([&] { return !m_inviati.empty(); }));
    auto celle = celleInviate();
    // The sent cells match the page, and the link's own total agrees with the footer.
    EXPECT_EQ(celle, p->stato().celle());
    EXPECT_EQ(totaleLink(p->stato().nuovoLink()), 35);
}

TEST_F(TabellaScore, TapOutsideHidesThePadTapOnACellShowsIt) {
    auto p = apri(linkTabella("/scoreHF.php"));
    // A tap on the pad itself must not count as a tap outside it.
    click(p->pannelloPad());
    EXPECT_TRUE(p->pannelloPad().get_visible());
    // A tap on the card (a label inside the scrolled area) reaches the page background.
    click(p->etichettaTotale());
    EXPECT_FALSE(p->pannelloPad().get_visible());
    EXPECT_FALSE(cursoreSu(*p, 0));
    click(p->cella(7));
    EXPECT_TRUE(p->pannelloPad().get_visible());
    EXPECT_TRUE(cursoreSu(*p, 7));
    EXPECT_EQ(p->contatore().get_text(), "Freccia 8 di 36");
}

TEST_F(TabellaScore, SaveWaits300msAndLeavingFlushesIt) {
    auto p = apri(linkTabella("/score3D.php"));
    // A key starts the 300 ms wait, and nothing is sent yet.
    click(p->tasto("11"));
    EXPECT_TRUE(m_inviati.empty());
    EXPECT_TRUE(p->salvataggioInAttesa());
    settle(150ms);
    click(p->tasto("5")); // restarts the wait
    // About 350 ms after the first key but only 200 ms after the second, so still nothing has gone
    // out.
    settle(200ms);
    EXPECT_TRUE(m_inviati.empty());
    ASSERT_TRUE(waitFor([&] { return !m_inviati.empty(); }, 1s));
    EXPECT_EQ(m_inviati.size(), 1u);
    // One send only: the stamp from the first reply reaches the record, and one local save and one
    // counter step follow it.
    EXPECT_EQ(m_stamp, "stamp-1");
    EXPECT_EQ(m_salvataggiLocali, 1);
    EXPECT_EQ(m_contatore, 1);
    auto celle = celleInviate();
    EXPECT_EQ(celle[0], "11");
    EXPECT_EQ(celle[1], "5");

    // Leaving within 300 ms of the last key still saves that key.
    click(p->tasto("M"));
    // Leaving runs as a task, and the back handler flushes the pending save before the page
    // unmounts.
    spawn(nav().maybePop());
    ASSERT_TRUE(waitFor([&] { return !p->mounted(); }, 1s));
    EXPECT_EQ(m_inviati.size(), 2u);
    EXPECT_EQ(celleInviate()[2], "M");
    settle(400ms);
    EXPECT_EQ(m_inviati.size(), 2u); // the pending timer did not fire again
}

// No save services are set on this page, so it saves through the global connection. Two local TLS
// peers each log requests and answer "stamp-nuovo".
TEST_F(TabellaScore, EachSaveTakesTheSessionsLinkOfThatMoment) {
    // The sheet opens on one link; a wake-up replaces the session's link before the key press.
    CertificatiTest::fidati();
    auto server = [](std::vector<std::string>* ricevute) {
        return std::make_unique<ScriptedPeer>(
            [ricevute](PeerConn& c, const std::string& req) {
                ricevute->push_back(req);
                c.frame("stamp-nuovo");
            },
            CertificatiTest::get().serverCert, CertificatiTest::get().serverKey);
    };
    std::vector<std::string> primo, secondo;
    auto peerVecchio = server(&primo), peerNuovo = server(&secondo);
    auto collega = [](ScriptedPeer& p) {
        // A connection with a no-op callback, aimed at the local peer's port.
        auto c = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
        c->impostaPortaPerTest(p.porta);
        return c;
    };
    auto vecchio = collega(*peerVecchio);
    // Keeps the global connection so it can be put back at the end.
    auto precedente = connessione;
    connessione = vecchio;

    DatiGlobali::arciere = Json::parse(R"({"nome":"Mario","tessera":"123","vet":[[],[],[]]})");
    std::string link = linkTabella("/score3D.php");
    DatiGlobali::arciere["vet"][1].push_back({{"data", "14-12-2026"}, {"score", {"altro", link}}});
    auto p = std::make_shared<NativeTableScorePage>(link, 0, 1, 1, false, false);
    nav().show(p);
    settle(100ms);

    // The session's connection is swapped and the old one dropped before the key press. The save
    // must read the global at the moment it sends.
    connessione = collega(*peerNuovo);
    vecchio.reset();
    click(p->tasto("5"));
    // The reply's stamp becomes ultimaModifica, which shows the save went through the new peer.
    ASSERT_TRUE(waitFor([&] { return ultimaModifica == "stamp-nuovo"; }, 3s));
    ASSERT_FALSE(secondo.empty());
    EXPECT_EQ(secondo.back().rfind("set_vet||", 0), 0u);
    // The old peer received nothing at all.
    EXPECT_TRUE(primo.empty());
    connessione = precedente;
}

// A pause must flush at once. The 200 ms wait is shorter than the 300 ms debounce, so only an
// immediate save can pass.
TEST_F(TabellaScore, DisposalAndPauseSaveAtOnce) {
    auto p = apri(linkTabella("/scoreConi.php"));
    click(p->tasto("X"));
    view().lifecycle().set(LifecycleState::Paused);
    ASSERT_TRUE(waitFor([&] { return m_inviati.size() == 1; }, 200ms));
    EXPECT_FALSE(p->salvataggioInAttesa());
    EXPECT_EQ(celleInviate()[0], "X");

    click(p->tasto("10"));
    nav().pop(); // no back handler: the disposal flushes the pending save
    // Same 200 ms bound: disposal sends at once, not after the debounce.
    ASSERT_TRUE(waitFor([&] { return m_inviati.size() == 2; }, 200ms));
    EXPECT_EQ(celleInviate()[1], "10");
    // The page no longer listens once it is gone.
    view().lifecycle().set(LifecycleState::Inactive);
    settle(100ms);
    EXPECT_EQ(m_inviati.size(), 2u);
    // Puts the lifecycle back to resumed for the tests that follow.
    view().lifecycle().set(LifecycleState::Resumed);
}

TEST_F(TabellaScore, ReadOnlyNeverSendsNorEdits) {
    // Stored cells X, 10, 9 on the T sheet total 29, the value checked at the end.
    auto link = linkTabella("/scoreT.php", Json{"X", "10", "9"});
    auto p = apri(link, true);
    auto prima = DatiGlobali::arciere;
    EXPECT_FALSE(p->pannelloPad().get_visible());
    // A tap on a cell neither opens the pad nor moves the cursor.
    click(p->cella(5));
    EXPECT_FALSE(p->pannelloPad().get_visible());
    EXPECT_FALSE(cursoreSu(*p, 5));
    // The lifecycle changes and the pop that would flush an editable sheet.
    view().lifecycle().set(LifecycleState::Inactive);
    view().lifecycle().set(LifecycleState::Paused);
    view().lifecycle().set(LifecycleState::Resumed);
    spawn(nav().maybePop());
    ASSERT_TRUE(waitFor([&] { return !p->mounted(); }, 1s));
    settle(400ms);
    EXPECT_TRUE(m_inviati.empty());
    EXPECT_EQ(m_salvataggiLocali, 0);
    EXPECT_EQ(m_contatore, 0);
    // The archer record is unchanged in memory, not only unsent.
    EXPECT_EQ(DatiGlobali::arciere, prima);
    EXPECT_EQ(p->etichettaTotale().get_text(), "29");
}

TEST_F(TabellaScore, WithoutATrainingAtItsIndexNothingIsSent) {
    auto p = apri(linkTabella("/score18.php"));
    // The training is removed after opening, so the save finds nothing at its index and must send
    // nothing.
    DatiGlobali::arciere["vet"][1] = Json::array();
    click(p->tasto("5"));
    settle(500ms);
    EXPECT_TRUE(m_inviati.empty());
    EXPECT_EQ(m_salvataggiLocali, 0);
}

// Lite mode writes into a JSON list of trainings in a file. The second entry gets the new link and
// total 15 (10 + 5), the first keeps its link, and nothing goes through the services.
TEST_F(TabellaScore, LiteWritesTheTrainingFileOnly) {
    namespace fs = std::filesystem;
    // A per-process directory, so parallel runs do not share the file.
    auto dir = fs::temp_directory_path() / ("tirella-lite-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto file = (dir / "lite_trainings.json").string();
    {
        std::ofstream out(file);
        out << R"([{"data":"01-12-2026","link":"vecchio","total":"0"},{"data":"02-12-2026","link":"b","total":"3"}])";
    }
    auto link = linkTabella("/score18.php");
    auto p = std::make_shared<NativeTableScorePage>(link, 1, 0, 0, false, true);
    p->impostaServiziSalvataggio(servizi());
    p->impostaFileLite(file);
    nav().show(p);
    settle();
    click(p->tasto("10"));
    click(p->tasto("5"));
    spawn(nav().maybePop());
    ASSERT_TRUE(waitFor([&] { return !p->mounted(); }, 2s));
    auto leggi = [&] {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        // Parsing with exceptions off returns a discarded value for a malformed file instead of
        // throwing.
        return Json::parse(ss.str(), nullptr, false);
    };
    // The file is written after the page is gone, so the test polls until the total shows.
    ASSERT_TRUE(waitFor([&] { return leggi()[1]["total"] == "15"; }, 2s));
    auto lista = leggi();
    EXPECT_EQ(lista[0]["link"], "vecchio");
    EXPECT_EQ(lista[1]["data"], "02-12-2026");
    auto celle = apriLinkTabella(lista[1]["link"].get<std::string>()).celle;
    EXPECT_EQ(celle[0], "10");
    EXPECT_EQ(celle[1], "5");
    EXPECT_TRUE(m_inviati.empty());
    EXPECT_EQ(m_salvataggiLocali, 0);
    fs::remove_all(dir);
}

// The six sheets with stored data: sizes, figures, the targa double row and the footer's blank.
struct CasoScheda {
    // nome names the case and its screenshots; data holds the stored cells; celle is the expected
    // cell count; tot0, s10 and s20 are end 0's figures; larghezzaPiede is the footer width in
    // pixels.
    const char* nome;
    const char* percorso;
    Json data;
    int celle;
    int tot0, s10, s20;
    int larghezzaPiede;
};

// Reuses the fixture's apri and services, with one CasoScheda per instance.
class SeiSchede : public TabellaScore, public ::testing::WithParamInterface<CasoScheda> {};

TEST_P(SeiSchede, FiguresLayoutAndScreenshots) {
    const auto& c = GetParam();
    auto p = apri(linkTabella(c.percorso, c.data));
    ASSERT_EQ(p->stato().totaleFrecce(), c.celle);
    EXPECT_EQ(p->etichettaTot(0).get_text(), std::to_string(c.tot0));
    EXPECT_EQ(p->etichettaS1(0).get_text(), std::to_string(c.s10));
    EXPECT_EQ(p->etichettaS2(0).get_text(), std::to_string(c.s20));
    // Every case expects a footer 33 px plus a whole number of 35 px cells wide.
    EXPECT_EQ(p->bloccoPiede().get_allocated_width(), c.larghezzaPiede);
    EXPECT_EQ(p->cella(0).get_allocated_width(), 35);
    EXPECT_EQ(p->cella(0).get_allocated_height(), 35);
    bool targa = std::string(c.nome) == "targa";
    // Only the targa sheet draws its end total across two rows, 70 px instead of 35.
    EXPECT_EQ(p->etichettaTot(0).get_allocated_height(), targa ? 70 : 35);
    for (int i = 0; i < c.celle; ++i)
        EXPECT_EQ(p->cella(i).get_label(), p->stato().celle()[size_t(i)]);
    EXPECT_EQ(p->etichettaTot(0).get_allocated_width(), 46);
    EXPECT_EQ(p->etichettaTotale().get_allocated_width(), 50);
    EXPECT_EQ(p->etichettaProgressivo(0).get_allocated_width(), 50);
    EXPECT_EQ(p->etichettaS2(0).get_allocated_width(), 40);
    screenshot(std::string("tabella_") + c.nome + "_chiaro");
    applyTheme(true);
    screenshot(std::string("tabella_") + c.nome + "_scuro");
    // The footer, with the pad hidden.
    click(p->etichettaTotale());
    auto adj = p->scorrimento().get_vadjustment();
    adj->set_value(adj->get_upper());
    screenshot(std::string("tabella_") + c.nome + "_piede_scuro");
    applyTheme(false);
}

// Repeats 10 down to 1. For n = 12 that is 10, 9, …, 1, 10, 9.
Json lunga(int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i)
        a.push_back(std::to_string(10 - i % 10));
    return a;
}

// The cases are named after nome. The paths are spelled in mixed case and still pick their sheet.
// Targa takes the first 36 of 40 values, and its first end of six, 10 + 9 + 8 + 7 + 6 + 5, totals
// 45. In the indoor case, "X" and "x" both count as 10.
INSTANTIATE_TEST_SUITE_P(
    Tabella, SeiSchede,
    ::testing::Values(
        // A stored "X" counts as 10 on an indoor sheet, in tot and in tie-break column 1.
        CasoScheda{"indoor", "/score18.php", Json{"X", "10", "9", "8", "x", "M"}, 30, 29, 2, 1, 33 + 35 * 3},
        CasoScheda{"treD", "/Score3D.php", Json{"11", "5", "10", "M", "8"}, 24, 16, 1, 0, 33 + 35 * 2},
        // Data longer than the sheet is cut to its 36 cells.
        CasoScheda{"targa", "/SCORET.PHP", lunga(40), 36, 45, 0, 1, 33 + 35 * 3},
        CasoScheda{"hf", "/scoreHF.php", Json{"6", "5", "5", "4", "1"}, 36, 16, 1, 2, 33 + 35 * 3},
        CasoScheda{"pinocchio", "/scorePinocchio.php", Json{"X", "10", "9", "X"}, 24, 29, 1, 2, 33 + 35 * 3},
        CasoScheda{"coni", "/scoreConi.php", Json{"X", "X", "0x", "7", "", "6"}, 30, 30, 3, 3, 33 + 35 * 3}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
} // namespace tirella::test
