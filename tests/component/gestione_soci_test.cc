// Member management against the reference server: each new command's access rules, what the
// server does with them, and assistance entered through the page's own entry — a restart in the
// middle, a refused re-entry, and (against a scripted peer) each way the member's data can fail.
#include <gtest/gtest.h>

#include <map>

#include "app/admin/assistenza.h"
#include "app/admin/gestione_arcieri_regole.h"
#include "app/admin/gestione_campi_regole.h"
#include "app/admin/profilo_arciere_regole.h"
#include "app/connessione.h"
#include "app/dati_globali.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/scripted_peer.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Fixture with the demo data and each demo card's password. TearDown clears the shared session
// globals (link, operator and current card, roles, record), because the assistance tests set them
// and a later test would otherwise start from a leftover session.
class SociServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        // The password of every demo account is kept by card, so any card can log in later.
        for (auto& a : m_server->seedDemo("https://sito.example"))
            m_password[a.tessera] = a.password;
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    void TearDown() override {
        tirella::connessione.reset();
        tirella::tesseraOperatore.reset();
        tirella::tesseraCorrente.reset();
        tirella::ruoli.reset();
        tirella::DatiGlobali::arciere = Json();
    }
    // Logs in through collegaAlServer with "card||password". It also stores the credentials on the
    // link so a recovery after riavvia() can log in again.
    std::unique_ptr<Connessione> collega(const std::string& tessera) {
        auto c = tirella::test::collegaAlServer(*m_server, tessera + "||" + m_password[tessera]);
        c->username = tessera;
        c->password = m_password[tessera];
        return c;
    }
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }
    // Same port, so links keep their address and recover on their next send.
    void riavvia() {
        uint16_t porta = m_server->porta();
        m_server->stop();
        auto& certs = CertificatiTest::get();
        m_server->start("127.0.0.1", porta, certs.serverCert, certs.serverKey);
    }
    // The session of the administrator 100001, as the login leaves it.
    void sessioneAmministratore() {
        // Fills the globals the assistance functions read: the link, the current card, "A_" and
        // the officer's record.
        tirella::connessione = collega("100001");
        tirella::tesseraCorrente = "100001";
        tirella::ruoli = "A_";
        tirella::DatiGlobali::arciere = *m_server->record("100001");
    }

    std::unique_ptr<ClubServer> m_server;
    std::map<std::string, std::string> m_password;
};

TEST_F(SociServerTest, EachCommandChecksTheRoleAndTheTarget) {
    auto socio = collega("100013");      // plain member
    auto bacheca = collega("100005");    // bulletin officer
    auto atleti = collega("100004");     // athletes manager
    auto istruttore = collega("100002"); // coach
    auto admin = collega("100001");
    // Each case is a link, a request and the expected answer. With "" the answer is only required
    // not to be a refusal, as judged by rispostaRifiuto.
    struct Caso {
        Connessione* chi;
        std::string richiesta;
        const char* atteso; // "" = anything but a refusal
    } casi[] = {
        {socio.get(), "get_new_password", "no"},
        {bacheca.get(), "get_new_password", "no"},
        {socio.get(), "new_arciere||A||B||900001", "no"},
        {istruttore.get(), "delate_arciere||100014", "no"},
        {atleti.get(), "reset_password||100014", "no"},
        {atleti.get(), "set_scadenza_certificato_medico_atleta||100014||2030-01-01", "no"},
        {bacheca.get(), "get_arciere||100013", "no"},
        {socio.get(), "get_foto_profilo_arciere_for_admin||100012", "no"},
        {istruttore.get(), "update_campi||a||b||c||d||e", "no"},
        // An administrator as target, the base account, oneself, nobody.
        {atleti.get(), "delate_arciere||100001", "no"},
        {admin.get(), "delate_arciere||000000", "no"},
        {admin.get(), "delate_arciere||100001", "no"},
        {admin.get(), "reset_password||100001", "no"},
        {admin.get(), "delate_arciere||999999", "no"},
        {admin.get(), "set_scadenza_certificato_medico_atleta||100014||2025-02-29", "no"},
        {admin.get(), "set_scadenza_certificato_medico_atleta||100014||2025-13-45", "no"},
        {admin.get(), "set_scadenza_certificato_medico_atleta||000000||2030-01-01", "no"},
        {admin.get(), "get_arciere||000000", "no"},
        {istruttore.get(), "get_arciere||100013", ""},
        {istruttore.get(), "get_foto_profilo_arciere_for_admin||100012", ""},
        {admin.get(), "update_campi||a||b", "no"},
    };
    for (auto& c : casi) {
        std::string r = invia(*c.chi, c.richiesta);
        // Checks the first character, so an empty atteso selects the non-refusal check.
        if (*c.atteso)
            EXPECT_EQ(r, c.atteso) << c.richiesta;
        else
            EXPECT_FALSE(tirella::rispostaRifiuto(r)) << c.richiesta;
    }
    // The record check confirms the delete attempts on 100001 were refused in effect, not only in
    // their answer.
    EXPECT_TRUE(m_server->record("100001")) << "nobody removed the administrator";
}

TEST_F(SociServerTest, CreateResetAndDeleteWithTheShownPassword) {
    auto admin = collega("100001");
    // The password is shown to the admin before use. It must not contain "||", the request
    // separator, and is at least 8 characters.
    std::string pw = invia(*admin, "get_new_password");
    EXPECT_EQ(pw.find("||"), std::string::npos);
    EXPECT_GE(pw.size(), 8u);
    // A card already in use is refused with "No". Asking again yields a different password, and
    // the new member is created with the last one shown (pw2).
    EXPECT_EQ(invia(*admin, "new_arciere||Nuovo||Socio||100010"), "No") << "card in use";
    std::string pw2 = invia(*admin, "get_new_password");
    EXPECT_NE(pw2, pw);
    EXPECT_EQ(invia(*admin, "new_arciere||Nuovo||Socio||900001"), "ok");
    // A new record has four "vet" entries, an Archi list and, in agg, the club's own fields.
    auto rec = *m_server->record("900001");
    EXPECT_EQ(rec["vet"].size(), 4u);
    EXPECT_TRUE(rec["Archi"].is_array());
    EXPECT_TRUE(rec["agg"].contains("Taglia maglia")) << "the club's own fields, empty";
    // The member logs in with the password shown last.
    auto nuovo = tirella::test::collegaAlServer(*m_server, "900001||" + pw2);
    // The new member logs in with pw2, and his get_data matches the stamp stored in the database.
    EXPECT_EQ(invia(*nuovo, "get_data"), m_server->db().testo("SELECT stamp FROM arcieri WHERE tessera = '900001'"));

    // A reset gives the last password shown; the old one's sessions end.
    std::string pw3 = invia(*admin, "get_new_password");
    EXPECT_EQ(invia(*admin, "reset_password||900001"), "ok");
    EXPECT_EQ(invia(*nuovo, "get_data"), "no") << "the session of the old password ended";
    auto dopo = tirella::test::collegaAlServer(*m_server);
    EXPECT_EQ(invia(*dopo, "login_v2||900001||" + pw2), "no");
    EXPECT_EQ(invia(*dopo, "login_v2||900001||" + pw3), "U_");

    // Deleting ends his sessions and his role entries.
    auto r = m_server->ruoliJson();
    r["Istruttori"].push_back("900001");
    m_server->salvaRuoli(r);
    EXPECT_EQ(invia(*admin, "delate_arciere||900001"), "ok");
    EXPECT_FALSE(m_server->record("900001"));
    EXPECT_EQ(invia(*dopo, "get_data"), "no");
    EXPECT_EQ(m_server->ruoliJson()["Istruttori"], Json::array({"100002"}));
}

TEST_F(SociServerTest, CertificateDateFieldsAndTheProfile) {
    auto admin = collega("100001");
    std::vector<std::string> push;
    auto socio = tirella::test::collegaAlServer(*m_server, "100010||" + m_password["100010"], &push);
    // Setting the certificate date answers "Ok", and get_tessere then reports that date for
    // 100010.
    EXPECT_EQ(invia(*admin, "set_scadenza_certificato_medico_atleta||100010||2031-05-04"), "Ok");
    auto voci = tirella::decodificaTessere(invia(*admin, "get_tessere"));
    ASSERT_TRUE(voci);
    auto it = std::find_if(voci->begin(), voci->end(), [](auto& v) { return v.tessera == "100010"; });
    ASSERT_NE(it, voci->end());
    EXPECT_EQ(it->scadenza, "2031-05-04");
    // A round trip on the member's link gives the push time to arrive before push is checked.
    invia(*socio, "get_data");
    EXPECT_FALSE(push.empty()) << "the member is told his record changed";

    // The five lists land in the base account's five "agg", in list order, values kept.
    EXPECT_EQ(invia(*admin, "update_campi||Taglia maglia, Società, Nuovo||||Peso||||A, B"), "ok");
    auto base = tirella::leggiRecordBase(invia(*admin, "get_base"));
    ASSERT_TRUE(base);
    EXPECT_EQ(tirella::richiestaUpdateCampi(*base), "update_campi||Taglia maglia, Società, Nuovo||||Peso||||A, B");

    // The profile of a demo member with a photo and a bow.
    auto istruttore = collega("100002");
    // A coach may read another member's profile. 100012 is shown as surname and name with one bow,
    // whose subtitle is checked.
    auto profilo = tirella::leggiProfiloArciere(invia(*istruttore, "get_arciere||100012"));
    ASSERT_TRUE(profilo);
    EXPECT_EQ(tirella::titoloProfilo(*profilo), "Greco Chiara");
    auto archi = tirella::schedeArchiProfilo(*profilo);
    ASSERT_EQ(archi.size(), 1u);
    EXPECT_EQ(archi[0].sottotitolo, "Hoyt Formula Xi");
    std::string foto = invia(*istruttore, "get_foto_profilo_arciere_for_admin||100012");
    EXPECT_GT(foto.size(), 100u);
    // A member with no photo is answered "No".
    EXPECT_EQ(invia(*istruttore, "get_foto_profilo_arciere_for_admin||100013"), "No");
}

TEST_F(SociServerTest, AssistanceSurvivesARestartAndAWriteLandsInTheMember) {
    sessioneAmministratore();
    // Entering assistance keeps the officer's card in tesseraOperatore and makes the member's card
    // and record current.
    ASSERT_TRUE(runTask(tirella::entraInAssistenza("100010")));
    EXPECT_EQ(tirella::tesseraOperatore, "100001");
    EXPECT_EQ(tirella::tesseraCorrente, "100010");
    EXPECT_EQ(tirella::DatiGlobali::arciere["tessera"], "100010");
    // The restart drops the link. The next write recovers, re-enters assistance and lands in
    // 100010, not in the officer's record.
    riavvia();
    invia(*tirella::connessione, R"(set_archi||[{"tipo":"Longbow"}])");
    EXPECT_EQ((*m_server->record("100010"))["Archi"], Json::parse(R"([{"tipo":"Longbow"}])"));
    EXPECT_NE((*m_server->record("100001"))["Archi"], Json::parse(R"([{"tipo":"Longbow"}])"));

    // Leaving gives the officer back.
    ASSERT_TRUE(runTask(tirella::esciDaAssistenza()));
    EXPECT_FALSE(tirella::tesseraOperatore);
    EXPECT_EQ(tirella::tesseraCorrente, "100001");
    invia(*tirella::connessione, R"(set_archi||[{"tipo":"Nudo"}])");
    EXPECT_EQ((*m_server->record("100001"))["Archi"], Json::parse(R"([{"tipo":"Nudo"}])"));
    EXPECT_EQ((*m_server->record("100010"))["Archi"], Json::parse(R"([{"tipo":"Longbow"}])"));
}

TEST_F(SociServerTest, RefusedReEntryLetsNoWriteLandQueuedOnesIncluded) {
    sessioneAmministratore();
    ASSERT_TRUE(runTask(tirella::entraInAssistenza("100010")));
    Json primaSocio = *m_server->record("100010"), primaAdmin = *m_server->record("100001");
    // The member became an administrator meanwhile: assistance on him is refused from now on.
    auto r = m_server->ruoliJson();
    r["Admin"].push_back("100010");
    m_server->salvaRuoli(r);
    riavvia();
    // Three writes queued one behind the other; the first meets the refused re-entry.
    struct Esito {
        // Holds shared_ptr copies of the link and the results, so both stay alive however long the
        // spawned task runs. Any exception is stored as "errore".
        static tirella::Task<void> prova(std::shared_ptr<Connessione> c, std::string t,
                                         std::shared_ptr<std::vector<std::string>> out, size_t i) {
            try {
                (*out)[i] = co_await c->send(std::move(t));
            } catch (const std::exception&) {
                (*out)[i] = "errore";
            }
        }
    };
    auto esiti = std::make_shared<std::vector<std::string>>(3);
    // Started together, so the second and third wait in the queue behind the first.
    tirella::spawn(Esito::prova(tirella::connessione, R"(set_archi||[{"tipo":"A"}])", esiti, 0), "");
    tirella::spawn(Esito::prova(tirella::connessione, R"(set_archi||[{"tipo":"B"}])", esiti, 1), "");
    tirella::spawn(Esito::prova(tirella::connessione, R"(set_dp||Sinistro||01/01/2000||{})", esiti, 2), "");
    ASSERT_TRUE(tirella::test::runLoopUntil(
        [&] { return !(*esiti)[0].empty() && !(*esiti)[1].empty() && !(*esiti)[2].empty(); }));
    // All three fail, the queued two included, and neither record changes.
    EXPECT_EQ(*esiti, (std::vector<std::string>{"errore", "errore", "errore"}));
    EXPECT_EQ(*m_server->record("100010"), primaSocio);
    EXPECT_EQ(*m_server->record("100001"), primaAdmin) << "nothing of the member's reached the officer's record";
    // Assistance ends as on "Esci".
    ASSERT_TRUE(
        tirella::test::runLoopUntil([] { return !tirella::tesseraOperatore.has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(tirella::tesseraCorrente, "100001");
}

} // namespace

namespace {

using tirella::test::PeerConn;
using tirella::test::ScriptedPeer;

// Entering assistance against a peer that fails the member's data in one way each time: the page's
// entry answers false, the session is the officer's as before, and the server was given back to him
// ("login||" with his card) before anything else could be sent.
TEST(AssistenzaC2, EveryFailingReplyGivesTheServerBackToTheOfficer) {
    CertificatiTest::fidati();
    // data is the peer's answer to get_data and tutto its answer to get_all. Each case breaks the
    // member's data one way: a refusal, nothing, another card, no card, or text that is not JSON.
    struct Caso {
        const char* nome;
        const char* data;
        const char* tutto;
    } casi[] = {
        {"stamp no", "no", R"({"tessera":"200"})"},
        {"stamp vuoto", "", R"({"tessera":"200"})"},
        {"record no", "s1", "no"},
        {"record vuoto", "s1", ""},
        {"record di un altro", "s1", R"({"tessera":"100"})"},
        {"record senza tessera", "s1", R"({"nome":"X"})"},
        {"record non JSON", "s1", "{"},
    };
    for (auto& caso : casi) {
        std::vector<std::string> richieste;
        auto& certs = CertificatiTest::get();
        // Records every request. login_admin and plain login succeed, so only the member's data
        // can fail.
        ScriptedPeer peer(
            [&](PeerConn& c, const std::string& r) {
                richieste.push_back(r);
                if (r.rfind("login_admin||", 0) == 0)
                    c.frame("U_");
                else if (r == "get_data")
                    c.frame(caso.data);
                else if (r == "get_all")
                    c.frame(caso.tutto);
                else if (r.rfind("login||", 0) == 0)
                    c.frame("A_");
                else
                    c.frame("ok");
            },
            certs.serverCert, certs.serverKey);
        // Shared link, stored as the session's link. Its credentials are what the give-back login
        // sends.
        auto link = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
        link->impostaPortaPerTest(peer.porta);
        link->username = "100";
        link->password = "pw-operatore";
        runTask(link->start());
        tirella::connessione = link;
        tirella::tesseraCorrente = "100";
        tirella::ruoli = "A_";
        tirella::DatiGlobali::arciere = Json{{"tessera", "100"}};
        // Each failure must leave the officer's session exactly as before, and the last request
        // must be his own login, so the server serves him again.
        EXPECT_FALSE(runTask(tirella::entraInAssistenza("200"))) << caso.nome;
        EXPECT_FALSE(tirella::tesseraOperatore) << caso.nome;
        EXPECT_EQ(tirella::tesseraCorrente, "100") << caso.nome;
        EXPECT_EQ(tirella::ruoli, "A_") << caso.nome;
        EXPECT_EQ(tirella::DatiGlobali::arciere["tessera"], "100") << caso.nome;
        ASSERT_FALSE(richieste.empty());
        EXPECT_EQ(richieste.back(), "login||100||pw-operatore") << caso.nome;
        // The officer's next request goes out as the officer's, on the same link.
        EXPECT_EQ(runTask(link->send("get_tessere")), "ok") << caso.nome;
        EXPECT_TRUE(link->connesso()) << caso.nome;
        // This test has no fixture, so the globals are cleared by hand before the next case.
        tirella::connessione.reset();
        tirella::tesseraCorrente.reset();
        tirella::ruoli.reset();
    }
}

} // namespace
