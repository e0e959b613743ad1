// The real client link against the reference club server, in-process over TLS on loopback.
#include <gtest/gtest.h>

#include "app/connessione.h"
#include "engine/log.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace std::chrono_literals;
using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Fixture for each test below: an in-memory server seeded with the base account "000000" and
// members 100, 200 and 300. Admin is set to 100 and Gestore_bacheca to 300, and the server is then
// started on loopback. Everything is stored before start(), so the first link already sees these
// records and roles. TearDown destroys the server, which ends every link the test opened.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        m_server->creaArciere("000000", "base", "base", "", Json{{"nome", "base"}, {"Archi", Json::array()}});
        m_server->creaArciere("100", "Mario", "Rossi", "pw-admin", recordDi("100", "Mario"));
        m_server->creaArciere("200", "Elena", "Ricci", "pw-socio", recordDi("200", "Elena"));
        m_server->creaArciere("300", "Luca", "Gallo", "pw-altro", recordDi("300", "Luca"));
        // The role document is read back and only two lists are replaced, so the other role keys
        // keep whatever the server created them with.
        auto ruoli = m_server->ruoliJson();
        ruoli["Admin"] = Json::array({"100"});
        ruoli["Gestore_bacheca"] = Json::array({"300"});
        m_server->salvaRuoli(ruoli);
        // Port 0 lets the system choose a free port. porta() reads it back, and the reconnection
        // test reopens on that same port so the client's saved address still works.
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    void TearDown() override { m_server.reset(); }

    // Record for a member. The extra keys "zeta", "alfa" (with inner keys z before a) and the
    // four-element "vet" let get_all show whether the server keeps insertion order.
    static Json recordDi(const std::string& tessera, const std::string& nome) {
        // Keys deliberately out of alphabetical order: the record must come back as stored.
        return Json{{"tessera", tessera},
                    {"nome", nome},
                    {"zeta", 1},
                    {"Archi", Json::array()},
                    {"alfa", Json{{"z", 1}, {"a", 2}}},
                    {"vet", Json::array({Json::array(), Json::array(), Json::array(), ""})}};
    }

    // Opens a client link to the fixture's server. When push is given, every server push received
    // on that link is appended to it.
    std::unique_ptr<Connessione> collega(std::vector<std::string>* push = nullptr) {
        return tirella::test::collegaAlServer(*m_server, "", push);
    }
    // Runs the send to completion on the test loop, so each call returns the server's text reply
    // before the next line runs.
    std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }

    std::unique_ptr<ClubServer> m_server;
};

// One session end to end: refusal before login and on a wrong password, then "U_" for a plain
// member. Each accepted write answers a new stamp, and the next get_data returns that same stamp.
// get_all returns the stored keys in stored order, followed by mano, data_di_nascita and agg.
TEST_F(ServerTest, LoginStampERecordConLOrdineDelleChiavi) {
    auto c = collega();
    EXPECT_EQ(invia(*c, "get_data"), "no") << "prima del login";
    EXPECT_EQ(invia(*c, "login_v2||200||sbagliata"), "no");
    EXPECT_EQ(invia(*c, "login_v2||200||pw-socio"), "U_");
    std::string s1 = invia(*c, "get_data");
    std::string s2 = invia(*c, R"(set_vet||[[],[{"data":"01-02-2026","score":[]}],[],"nota"])");
    EXPECT_NE(s2, s1);
    EXPECT_EQ(invia(*c, "get_data"), s2);
    std::string s3 = invia(*c, R"(set_archi||[{"tipo":"Olimpico","libbre":"32"}])");
    std::string s4 = invia(*c, R"(set_dp||Sinistro||01/02/1990||{"Taglia":"L","A":"1"})");
    EXPECT_NE(s3, s2);
    EXPECT_NE(s4, s3);
    EXPECT_EQ(
        invia(*c, "get_all"),
        R"({"tessera":"200","nome":"Elena","zeta":1,"Archi":[{"tipo":"Olimpico","libbre":"32"}],"alfa":{"z":1,"a":2},)"
        R"("vet":[[],[{"data":"01-02-2026","score":[]}],[],"nota"],"mano":"Sinistro","data_di_nascita":"01/02/1990",)"
        R"("agg":{"Taglia":"L","A":"1"}})");
    // An object where a list is required is refused with "no", and the check at the next line
    // shows the record's stamp stays at s4.
    EXPECT_EQ(invia(*c, "set_vet||{\"non\":\"lista\"}"), "no");
    EXPECT_EQ(invia(*c, "get_data"), s4) << "una scrittura rifiutata non cambia lo stamp";
    EXPECT_NE(invia(*c, "get_tokenNotifica"), "");
    // The client may echo back the last stamp it saw, and the server accepts it with "ok".
    EXPECT_EQ(invia(*c, "set_ultimo_aggiornamento_del_client||" + s4), "ok");
    EXPECT_EQ(invia(*c, "comando_inesistente"), "no");
    EXPECT_EQ(invia(*c, "exit"), "ok");
    EXPECT_EQ(invia(*c, "get_all"), "no") << "dopo exit la connessione non è più di nessuno";
}

// A and B are the same member (B uses the older "login" command), altro is member 300. A write
// from A must reach B as a single record-update push, not a bulletin push, and must reach neither
// A nor altro.
TEST_F(ServerTest, PushAllAltraConnessioneDelloStessoSocio) {
    std::vector<std::string> pushA, pushB, pushAltro;
    auto a = collega(&pushA);
    auto b = collega(&pushB);
    auto altro = collega(&pushAltro);
    invia(*a, "login_v2||200||pw-socio");
    invia(*b, "login||200||pw-socio");
    invia(*altro, "login_v2||300||pw-altro");
    invia(*a, R"(set_archi||[{"tipo":"Nudo"}])");
    // Pushes arrive asynchronously, so the loop is run for up to 3 s until B's first push appears.
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return !pushB.empty(); }, 3s));
    EXPECT_EQ(pushB.size(), 1u);
    EXPECT_NE(pushB[0].find("Aggiornamento"), std::string::npos);
    EXPECT_EQ(pushB[0].find("Aggiornamento_bacheca"), std::string::npos);
    invia(*b, "get_data"); // any push to A or the other member would have arrived by now
    EXPECT_TRUE(pushA.empty());
    EXPECT_TRUE(pushAltro.empty());
}

// After kMaxTentativi wrong passwords for card 200, even the right one is answered with a message
// containing "Troppi". The lockout is per card, so 300 on the same link still logs in and gets its
// bulletin-officer code "Gb_".
TEST_F(ServerTest, TroppiTentativiFalliti) {
    auto c = collega();
    for (int i = 0; i < ClubServer::kMaxTentativi; ++i)
        EXPECT_EQ(invia(*c, "login_v2||200||sbagliata"), "no");
    EXPECT_NE(invia(*c, "login_v2||200||pw-socio").find("Troppi"), std::string::npos);
    // Another member behind the same address is not shut out by someone else's typos.
    EXPECT_EQ(invia(*c, "login_v2||300||pw-altro"), "Gb_");
}

// Permissions are enforced server-side. A plain member can neither read nor write roles nor enter
// assistance. The admin cannot assist himself, the base account or an unknown card.
TEST_F(ServerTest, IlServerControllaIPermessi) {
    auto socio = collega();
    invia(*socio, "login_v2||200||pw-socio");
    EXPECT_EQ(invia(*socio, "get_ruoli"), "no");
    EXPECT_EQ(invia(*socio, "login_admin||300"), "no");
    EXPECT_EQ(invia(*socio, R"(set_ruoli||{"Admin":["200"]})"), "no");

    auto admin = collega();
    EXPECT_EQ(invia(*admin, "login_v2||100||pw-admin"), "A_");
    EXPECT_EQ(invia(*admin, "login_admin||100"), "no") << "un amministratore non è assistibile";
    EXPECT_EQ(invia(*admin, "login_admin||000000"), "no") << "il conto base non è un socio";
    EXPECT_EQ(invia(*admin, "login_admin||999"), "no");
    // Roles: the Admin list stays as stored, and the administrator keeps his place in the others.
    auto r = Json::parse(invia(*admin, "get_ruoli"));
    r["Admin"] = Json::array({"200"});
    r["Istruttori"] = Json::array({"200"});
    r["Gestore_bacheca"] = Json::array();
    r["Contabile"] = Json::array({"100"});
    EXPECT_EQ(invia(*admin, "set_ruoli||" + r.dump()), "ok");
    auto dopo = m_server->ruoliJson();
    // Admin remains ["100"] although the request asked for ["200"].
    EXPECT_EQ(dopo["Admin"], Json::array({"100"}));
    EXPECT_EQ(dopo["Istruttori"], Json::array({"200"}));
    EXPECT_EQ(dopo["Contabile"], Json::array()) << "il ruolo di un amministratore non cambia dall'applicazione";
    // Role codes follow the saved lists: 200 now in Istruttori reads "Am_", while 300, dropped
    // from Gestore_bacheca, falls back to "U_".
    EXPECT_EQ(m_server->codiciRuolo("200"), "Am_");
    EXPECT_EQ(m_server->codiciRuolo("300"), "U_");
}

// Assistance: admin 100 enters member 200's account with login_admin and gets that member's code
// "U_". Credentials are set on the link so a reconnection can log in again.
TEST_F(ServerTest, AssistenzaEReloginSostituibileDopoLaRiconnessione) {
    auto c = collega();
    c->username = "100";
    c->password = "pw-admin";
    invia(*c, "login_v2||100||pw-admin");
    EXPECT_EQ(invia(*c, "login_admin||200"), "U_");
    // Assistance mode puts the assisted member back after the officer's own re-login.
    c->rilogin = [](Connessione* conn) -> tirella::Task<void> {
        co_await Connessione::riloginPredefinito(conn);
        auto r = co_await conn->_tentaInvio("login_admin||200", 8s);
        if (r == "no") throw std::runtime_error("assistenza non ripristinata");
    };
    // The server drops every link; the next write must still land in the assisted member's record.
    uint16_t porta = m_server->porta();
    // Stop and start on the same port. The first send afterwards finds its link dead, reconnects
    // and runs the hook above before the write goes out.
    m_server->stop();
    auto& certs = CertificatiTest::get();
    m_server->start("127.0.0.1", porta, certs.serverCert, certs.serverKey);
    invia(*c, R"(set_archi||[{"tipo":"Longbow"}])");
    EXPECT_EQ((*m_server->record("200"))["Archi"], Json::parse(R"([{"tipo":"Longbow"}])"));
    // The officer's own bows stay empty, proving the write went to 200 only.
    EXPECT_EQ((*m_server->record("100"))["Archi"], Json::array());
}

// seedDemo on a fresh server returns one account per promised role code. Each has a password and a
// code with no spaces, so every expected code must occur in the set.
TEST_F(ServerTest, SeedDemoCreaGliAccountPromessi) {
    ClubServer demo(":memory:", tirella::test::opzioniServerProva());
    auto account = demo.seedDemo("https://127.0.0.1:9443");
    std::set<std::string> codici;
    for (auto& a : account) {
        EXPECT_FALSE(a.password.empty());
        EXPECT_EQ(a.codici.find(' '), std::string::npos);
        codici.insert(a.codici);
    }
    for (const char* atteso : {"A_", "Am_", "Gg_", "Ga_", "Gb_", "Gm_", "C_", "U_"})
        EXPECT_TRUE(codici.count(atteso)) << atteso;
    // The base account's record is read straight from the database. The demo seeds it with four
    // bows, the fourth a Longbow.
    auto base = demo.db().testo("SELECT record FROM arcieri WHERE nome = 'base'");
    ASSERT_TRUE(base);
    auto b = Json::parse(*base);
    ASSERT_EQ(b["Archi"].size(), 4u);
    EXPECT_EQ(b["Archi"][3]["tipo"], "Longbow");
}

} // namespace
