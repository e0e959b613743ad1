// The session's upkeep against a scripted club server over TLS: records that are refused, changes the
// server did not get, a link that comes back by itself, and bursts of pushes.
#include <glib.h>
#include <gtest/gtest.h>

#include <set>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "app/salvataggio_score.h"
#include "app/sessione_aggiornamento.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/storage.h"
#include "tests/component/scripted_peer.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace std::chrono_literals;
using namespace tirella;
using tirella::test::CertificatiTest;
using tirella::test::PeerConn;
using tirella::test::runLoopUntil;
using tirella::test::runTask;
using tirella::test::ScriptedPeer;

namespace {

// A small club server: one member's record, a stamp that changes with each write, and switches to
// make it misbehave.
class SessioneTest : public ::testing::Test {
protected:
    // The order matters: the data directory and the trusted CA come before any storage or TLS, and
    // the peer comes before the link that needs its port.
    void SetUp() override {
        // A static lambda runs once per test program, so every test shares one temporary
        // XDG_DATA_HOME, set before anything is stored.
        static bool dati = [] {
            static std::string dir = g_dir_make_tmp("tirella-sessione-XXXXXX", nullptr);
            g_setenv("XDG_DATA_HOME", dir.c_str(), TRUE);
            return true;
        }();
        (void)dati;
        CertificatiTest::fidati();
        // Collects log lines in righe for scritto; the previous sink is restored in TearDown.
        m_vecchioSink = setLogSink([this](const std::string& l) { righe.push_back(l); });
        // vet holds three lists, and the middle one holds one training.
        recordServer = leggiJson(R"({"tessera":"1001","nome":"Giulia","vet":[[],[{"data":"01-12-2026"}],[]]})");
        avvia();
        // The app starts with the same record the server holds, and with stamp s1, which matches
        // the server's stamp of 1.
        DatiGlobali::arciere = recordServer;
        ultimaModifica = "s" + std::to_string(stamp);
        tesseraCorrente = "1001";
        tesseraOperatore.reset();
        // Pending writes are a singleton, so whatever an earlier test left behind is cleared here.
        ScrittureInSospeso::instance().svuota();
        osservaScrittureDellaSessione();
        ScrittureInSospeso::instance().avvisa = [this](const std::string& t) { avvisi.push_back(t); };
        // Short reconnection waits keep the tests fast; TearDown puts the unit back to 1s.
        AggiornamentoSessione::unitaAttesa = 20ms;

        link = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
        link->impostaPortaPerTest(peer->porta);
        link->username = "1001";
        link->password = "pw";
        runTask(link->start());
        // rispondi answers the login with "A_".
        runTask(link->send("login||1001||pw"));
        connessione = link;
        // Board reloads are counted, indicator changes are recorded, and the app always counts as
        // in the foreground.
        AggiornamentoSessione::Agganci a;
        a.ricaricaBacheca = [this]() { return contaBacheca(this); };
        a.indicatoreRiconnessione = [this](bool si) { indicatore.push_back(si); };
        a.inPrimoPiano = [] { return true; };
        sessione = std::make_shared<AggiornamentoSessione>(a);
        sessione->segui(link);
        runTask(PreferenceStore::instance().load());
        // Saves the starting record locally, so cache() has a baseline to compare against.
        runTask(DatiGlobali::salvaDatiLocale());
    }
    void TearDown() override {
        // The session is stopped before the link and the peer are released.
        sessione->ferma();
        connessione.reset();
        link.reset();
        peer.reset();
        ScrittureInSospeso::instance().avvisa = nullptr;
        AggiornamentoSessione::unitaAttesa = 1s;
        setLogSink(m_vecchioSink);
    }

    // Port 0 lets the OS choose; the reconnection test passes the old port to bring the server
    // back on it.
    void avvia(uint16_t porta = 0) {
        auto& c = CertificatiTest::get();
        peer = std::make_unique<ScriptedPeer>([this](PeerConn& pc, const std::string& req) { rispondi(pc, req); },
                                              c.serverCert, c.serverKey, "127.0.0.1", porta);
    }

    void rispondi(PeerConn& c, const std::string& req) {
        // The command is the text before the first "||"; a request with no "||" counts as a whole
        // command.
        std::string cmd = req.substr(0, req.find("||"));
        conta[cmd]++;
        if (cmd == "login") {
            c.frame("A_");
        } else if (scrittureRotte && cmd == "set_vet") {
            // Each attempt closes the connection; stamp and record stay untouched.
            c.close(); // the link drops before the write lands, on every attempt
        } else if (cmd == "set_vet") {
            // Offset 9 skips "set_vet||".
            recordServer["vet"] = leggiJson(req.substr(9));
            // Each accepted write advances the stamp, and the reply carries the new value.
            c.frame("s" + std::to_string(++stamp));
        } else if (cmd == "get_data") {
            c.frame("s" + std::to_string(stamp));
        } else if (cmd == "get_all") {
            // getAll, when not empty, replaces the real record, so a test can feed the app bad
            // records.
            c.frame(getAll.empty() ? scriviJson(recordServer) : getAll);
        } else {
            // Any other command, the board request included, gets "no".
            c.frame("no");
        }
    }
    // The home page's reload: one request on the link.
    static Task<void> contaBacheca(SessioneTest* t) {
        ++t->ricaricheBacheca;
        auto l = t->link;
        co_await l->send("get_messaggi_bacheca||2||0||None");
    }

    bool scritto(const std::string& s) const {
        for (auto& r : righe)
            if (r.find(s) != std::string::npos) return true;
        return false;
    }
    std::string cache() const { return PreferenceStore::instance().getString(chiavi::arciereJson).value_or(""); }
    // Uses the newest connection, which after a reconnect is the restored one.
    void push(const std::string& payload) { peer->connessioni.back()->frame("modifica_dati||" + payload); }

    std::unique_ptr<ScriptedPeer> peer;
    std::shared_ptr<Connessione> link;
    std::shared_ptr<AggiornamentoSessione> sessione;
    Json recordServer;
    int stamp = 1;
    bool scrittureRotte = false;
    std::string getAll;
    std::map<std::string, int> conta;
    int ricaricheBacheca = 0;
    std::vector<std::string> righe, avvisi;
    std::vector<bool> indicatore;
    LogSink m_vecchioSink;
};

// Each bad reply comes with a newer stamp, so the record is fetched and refused. Record, stamp and
// cache all stay as they were.
TEST_F(SessioneTest, UnRecordCheNonEDelMembroNonSostituisceQuelloTenuto) {
    // 2,000,000 characters of brackets, nested a million deep.
    std::string profondo = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string risposte[] = {
        "{}",
        R"({"tessera":"1002","nome":"Altro","vet":[[],[],[]]})",
        R"({"tessera":"1001","vet":{}})",
        profondo, // nesting a million deep, decoded on the worker
        R"({"tessera":"1001","vet":[],"x":)" + profondo + "}",
    };
    Json prima = DatiGlobali::arciere;
    std::string cachePrima = cache();
    for (auto& r : risposte) {
        getAll = r;
        ++stamp; // the server says the record changed
        righe.clear();
        runTask(sessione->controlloDati("Aggiornamento_dati"));
        EXPECT_TRUE(scritto("Errore durante l'aggiornamento automatico: dati dell'arciere non validi"))
            << r.substr(0, 40);
        EXPECT_EQ(DatiGlobali::arciere, prima) << r.substr(0, 40);
        // The stamp stays at s1 even though the server has moved on, so the next check tries
        // again.
        EXPECT_EQ(ultimaModifica, "s1");
        EXPECT_EQ(cache(), cachePrima);
    }
    // The member's own record is taken.
    getAll.clear();
    recordServer["nome"] = "Giulia Maria";
    runTask(sessione->controlloDati("Aggiornamento_dati"));
    EXPECT_EQ(DatiGlobali::arciere["nome"], "Giulia Maria");
    // Once a valid record is taken, the stamp catches up to the server's.
    EXPECT_EQ(ultimaModifica, "s" + std::to_string(stamp));
}

TEST_F(SessioneTest, UnaModificaNonArrivataVaAlServerPrimaDelControlloDeiDati) {
    // A training saved while the server drops every write: kept locally, said once.
    scrittureRotte = true;
    DatiGlobali::arciere["vet"][1].push_back({{"data", "14-12-2026"}, {"tipo", "Indoor"}});
    // The save fails because the server closes the link on set_vet.
    EXPECT_FALSE(runTask(salvaVetArciere(serviziSalvataggioSessione())));
    DatiGlobali::arciere["vet"][1][1]["note"] = "seconda modifica";
    EXPECT_FALSE(runTask(salvaVetArciere(serviziSalvataggioSessione())));
    // Two failures produce a single warning.
    EXPECT_EQ(avvisi, (std::vector<std::string>{ScrittureInSospeso::kTestoAvviso}));
    // The second save leaves only one pending request, not two.
    EXPECT_EQ(ScrittureInSospeso::instance().richieste().size(), 1u);
    // The local copy holds the second edit even though the server never received it.
    EXPECT_NE(cache().find("seconda modifica"), std::string::npos);

    // Meanwhile the coach changed something: the server's stamp is newer, and a push says so.
    ++stamp;
    scrittureRotte = false;
    push("Aggiornamento_dati");
    // Waits until the pending write has gone out and at least one data check has run.
    ASSERT_TRUE(
        runLoopUntil([&] { return ScrittureInSospeso::instance().vuota() && sessione->controlliEseguiti() > 0; }));
    runLoopUntil([&] { return false; }, 100ms);
    // The training reached the server and is still on screen and on disk.
    ASSERT_EQ(recordServer["vet"][1].size(), 2u);
    EXPECT_EQ(recordServer["vet"][1][1]["note"], "seconda modifica");
    EXPECT_EQ(DatiGlobali::arciere["vet"][1].size(), 2u);
    EXPECT_NE(cache().find("seconda modifica"), std::string::npos);
    EXPECT_EQ(ultimaModifica, "s" + std::to_string(stamp));
    // The record was never fetched with get_all, so the server copy did not overwrite the local
    // edit.
    EXPECT_EQ(conta["get_all"], 0);

    // Failing again later warns again, once.
    scrittureRotte = true;
    runTask(salvaVetArciere(serviziSalvataggioSessione()));
    // A new failure after recovery warns again, bringing the total to two.
    EXPECT_EQ(avvisi.size(), 2u);
}

TEST_F(SessioneTest, IlLinkTornaDaSoloDopoIlRiavvioDelServer) {
    uint16_t porta = peer->porta;
    // Destroying the peer closes every connection and stops listening.
    peer.reset(); // the server goes away
    ASSERT_TRUE(runLoopUntil([&] { return sessione->inRiconnessione(); }));
    // The indicator was switched on once and never switched off.
    EXPECT_EQ(indicatore, (std::vector<bool>{true}));
    runLoopUntil([&] { return false; }, 100ms); // a few attempts fail
    EXPECT_TRUE(scritto("Riconnessione non riuscita (tentativo 1)"));

    // A new peer on the same port, with an empty connessioni list.
    avvia(porta);
    ASSERT_TRUE(runLoopUntil([&] { return !sessione->inRiconnessione(); }, 5s));
    EXPECT_EQ(indicatore, (std::vector<bool>{true, false}));
    ASSERT_TRUE(runLoopUntil([&] { return conta["get_data"] >= 1; }));
    ASSERT_EQ(peer->connessioni.size(), 1u);
    // The restored link logs in again with the stored credentials and then checks the stamp.
    EXPECT_EQ(peer->connessioni[0]->richieste, (std::vector<std::string>{"login||1001||pw", "get_data"}));

    // A push well after the restart is handled on the restored link.
    runLoopUntil([&] { return false; }, 300ms);
    recordServer["nome"] = "Dopo";
    ++stamp;
    push("Aggiornamento_dati");
    ASSERT_TRUE(runLoopUntil([&] { return DatiGlobali::arciere["nome"] == "Dopo"; }));
}

TEST_F(SessioneTest, UnaRafficaDiPushCostaAlPiuDueControlli) {
    std::string raffica, bacheca;
    // 5000 data pushes and 5000 board pushes, each burst sent as a single write.
    for (int i = 0; i < 5000; ++i) {
        raffica += encodeFrame("modifica_dati||Aggiornamento_dati");
        bacheca += encodeFrame("modifica_dati||Aggiornamento_bacheca");
    }
    peer->connessioni.back()->raw(raffica);
    peer->connessioni.back()->raw(bacheca);
    ASSERT_TRUE(runLoopUntil([&] { return conta["get_data"] >= 1 && ricaricheBacheca >= 1; }));
    runLoopUntil([&] { return false; }, 300ms);
    // However many pushes arrive, at most two data checks follow.
    EXPECT_LE(conta["get_data"], 2);
    EXPECT_GE(conta["get_data"], 1);
    EXPECT_LE(ricaricheBacheca, 2);
    // Each board reload sends exactly one request.
    EXPECT_EQ(conta["get_messaggi_bacheca"], ricaricheBacheca);
}

TEST(AttesaRiconnessione, RaddoppiaFinoAUnMinuto) {
    AggiornamentoSessione::unitaAttesa = 1s;
    std::vector<long> attese;
    for (int n = 0; n < 9; ++n)
        attese.push_back(long(AggiornamentoSessione::attesaTentativo(n).count() / 1000));
    // The wait doubles from one unit per attempt and is capped at 60: the seventh attempt would be
    // 64, so it becomes 60.
    EXPECT_EQ(attese, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

} // namespace
