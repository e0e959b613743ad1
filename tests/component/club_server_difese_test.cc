// The reference server against peers that misbehave: deep JSON, crowds of silent sockets, huge
// frames, clients that never read, password guessing, forged assignments, old TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/connessione.h"
#include "engine/json_sicuro.h"
#include "server/assegnati.h"
#include "server/club_server.h"
#include "server/limitatore_accessi.h"
#include "tests/component/client_grezzo.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace std::chrono_literals;
using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::server::LimitatoreAccessi;
using tirella::server::OpzioniServer;
using tirella::test::CertificatiTest;
using tirella::test::ClientGrezzo;
using tirella::test::runLoopUntil;
using tirella::test::runTask;
using tirella::test::suUnThread;

namespace {

// The reply the server gives to a throttled attempt; the tests count replies equal to it to tell
// throttled attempts from plain refusals ("no").
const std::string kTroppi = ClubServer::kRispostaTroppi;

OpzioniServer opzioniProva() {
    return tirella::test::opzioniServerProva();
}

// Reads the second field of /proc/self/statm, which is resident pages, multiplies it by the page
// size and shifts by 20 to get MiB. For example, 51200 pages of 4096 bytes give 209715200 bytes,
// which is 200 MiB. Multiplication binds tighter than the shift, so the shift applies to the
// product. If the file cannot be read, both fields stay 0 and the result is 0.
size_t residenteMb() {
    std::ifstream f("/proc/self/statm");
    size_t totale = 0, residente = 0;
    f >> totale >> residente;
    return residente * size_t(sysconf(_SC_PAGESIZE)) >> 20;
}

// Fixture that owns one server per test. TearDown destroys it, so each test starts from a fresh
// database.
class DifeseTest : public ::testing::Test {
protected:
    // Trusts the test certificates first so that later client connections can verify the server.
    // It then creates four members, including one with an empty password, gives card 100 the Admin
    // role and card 200 the Istruttori role, and starts the server last, on port 0. The kernel
    // picks the port, and tests read it back with porta(). Roles are saved only after the members
    // they name exist.
    void avvia(OpzioniServer o = opzioniProva(), const std::string& db = ":memory:") {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(db, o);
        m_server->creaArciere("000000", "base", "base", "", Json{{"tessera", "000000"}});
        m_server->creaArciere("100", "Mario", "Rossi", "pw-admin-1", Json{{"tessera", "100"}});
        m_server->creaArciere("200", "Giulia", "Bianchi", "pw-coach-1", Json{{"tessera", "200"}});
        m_server->creaArciere("300", "Elena", "Ricci", "pw-socio-1", Json{{"tessera", "300"}});
        auto ruoli = m_server->ruoliJson();
        ruoli["Admin"] = Json::array({"100"});
        ruoli["Istruttori"] = Json::array({"200"});
        m_server->salvaRuoli(ruoli);
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    void TearDown() override { m_server.reset(); }

    // An empty login leaves the link unauthenticated. Otherwise the text is "card||password".
    std::unique_ptr<Connessione> collega(const std::string& login = "") {
        return tirella::test::collegaAlServer(*m_server, login);
    }
    // Sends one command and runs the loop until the reply arrives or 30 s pass.
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo), 30s); }

    std::unique_ptr<ClubServer> m_server;
};

TEST_F(DifeseTest, JsonTroppoProfondoRifiutatoInOgniComandoEIlServerServeAncora) {
    avvia();
    auto socio = collega("300||pw-socio-1");
    auto admin = collega("100||pw-admin-1");
    // 100000 opening brackets followed by as many closing ones: valid JSON, but nested far deeper
    // than the server accepts.
    std::string profondo = std::string(100000, '[') + std::string(100000, ']');
    std::string oggettoProfondo = "{\"a\":" + profondo + "}";
    // Snapshot of the member's data before the attack, compared at the end to prove that no
    // refused command stored anything.
    std::string prima = invia(*socio, "get_all");
    // Character 4 is 'd' only in "set_dp", which takes an object as its last field and so gets the
    // object-wrapped form. The other two commands get the bare nested array.
    for (auto* r : {"set_vet||", "set_archi||", "set_dp||Destro||01/01/1990||"})
        EXPECT_EQ(invia(*socio, r + (r[4] == 'd' ? oggettoProfondo : profondo)), "no") << r;
    EXPECT_EQ(invia(*admin, "set_ruoli||" + oggettoProfondo), "no");
    EXPECT_EQ(invia(*admin, "aggiungi_messaggio_bacheca||t||x||" + profondo), "no");
    EXPECT_EQ(invia(*socio, "get_all"), prima) << "nothing stored";
    // Depth 64 is still fine.
    EXPECT_NE(invia(*socio, "set_archi||" + std::string(64, '[') + std::string(64, ']')), "no");
}

TEST_F(DifeseTest, CinquecentoSocketMutiNonFermanoUnLoginVero) {
    avvia();
    // 500 connections from 20 addresses (under the per-address cap) that never start TLS.
    auto muti = suUnThread([porta = m_server->porta()] {
        std::vector<std::unique_ptr<ClientGrezzo>> v;
        for (int i = 0; i < 500; ++i)
            if (auto c = ClientGrezzo::connetti(porta, "127.0.0." + std::to_string(2 + i % 20), false))
                v.push_back(std::move(c));
        return v;
    });
    EXPECT_EQ(muti.size(), 500u);
    // Waits until the server itself counts all 500 links, so the login below really competes with
    // them.
    ASSERT_TRUE(runLoopUntil([&] { return m_server->collegamentiAperti() == 500; }, 10s));
    auto inizio = std::chrono::steady_clock::now();
    auto c = collega("300||pw-socio-1");
    EXPECT_NE(invia(*c, "get_data"), "no");
    // The real login and one command must finish within 2 s despite the 500 idle links.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 2s);
}

TEST_F(DifeseTest, LimitiDiConnessioneETimeout) {
    auto o = opzioniProva();
    // A cap of 3 per address, and three staggered time-outs of 1 s, 2 s and 3 s, so each kind of
    // link is closed in its own window.
    o.maxPerIndirizzo = 3;
    o.timeoutHandshake = 1000ms;
    o.timeoutSenzaLogin = 2000ms;
    o.timeoutInattivo = 3000ms;
    avvia(o);
    uint16_t porta = m_server->porta();
    // Over the per-address cap the connection is closed at once; another address still gets in.
    auto muti = suUnThread([porta] {
        std::vector<std::unique_ptr<ClientGrezzo>> v;
        // Four attempts from one address against a cap of 3: the fourth is closed at once, leaving
        // 3 open.
        for (int i = 0; i < 4; ++i)
            v.push_back(ClientGrezzo::connetti(porta, "127.0.0.2", false));
        return v;
    });
    ASSERT_TRUE(runLoopUntil([&] { return m_server->collegamentiAperti() == 3; }, 5s));
    // The silent ones go after the handshake time-out, a link that never logs in after its own, an
    // idle session after the idle time-out.
    auto senzaLogin = suUnThread([porta] { return ClientGrezzo::connetti(porta, "127.0.0.3"); });
    // This link completes TLS and logs in, so only the idle time-out applies to it.
    auto sessione = suUnThread([porta] {
        auto c = ClientGrezzo::connetti(porta, "127.0.0.4");
        c->chiedi("login_v2||300||pw-socio-1");
        return c;
    });
    ASSERT_TRUE(senzaLogin && sessione);
    // Five links are open here: the three silent ones, the one without a login and the session.
    // The silent ones drop first (5 to 2), then the one that never logged in (2 to 1), then the
    // idle session (1 to 0). Each wait allows 3 s.
    EXPECT_TRUE(runLoopUntil([&] { return m_server->collegamentiAperti() == 2; }, 3s)) << "handshake time-out";
    EXPECT_TRUE(runLoopUntil([&] { return m_server->collegamentiAperti() == 1; }, 3s)) << "no login";
    EXPECT_TRUE(runLoopUntil([&] { return m_server->collegamentiAperti() == 0; }, 3s)) << "idle session";
    // After the idle cut, the session's next request finds the link already closed.
    EXPECT_EQ(suUnThread([&] { return sessione->chiedi("get_data"); }), "<chiuso>");
}

TEST_F(DifeseTest, FrameEnormePrimaDelLoginChiudeLaConnessioneSenzaMemoria) {
    avvia();
    size_t prima = residenteMb();
    bool chiuso = suUnThread([porta = m_server->porta()] {
        auto c = ClientGrezzo::connetti(porta);
        // A 1 MiB block; 256 of them match the 256 MiB length announced in the header.
        std::string blocco(1 << 20, 'x');
        // Any failed write means the server has already dropped the link, which counts as success.
        if (!c->scrivi(tirella::frameHeader(256u << 20))) return true;
        for (int i = 0; i < 256; ++i)
            if (!c->scrivi(blocco)) return true;
        // If every write got through, the server must still close without replying, so the read
        // yields nothing.
        return !c->leggi().has_value();
    });
    EXPECT_TRUE(chiuso);
    // Gives the server up to 2 s to release the link; the result is not asserted, only the memory
    // check below.
    runLoopUntil([&] { return m_server->collegamentiAperti() == 0; }, 2s);
    // Resident memory may grow by less than 20 MiB, far below the 256 MiB the frame announced.
    EXPECT_LT(residenteMb(), prima + 20);
    // After login the bound is higher, but there is one.
    auto c = collega("300||pw-socio-1");
    // After login, a 2 MiB field (2 << 20 bytes) is accepted.
    EXPECT_NE(invia(*c, "set_archi||[\"" + std::string(2 << 20, 'a') + "\"]"), "no");
}

TEST_F(DifeseTest, UnClientCheNonLeggeVieneTagliatoFuoriEGliAltriSonoServiti) {
    avvia();
    // A record of ~100 KB: 10,000 replies would be a gigabyte.
    auto rec = *m_server->record("300");
    // One bow entry of 100000 characters makes every get_all reply about 100 KB long.
    rec["Archi"] = Json::array({std::string(100000, 'a')});
    m_server->salvaRecord("300", rec, nullptr);
    uint16_t porta = m_server->porta();
    auto pigro = suUnThread([porta] {
        auto c = ClientGrezzo::connetti(porta, "127.0.0.2");
        c->chiedi("login_v2||300||pw-socio-1");
        std::string tutte;
        // All 10000 requests are built into one buffer and written in one go, without reading any
        // reply.
        for (int i = 0; i < 10000; ++i)
            tutte += tirella::encodeFrame("get_all");
        c->scrivi(tutte); // may fail midway: the server has cut the link
        return c;
    });
    auto altro = collega("100||pw-admin-1");
    // Waits until only the admin link is left, which means the link that never reads has been cut.
    EXPECT_TRUE(runLoopUntil([&] { return m_server->collegamentiAperti() == 1; }, 10s));
    EXPECT_NE(invia(*altro, "get_data"), "no");
    // Buffered replies stay well under the gigabyte that 10000 undelivered replies would take.
    EXPECT_LT(residenteMb(), 400u);
}

TEST_F(DifeseTest, TentativiParalleliContatiAllInizio) {
    auto o = opzioniProva();
    // A cap of 64 per address, so all 40 links fit.
    o.maxPerIndirizzo = 64;
    avvia(o);
    size_t hashPrima = m_server->hashCalcolati();
    std::vector<std::unique_ptr<Connessione>> c;
    for (int i = 0; i < 40; ++i)
        c.push_back(collega());
    std::vector<std::optional<std::string>> risposte(40);
    // All 40 logins are launched before any reply is awaited, so they reach the server together.
    // Each uses a distinct wrong password. A variant holding something other than a string is
    // recorded as "errore".
    for (int i = 0; i < 40; ++i)
        tirella::spawnWith<std::string>(c[i]->send("login_v2||300||sbagliata" + std::to_string(i)),
                                        [&, i](auto r) { risposte[i] = r.index() == 0 ? std::get<0>(r) : "errore"; });
    ASSERT_TRUE(runLoopUntil(
        [&] { return std::all_of(risposte.begin(), risposte.end(), [](auto& r) { return bool(r); }); }, 30s));
    int no = 0, troppi = 0;
    for (auto& r : risposte) {
        no += *r == "no";
        troppi += *r == kTroppi;
    }
    // Attempts are counted when they begin, not when they end. So exactly kMaxTentativi get "no",
    // all the rest get the throttled reply, and no more hashes are computed than were admitted.
    EXPECT_EQ(no, ClubServer::kMaxTentativi);
    EXPECT_EQ(troppi, 40 - ClubServer::kMaxTentativi);
    EXPECT_LE(m_server->hashCalcolati() - hashPrima, size_t(ClubServer::kMaxTentativi));
}

// Five wrong passwords for one card from an address: that pair is throttled, the other members of
// the address are not; a sweep over many cards meets the address's ceiling.
TEST_F(DifeseTest, IlLimiteEPerIndirizzoETesseraConUnTettoPerIndirizzo) {
    avvia();
    auto c = collega();
    // Uses up the allowance for the pair made of this address and card 300.
    for (int i = 0; i < ClubServer::kMaxTentativi; ++i)
        EXPECT_EQ(invia(*c, "login_v2||300||sbagliata"), "no");
    // Another card from the same address still logs in with its right password.
    EXPECT_EQ(invia(*c, "login_v2||200||pw-coach-1"), "Am_");
    EXPECT_EQ(invia(*c, "login_v2||300||sbagliata"), kTroppi);
    // Once the pair is throttled, even the right password gets the throttled reply.
    EXPECT_EQ(invia(*c, "login_v2||300||pw-socio-1"), kTroppi);
    // change_pass goes through the same throttle.
    auto s = collega("100||pw-admin-1");
    for (int i = 0; i < ClubServer::kMaxTentativi; ++i)
        EXPECT_EQ(invia(*s, "change_pass||sbagliata||nuova-password-1"), "no");
    EXPECT_EQ(invia(*s, "change_pass||pw-admin-1||nuova-password-1"), kTroppi);

    // Ten failures of the address so far; the sweep meets the ceiling of 50.
    auto sweep = collega();
    std::vector<std::string> risposte;
    // Sixty distinct unknown cards, "91000" to "91059", all from one new link. The 10 earlier
    // failures plus 40 more reach the ceiling of 50, so the first 40 get "no" and the last 20 are
    // throttled.
    for (int i = 0; i < 60; ++i)
        risposte.push_back(invia(*sweep, "login_v2||9" + std::to_string(1000 + i) + "||x"));
    EXPECT_EQ(std::count(risposte.begin(), risposte.begin() + 40, "no"), 40);
    EXPECT_EQ(std::count(risposte.begin() + 40, risposte.end(), kTroppi), 20);
}

TEST_F(DifeseTest, LAmministratoreEntraDopoErroriDaCinqueAltriIndirizzi) {
    avvia();
    uint16_t porta = m_server->porta();
    auto risposte = suUnThread([porta] {
        std::vector<std::string> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(
                ClientGrezzo::connetti(porta, "127.0.0." + std::to_string(2 + i))->chiedi("login_v2||100||x"));
        // A malformed card costs nothing and is refused as such.
        out.push_back(
            ClientGrezzo::connetti(porta, "127.0.0.9")->chiedi("login_v2||" + std::string(4 << 10, '1') + "||x"));
        return out;
    });
    EXPECT_EQ(risposte, std::vector<std::string>(6, "no"));
    auto c = collega();
    // Failures spread over other addresses do not lock the card against its right password from a
    // fresh address.
    EXPECT_EQ(invia(*c, "login_v2||100||pw-admin-1"), "A_");
}

TEST(LimitatoreAccessi, RitardoCrescentePerTesseraEScadenza) {
    LimitatoreAccessi l;
    auto t = LimitatoreAccessi::Orologio::now();
    for (int i = 0; i < 5; ++i) {
        // Five addresses, one failed attempt each on card 100. Each is admitted at once and with
        // no wait.
        auto p = l.inizia("10.0.0." + std::to_string(i), "100", t);
        EXPECT_TRUE(p.ammesso);
        EXPECT_EQ(p.attesa, 0ms);
        l.concludi("10.0.0." + std::to_string(i), "100", false, t);
    }
    // Past five failures on the card, each attempt from anywhere waits longer than the one before.
    std::vector<std::chrono::milliseconds> attese;
    // Four more attempts, never concluded, from new addresses. The waits go 0, 1000, 3000 and 7000
    // ms: each gap doubles (1000, 2000, 4000).
    for (int i = 5; i < 9; ++i)
        attese.push_back(l.inizia("10.0.1." + std::to_string(i), "100", t).attesa);
    EXPECT_EQ(attese, (std::vector<std::chrono::milliseconds>{0ms, 1000ms, 3000ms, 7000ms}));
    EXPECT_GT(l.voci(), 0u);
    // At t + 301 s every entry is dropped, and the card starts again with no wait.
    l.pulisci(t + 301s);
    EXPECT_EQ(l.voci(), 0u) << "records expire";
    EXPECT_EQ(l.inizia("10.0.1.5", "100", t + 301s).attesa, 0ms);
    // An attempt taken back (no room in the hash pool) gives back one attempt, not the whole count.
    LimitatoreAccessi m;
    // Same address and card, never concluded: five attempts are admitted and the sixth is refused.
    // annulla frees exactly one slot, so one more is admitted, then refusal returns.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(m.inizia("a", "1", t).ammesso);
    EXPECT_FALSE(m.inizia("a", "1", t).ammesso);
    m.annulla("a", "1");
    EXPECT_TRUE(m.inizia("a", "1", t).ammesso);
    EXPECT_FALSE(m.inizia("a", "1", t).ammesso);
    // Letters, digits, '-', '.' and '_' pass. The empty string, 33 characters, a space, a quote
    // and a non-ASCII letter fail.
    for (auto [tessera, ok] : std::vector<std::pair<std::string, bool>>{{"100014", true},
                                                                        {"abc-1.x_Y", true},
                                                                        {"", false},
                                                                        {std::string(33, '1'), false},
                                                                        {"1 2", false},
                                                                        {"1'--", false},
                                                                        {"é", false}})
        EXPECT_EQ(tirella::server::tesseraBenFormata(tessera), ok) << tessera;
}

TEST_F(DifeseTest, IlLoginFallitoChiudeLaSessioneEIlCambioPasswordLeAltre) {
    avvia();
    auto a = collega("300||pw-socio-1");
    EXPECT_NE(invia(*a, "get_data"), "no");
    // A wrong password on a logged-in link logs it out instead of keeping the old session.
    EXPECT_EQ(invia(*a, "login_v2||300||sbagliata"), "no");
    EXPECT_EQ(invia(*a, "get_data"), "no") << "a failed re-login leaves the link logged out";
    EXPECT_EQ(invia(*a, "login||300||pw-socio-1"), "U_");
    // A malformed card on the older login command also leaves the link logged out.
    EXPECT_EQ(invia(*a, "login||bad card||x"), "no");
    EXPECT_EQ(invia(*a, "get_all"), "no");
    EXPECT_EQ(invia(*a, "login||300||pw-socio-1"), "U_");

    auto b = collega("300||pw-socio-1");
    auto altro = collega("200||pw-coach-1");
    // Two sessions of member 300 (a and b) and one of member 200.
    ASSERT_EQ(m_server->collegamentiAperti(), 3u);
    EXPECT_EQ(invia(*b, "change_pass||pw-socio-1||nuova-password-1"), "ok");
    // Changing the password closes the member's other link, a, and keeps b and every other
    // member's links open.
    EXPECT_EQ(m_server->collegamentiAperti(), 2u) << "the member's other session ends, no one else's";
    EXPECT_NE(invia(*altro, "get_data"), "no");
    EXPECT_NE(invia(*b, "get_data"), "no");
}

TEST_F(DifeseTest, LaPasswordSiRicalcolaConLeIterazioniDiOggi) {
    avvia();
    // Reads the stored iteration count for card 300 straight from the database of whichever server
    // m_server holds.
    auto iterazioni = [&] {
        return std::get<int64_t>(
            m_server->db().interroga("SELECT iterazioni FROM arcieri WHERE tessera = '300'")[0][0]);
    };
    // The test options hash with 1000 iterations.
    EXPECT_EQ(iterazioni(), 1000);
    m_server.reset();
    auto o = opzioniProva();
    o.iterazioniPassword = 2000;
    gchar* dir = g_dir_make_tmp("tirella-db-XXXXXX", nullptr);
    std::string percorso = std::string(dir) + "/club.sqlite";
    {
        ClubServer vecchio(percorso, opzioniProva());
        vecchio.creaArciere("300", "Elena", "Ricci", "pw-socio-1", Json::object());
    }
    struct stat st {};
    ASSERT_EQ(stat(percorso.c_str(), &st), 0);
    // Only the owner's read and write bits may be set on the database file.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the database is the owner's alone";
    m_server = std::make_unique<ClubServer>(percorso, o);
    m_server->start("127.0.0.1", 0, CertificatiTest::get().serverCert, CertificatiTest::get().serverKey);
    auto c = collega();
    // Logging in under options of 2000 iterations rehashes the stored password.
    EXPECT_EQ(invia(*c, "login_v2||300||pw-socio-1"), "U_");
    EXPECT_EQ(iterazioni(), 2000);
    // The second login verifies against the rehashed value.
    EXPECT_EQ(invia(*c, "login_v2||300||pw-socio-1"), "U_") << "the new hash checks";
    m_server.reset();
    // SQLite's WAL and shared-memory side files are removed too, so the directory is empty for
    // g_rmdir.
    for (auto* f : {"club.sqlite", "club.sqlite-wal", "club.sqlite-shm"})
        g_remove((std::string(dir) + "/" + f).c_str());
    g_rmdir(dir);
    g_free(dir);
}

TEST_F(DifeseTest, TestiMemorizzatiLimitati) {
    avvia();
    auto c = collega("300||pw-socio-1");
    // One character over the short-field limit.
    std::string lungo(ClubServer::kMassimoCampoBreve + 1, '1');
    EXPECT_EQ(invia(*c, "set_ultimo_aggiornamento_del_client||" + lungo), "no");
    EXPECT_EQ(invia(*c, "set_dp||" + lungo + "||01/01/1990||{}"), "no");
    // A 26-character timestamp fits within the limit and is stored.
    EXPECT_EQ(invia(*c, "set_ultimo_aggiornamento_del_client||2026-01-01 10:00:00.000001"), "ok");
}

// A member's write of his list keeps the coach's assignments, with his feedback and sheets.
TEST_F(DifeseTest, UnAssegnatoFalsificatoNonAproLeSchedeDellIstruttore) {
    avvia();
    // Card 200 stores an attachment; its id is what the forged assignment refers to.
    int64_t id = m_server->aggiungiAllegato("200", "Postura", "", {"\x89PNG"});
    std::string sid = std::to_string(id);
    auto socio = collega("300||pw-socio-1");
    // A training that the member invents, whose instructions carry the attachment reference.
    Json falso{{"data", "01-02-2025"},
               {"cose_da_fare", "x\n\nAllegat_ijd87:" + sid + ","},
               {"descrizione", ""},
               {"tipo", "Indoor"},
               {"score", Json::array()}};
    // The list's element 2 holds the assignments. The write itself is accepted, but the forged
    // entry in it is discarded.
    ASSERT_NE(invia(*socio, "set_vet||" + Json::array({Json::array(), Json::array(), Json::array({falso}), ""}).dump()),
              "no");
    EXPECT_EQ(invia(*socio, "get_dati_allegato_allenamento||" + sid), "no");
    // Element 2 stays empty, because nothing was stored by a coach.
    EXPECT_EQ((*m_server->record("300"))["vet"][2], Json::array());

    // What a coach stored is the truth.
    Json a1{{"data", "02-02-2025"},
            {"cose_da_fare", "Tre volée\n\nAllegat_ijd87:" + sid + ","},
            {"descrizione", ""},
            {"tipo", "Indoor"},
            {"tipo_gara_ufficiale", "18 m"},
            {"allenamento_privato", true},
            {"score", Json::array()}};
    Json a2 = a1;
    a2["data"] = "03-02-2025";
    a2["cose_da_fare"] = "Riposo";
    auto rec = *m_server->record("300");
    // Stored directly on the server side, as a coach's write would be, so the reference in a1 now
    // opens the attachment.
    rec["vet"] = Json::array({Json::array(), Json::array(), Json::array({a1, a2}), "nota"});
    m_server->salvaRecord("300", rec, nullptr);
    EXPECT_NE(invia(*socio, "get_dati_allegato_allenamento||" + sid), "no");

    // The member reorders, writes feedback and a sheet, rewrites the instructions and adds one.
    Json m1 = a1, m2 = a2, intruso = a1;
    m1["descrizione"] = "Fatto";
    m1["score"] = Json::array({"https://sito/score18.php?tot=280"});
    m1["allenamento_privato"] = false;
    m2["cose_da_fare"] = "Riposo\n\nAllegat_ijd87:" + sid + ",";
    m2["descrizione"] = "Non riposato";
    intruso["data"] = "09-09-2025";
    ASSERT_NE(
        invia(*socio,
              "set_vet||" + Json::array({Json::array(), Json::array(), Json::array({m2, intruso, m1}), "nota"}).dump()),
        "no");
    Json atteso1 = a1;
    atteso1["descrizione"] = "Fatto";
    atteso1["score"] = m1["score"];
    // m1 matches a1 and contributes only its description and score, while the private flag stays
    // the stored one. m2, whose instructions differ, and intruso match nothing, so a2 is kept as
    // stored and the stored order holds.
    EXPECT_EQ((*m_server->record("300"))["vet"][2], Json::array({atteso1, a2}));
}

TEST(UnisciAssegnati, Casi) {
    Json t{{"data", "01-01-2025"},
           {"cose_da_fare", "c"},
           {"descrizione", ""},
           {"tipo", "Indoor"},
           {"score", Json::array()}};
    Json conFeedback = t;
    conFeedback["descrizione"] = "ok";
    Json scoreRotto = t;
    // A score holding numbers instead of texts.
    scoreRotto["score"] = Json::array({1, 2});
    struct Caso {
        const char* nome;
        Json memorizzato, socio, atteso;
    };
    // Reading the cases: with nothing stored, element 2 becomes empty. A one-element list takes
    // the member's first element and the stored element 1 and 2, dropping the stored element 3. A
    // malformed score or a non-list element 2 keeps the stored trainings. Of two identical
    // trainings, the feedback goes to the first and the second stays as stored.
    for (auto& k : std::vector<Caso>{
             {"nothing stored: no assignments", Json(), Json::array({1, 2, Json::array({t}), "n"}),
              Json::array({1, 2, Json::array(), "n"})},
             {"a short list keeps the stored positions", Json::array({0, 1, Json::array({t}), "n"}), Json::array({5}),
              Json::array({5, 1, Json::array({t})})},
             {"the feedback is taken", Json::array({0, 1, Json::array({t})}),
              Json::array({0, 1, Json::array({conFeedback})}), Json::array({0, 1, Json::array({conFeedback})})},
             {"score not a list of texts: kept", Json::array({0, 1, Json::array({t})}),
              Json::array({0, 1, Json::array({scoreRotto})}), Json::array({0, 1, Json::array({t})})},
             {"two identical trainings matched once each", Json::array({0, 1, Json::array({t, t})}),
              Json::array({0, 1, Json::array({conFeedback})}), Json::array({0, 1, Json::array({conFeedback, t})})},
             {"position 2 not a list", Json::array({0, 1, Json::array({t})}), Json::array({0, 1, "x"}),
              Json::array({0, 1, Json::array({t})})},
         })
        EXPECT_EQ(tirella::server::unisciAssegnati(k.memorizzato, k.socio), k.atteso) << k.nome;
}

// The TLS floor, checked with an outside client that can still speak the old versions.
TEST_F(DifeseTest, TlsVecchioRifiutato) {
    avvia();
    // Skips where no openssl binary is on the PATH.
    if (!g_find_program_in_path("openssl")) GTEST_SKIP() << "openssl non installato";
    auto prova = [&](const std::string& opzioni, const std::string& cifrari = "DEFAULT") {
        // @SECLEVEL=0 lets the client offer old protocols and ciphers. stdin from /dev/null makes
        // s_client quit after the handshake. echo $? prints its exit status, and only "0" counts
        // as a completed handshake.
        std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(m_server->porta()) + " " + opzioni +
                          " -cipher " + cifrari + ":@SECLEVEL=0 </dev/null >/dev/null 2>&1; echo $?";
        return suUnThread([cmd] {
            FILE* p = popen(cmd.c_str(), "r");
            char buf[16] = {};
            fgets(buf, sizeof buf, p);
            pclose(p);
            return std::string(buf) == "0\n";
        });
    };
    EXPECT_FALSE(prova("-tls1_1")) << "TLS 1.1";
    EXPECT_FALSE(prova("-tls1")) << "TLS 1.0";
    // TLS 1.2 limited to this cipher, whose key exchange is RSA, must fail, while TLS 1.2 with the
    // default ciphers succeeds.
    EXPECT_FALSE(prova("-tls1_2", "AES128-GCM-SHA256")) << "RSA key exchange";
    EXPECT_TRUE(prova("-tls1_2")) << "TLS 1.2";
    EXPECT_TRUE(prova("-tls1_3")) << "TLS 1.3";
}

TEST(SeedDemo, UnSecondoSeedAggiungeSoloCioCheManca) {
    gchar* dir = g_dir_make_tmp("tirella-seed-XXXXXX", nullptr);
    std::string percorso = std::string(dir) + "/club.sqlite";
    // Row counts of five tables plus the roles JSON, as one string. A failed count shows as "?".
    auto conta = [&](ClubServer& s) {
        std::string out;
        for (auto* t : {"arcieri", "messaggi", "allegati_allenamento", "foto_profilo", "immagini_allegato"})
            out += s.db().testo((std::string("SELECT count(*) FROM ") + t).c_str()).value_or("?") + " ";
        return out + tirella::scriviJson(s.ruoliJson());
    };
    std::string dopoIlPrimo;
    {
        ClubServer s(percorso, opzioniProva());
        // The first seed on an empty file reports the members it created.
        EXPECT_FALSE(s.seedDemo("https://127.0.0.1:9443").empty());
        dopoIlPrimo = conta(s);
        // A row the club changed stays changed; a missing one comes back.
        s.db().esegui("UPDATE messaggi SET testo = 'cambiato' WHERE titolo = 'Benvenuti nella bacheca'");
        s.db().esegui("DELETE FROM arcieri WHERE tessera = '100013'");
    }
    ClubServer s(percorso, opzioniProva());
    auto nuovi = s.seedDemo("https://127.0.0.1:9443");
    // Reopening and seeding again recreates only the deleted member.
    ASSERT_EQ(nuovi.size(), 1u);
    EXPECT_EQ(nuovi[0].tessera, "100013");
    // The same counts and roles prove that nothing was duplicated and the edited message was not
    // restored.
    EXPECT_EQ(conta(s), dopoIlPrimo);
    EXPECT_EQ(s.db().testo("SELECT testo FROM messaggi WHERE titolo = 'Benvenuti nella bacheca'"), "cambiato");
    // A third seed finds nothing missing.
    EXPECT_TRUE(s.seedDemo("https://127.0.0.1:9443").empty());
    // The member's own bow edits survive a restart that seeds again.
    auto rec = s.record("100013");
    ASSERT_TRUE(rec && (*rec)["Archi"].size() == 4u);
    (*rec)["Archi"][1]["libbre"] = "58";
    s.salvaRecord("100013", *rec, nullptr);
    EXPECT_TRUE(s.seedDemo("https://127.0.0.1:9443").empty());
    // Seeding again keeps the member's edit instead of overwriting it.
    EXPECT_EQ((*s.record("100013"))["Archi"][1]["libbre"], "58");
    for (auto* f : {"club.sqlite", "club.sqlite-wal", "club.sqlite-shm"})
        g_remove((std::string(dir) + "/" + f).c_str());
    g_rmdir(dir);
    g_free(dir);
}

} // namespace
