// The reference server's competition commands through the real client link: the notice, the
// members' report read back by the client's reader, the officers' registrations, state changes
// with their push, and the calendar's additions and removals.
#include <gtest/gtest.h>

#include "app/connessione.h"
#include "app/iscritti_gare_regole.h"
#include "server/calendario_demo.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Each test gets a fresh in-memory server with a base account "000", an officer "100" given the
// Gestore_gare role and a member "200" with one competition, started over TLS with the test
// certificates.
class GareServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        // Each record's vet holds three lists and a string; the competition list is slot 0, as the
        // member's record below and the get_all checks show.
        Json vuoto{{"vet", Json::array({Json::array(), Json::array(), Json::array(), ""})}};
        m_server->creaArciere("000", "base", "base", "", vuoto);
        m_server->creaArciere("100", "Paolo", "Verdi", "pw-gare-01", vuoto);
        Json socio = vuoto;
        // Competition C1 has three turns and one partecipi string per turn. Turn 1 is live, with
        // notes that themselves contain "Stato:". Turn 2 is empty. Turn 3 carries the "d:" prefix,
        // with a pending withdrawal in stato_disiscrizione at index 2. The tests below read the
        // "d:" entry as cancelled and split the state only at the last ", Stato:".
        socio["vet"][0] = Json::array({Json{{"codice", "C1"},
                                             {"luogo", "Milano <MI>"},
                                             {"data", "01/01/2030"},
                                             {"tipo", "18 m"},
                                             {"turni", 3},
                                             {"partecipi", {"Arco Nudo, Note: a&b Stato: x, Stato:🟢", "", "d:Arco Nudo, Stato:⏳"}},
                                             {"stato_disiscrizione", {"", "", "⏳"}}}});
        m_server->creaArciere("200", "Anna", "Rossi", "pw-socio-01", socio);
        auto ruoli = m_server->ruoliJson();
        ruoli["Gestore_gare"] = Json::array({"100"});
        m_server->salvaRuoli(ruoli);
        // Port 0 leaves the choice of a free port to the system.
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    // The login is "card||password"; an empty string connects without logging in. When push is
    // given, the pushes the server sends on this link are appended to it.
    std::unique_ptr<Connessione> collega(const std::string& login, std::vector<std::string>* push = nullptr) {
        return tirella::test::collegaAlServer(*m_server, login, push);
    }
    // Runs the send task to completion and returns the server's reply text.
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }
    std::unique_ptr<ClubServer> m_server;
};

TEST_F(GareServerTest, NoticeAndReportReadBackByTheClient) {
    auto socio = collega("200||pw-socio-01");
    EXPECT_EQ(invia(*socio, "notifi||Rossi Anna si e' iscritta"), "ok");
    // The notice is stored with the sender's card taken from the session, not from the notice
    // text.
    EXPECT_EQ(m_server->db().testo("SELECT mittente || ':' || testo FROM notifiche"), "200:Rossi Anna si e' iscritta");

    // The reply goes through the client's own reader, so the server's format is checked against
    // what the app parses.
    auto gare = tirella::leggiIscrittiGare(invia(*socio, "get_iscritti_gare"));
    ASSERT_EQ(gare.size(), 1u);
    EXPECT_EQ(gare[0].titolo, "Milano <MI> - 01/01/2030 - 18 m 1");
    // Three turns yield two entries: the empty turn 2 yields none, and each detail line is
    // prefixed with its turn number.
    ASSERT_EQ(gare[0].arcieri.size(), 2u);
    EXPECT_EQ(gare[0].arcieri[0], (tirella::ArciereIscritto{"Rossi Anna", "Turno 1: Arco Nudo, Note: a&b Stato: x, Stato:🟢", false}));
    // Turn 3 loses its "d:" prefix in the details and is flagged as cancelled instead.
    EXPECT_TRUE(gare[0].arcieri[1].annullato);
    EXPECT_EQ(gare[0].arcieri[1].dettagli, "Turno 3: Arco Nudo, Stato:⏳");
}

TEST_F(GareServerTest, PlainMembersAreRefusedTheOfficersWords) {
    auto socio = collega("200||pw-socio-01");
    // Each officer command answers "no" to a member without the role.
    for (const char* r : {"get_vet_iscritti_gare", "get_gare_from_arciere||200", "set_gare_from_arciere||200||[]",
                          "aggiungi_gara||026005||2", "elimina_gara||C1"})
        EXPECT_EQ(invia(*socio, r), "no") << r;
    // C1 is still in the member's list, so the refused elimina_gara changed nothing.
    EXPECT_EQ(Json::parse(invia(*socio, "get_all"))["vet"][0].size(), 1u);
}

TEST_F(GareServerTest, OfficerChangesAStateAndTheMemberHearsOfIt) {
    std::vector<std::string> pushSocio;
    auto socio = collega("200||pw-socio-01", &pushSocio);
    auto gg = collega("100||pw-gare-01");
    auto righe = tirella::leggiIscrittiAdmin(invia(*gg, "get_vet_iscritti_gare"));
    ASSERT_EQ(righe.size(), 1u);
    ASSERT_EQ(righe[0].turni.size(), 3u);
    // The state is cut at the last ", Stato:", so the "Stato: x" inside the notes stays in the
    // details.
    EXPECT_EQ(righe[0].turni[0][0].stato, "🟢");
    EXPECT_EQ(righe[0].turni[0][0].dettagli, "Arco Nudo, Note: a&b Stato: x");
    EXPECT_TRUE(righe[0].turni[2][0].annullata);

    auto lista = Json::parse(invia(*gg, "get_gare_from_arciere||200"));
    // Index 2 is the third turn counted from zero, as the stato_disiscrizione check after the
    // write shows.
    auto nuova = tirella::applicaCambioStato(lista, "C1", 2, "🟢", true);
    ASSERT_TRUE(nuova);
    EXPECT_EQ(invia(*gg, tirella::richiestaSetGareArciere("200", *nuova)), "ok");
    // The write pushes to the member's open link; the loop runs until the push arrives or 5
    // seconds pass.
    EXPECT_TRUE(tirella::test::runLoopUntil([&] { return !pushSocio.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(Json::parse(invia(*socio, "get_all"))["vet"][0][0]["stato_disiscrizione"][2], "🟢");

    // Refused: the base account, an unknown card, an object instead of a list, a list holding a
    // non-object, and reading the base account's list.
    for (const char* r : {"set_gare_from_arciere||000||[]", "set_gare_from_arciere||999||[]",
                          "set_gare_from_arciere||200||{}", "set_gare_from_arciere||200||[1]",
                          "get_gare_from_arciere||000"})
        EXPECT_EQ(invia(*gg, r), "no") << r;
}

TEST_F(GareServerTest, CalendarAdditionsKeepEntriesAndRemovalsKeepRegistrations) {
    auto gg = collega("100||pw-gare-01");
    const auto& fed = tirella::server::calendarioFederazione();
    // The first calendar entry is used, so the test holds whatever codes the calendar carries.
    std::string codice = fed.front().codice;
    EXPECT_EQ(invia(*gg, "aggiungi_gara||" + codice + "||3"), "ok");
    // Adding a code that is already present is accepted and replaces its turn count: 3 then 2
    // leaves one entry with turni 2.
    EXPECT_EQ(invia(*gg, "aggiungi_gara||" + codice + "||2"), "ok");
    // Refused: an unknown code, zero turns, a non-numeric count and a missing count.
    for (const char* r : {"aggiungi_gara||999999||1", "aggiungi_gara||026001||0", "aggiungi_gara||026001||x",
                          "aggiungi_gara||026001"})
        EXPECT_EQ(invia(*gg, r), "no") << r;
    auto base = Json::parse(invia(*gg, "get_base"));
    ASSERT_EQ(base["vet"][0].size(), 1u);
    EXPECT_EQ(base["vet"][0][0]["turni"], 2);
    EXPECT_EQ(base["vet"][0][0]["codice"], codice);
    // The member's list gained the new competition after C1.
    auto socio = Json::parse(invia(*gg, "get_gare_from_arciere||200"));
    ASSERT_EQ(socio.size(), 2u);
    EXPECT_EQ(socio[1]["partecipi"].size(), 3u) << "entries stay, the list is never cut";

    // C1 has registrations: it stays in that member's list.
    invia(*gg, "elimina_gara||C1");
    // The calendar competition has no registrations, so removing it takes it out of both the base
    // and the member's list.
    invia(*gg, "elimina_gara||" + codice);
    EXPECT_TRUE(Json::parse(invia(*gg, "get_base"))["vet"][0].empty());
    socio = Json::parse(invia(*gg, "get_gare_from_arciere||200"));
    ASSERT_EQ(socio.size(), 1u);
    EXPECT_EQ(socio[0]["codice"], "C1");
}

} // namespace
