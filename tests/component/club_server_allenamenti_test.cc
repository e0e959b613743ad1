// The reference server's training commands through the real client link: a coach's technical
// sheets as the training detail reads them, and the trainings a member shares with his coaches.
#include <glib.h>
#include <gtest/gtest.h>

#include "app/allenamento_statistiche_helper.h"
#include "app/connessione.h"
#include "app/score_link.h"
#include "app/score_record.h"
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

// Returns the hex SHA-256 of the bytes. GLib's string is copied into a std::string and then freed,
// so the caller owns nothing. The server's "immagini" replies are compared against these digests.
std::string sha256(const std::string& s) {
    gchar* h = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string out = h;
    g_free(h);
    return out;
}

// Builds one training record in the shape the server stores: a date, to-do text, an empty
// description, the Indoor type and no score links. The private key is written only when `privato`
// is not JSON null, so passing Json() gives a record with no "allenamento_privato" at all. The
// sharing test treats that as a separate case from false.
Json allenamento(const std::string& data, const Json& privato, const std::string& coseDaFare = "") {
    Json a{{"data", data},
           {"cose_da_fare", coseDaFare},
           {"descrizione", ""},
           {"tipo", "Indoor"},
           {"score", Json::array()}};
    if (!privato.is_null()) a["allenamento_privato"] = privato;
    return a;
}

// Each test gets a fresh in-memory server with five archers: the "000000" account with an empty
// password, an Admin, a coach in Istruttori, and two members. The last member holds only the
// bulletin role. Roles are saved before start.
class AllenamentiServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        m_server->creaArciere("000000", "base", "base", "", Json{{"tessera", "000000"}});
        m_server->creaArciere("100", "Mario", "Rossi", "pw-admin-1", Json{{"tessera", "100"}});
        m_server->creaArciere("200", "Giulia", "Bianchi", "pw-coach-1", Json{{"tessera", "200"}});
        m_server->creaArciere("300", "Elena", "Ricci", "pw-socio-1", Json{{"tessera", "300"}});
        m_server->creaArciere("400", "Luca", "Gallo", "pw-socio-2", Json{{"tessera", "400"}});
        auto ruoli = m_server->ruoliJson();
        ruoli["Admin"] = Json::array({"100"});
        ruoli["Istruttori"] = Json::array({"200"});
        ruoli["Gestore_bacheca"] = Json::array({"400"});
        m_server->salvaRuoli(ruoli);
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }

    // Opens a client link to the running server, with the login text "tessera||password".
    std::unique_ptr<Connessione> collega(const std::string& login) {
        return tirella::test::collegaAlServer(*m_server, login);
    }
    // Sends one request and drives it to completion with runTask. It returns the raw reply, so a
    // refusal reads as "no".
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }

    std::unique_ptr<ClubServer> m_server;
};

TEST_F(AllenamentiServerTest, DatiDellAllegatoPerIstruttoreEPerIlSocioACuiEAssegnato) {
    std::string foto1 = "\x89PNG prima", foto2 = "\x89PNG seconda";
    // Returns the new sheet's id. This sheet has two pictures and `altro` has none, so their
    // replies should carry two digests and an empty array.
    int64_t id = m_server->aggiungiAllegato("200", "Postura", "Piedi paralleli", {foto1, foto2});
    int64_t altro = m_server->aggiungiAllegato("200", "Senza immagini", "", {});
    std::string sid = std::to_string(id);

    auto coach = collega("200||pw-coach-1");
    auto letto = Json::parse(invia(*coach, "get_dati_allegato_allenamento||" + sid));
    EXPECT_EQ(letto["id"], id);
    EXPECT_EQ(letto["titolo"], "Postura");
    EXPECT_EQ(letto["descrizione"], "Piedi paralleli");
    // The reply lists the SHA-256 of each stored picture, not the picture bytes.
    EXPECT_EQ(letto["immagini"], Json::array({sha256(foto1), sha256(foto2)}))
        << "one fingerprint per picture, in order";
    EXPECT_EQ(Json::parse(invia(*coach, "get_dati_allegato_allenamento||" + std::to_string(altro)))["immagini"],
              Json::array());
    auto admin = collega("100||pw-admin-1");
    EXPECT_EQ(Json::parse(invia(*admin, "get_dati_allegato_allenamento||" + sid))["titolo"], "Postura");

    // Each of these must be refused: an id past the ones just made, an empty id, text, an SQL-like
    // suffix, a negative number, and an id with an extra field.
    for (std::string rotto : {std::to_string(altro + 100), std::string(""), std::string("abc"), sid + " OR 1=1",
                              std::string("-1"), sid + "||x"})
        EXPECT_EQ(invia(*coach, "get_dati_allegato_allenamento||" + rotto), "no") << rotto;

    // A member reads a sheet only once a training a coach assigned him carries it.
    auto socio = collega("300||pw-socio-1");
    // The member's record has no assigned training carrying the sheet yet, so he is refused.
    EXPECT_EQ(invia(*socio, "get_dati_allegato_allenamento||" + sid), "no");
    // In the vet array, personal trainings sit at index 1 and assigned ones at index 2, as the
    // later set_vet payloads show. coseDaFareConAllegati puts the sheet id into the to-do text.
    Json vet = Json::array(
        {Json::array(), Json::array(),
         Json::array({allenamento("01-02-2025", true, tirella::coseDaFareConAllegati("Tre volée", {sid}))}), ""});
    // The record is written on the server side, so the assignment does not come through the
    // member's own request.
    auto rec = *m_server->record("300");
    rec["vet"] = vet;
    m_server->salvaRecord("300", rec, nullptr);
    EXPECT_EQ(Json::parse(invia(*socio, "get_dati_allegato_allenamento||" + sid))["titolo"], "Postura");
    // Only a sheet that an assigned training references is readable, and `altro` is referenced
    // nowhere.
    EXPECT_EQ(invia(*socio, "get_dati_allegato_allenamento||" + std::to_string(altro)), "no");
    // An id in his own personal trainings is no assignment.
    auto estraneo = collega("400||pw-socio-2");
    Json vetPersonale = Json::array(
        {Json::array(), Json::array({allenamento("01-02-2025", true, tirella::coseDaFareConAllegati("x", {sid}))})});
    // The save itself must succeed. Otherwise the refusal below would prove nothing about personal
    // trainings.
    ASSERT_NE(invia(*estraneo, "set_vet||" + vetPersonale.dump()), "no");
    EXPECT_EQ(invia(*estraneo, "get_dati_allegato_allenamento||" + sid), "no");
}

TEST_F(AllenamentiServerTest, AllenamentiCondivisiSoloQuelliVisibiliESoloAgliIstruttori) {
    auto socio = collega("300||pw-socio-1");
    auto coach = collega("200||pw-coach-1");
    // A member whose record has no "vet" gives an empty list, not a refusal.
    EXPECT_EQ(invia(*coach, "get_allenamenti_publici||300"), "[]") << "a record without \"vet\"";

    // The flags are true, false, absent, the string "true" and true. Only the first and the last
    // come back below, so only a real boolean true shares a training.
    Json personali = Json::array({allenamento("03-02-2025", true), allenamento("02-02-2025", false),
                                  allenamento("01-02-2025", Json()), allenamento("31-01-2025", "true"),
                                  allenamento("30-01-2025", true)});
    // The score link shows that the shared record comes back whole, links included.
    personali[0]["score"] = Json::array({"https://sito/score18.php?nome=a&tot=280"});
    // This training is flagged true but sits in the assigned list. The count of two below shows
    // that only personal trainings are shared.
    Json assegnato = allenamento("04-02-2025", true);
    ASSERT_NE(invia(*socio, "set_vet||" + Json::array({Json::array(), personali, Json::array({assegnato}), ""}).dump()),
              "no");
    auto condivisi = Json::parse(invia(*coach, "get_allenamenti_publici||300"));
    ASSERT_EQ(condivisi.size(), 2u) << condivisi.dump();
    EXPECT_EQ(condivisi[0], personali[0]) << "the records as stored, in the stored order";
    EXPECT_EQ(condivisi[1]["data"], "30-01-2025");

    // The member turns the switch off: the training is no longer shared.
    personali[0]["allenamento_privato"] = false;
    // A payload with no assigned list is accepted. Afterwards only the 30-01 training is still
    // shared.
    ASSERT_NE(invia(*socio, "set_vet||" + Json::array({Json::array(), personali}).dump()), "no");
    // An administrator may read shared trainings too, not only a coach.
    auto admin = collega("100||pw-admin-1");
    EXPECT_EQ(Json::parse(invia(*admin, "get_allenamenti_publici||300")).size(), 1u);

    // Refused: an unknown member, the base account, an empty id and an SQL-like id.
    for (const char* chi : {"get_allenamenti_publici||999", "get_allenamenti_publici||000000",
                            "get_allenamenti_publici||", "get_allenamenti_publici||300' OR '1'='1"})
        EXPECT_EQ(invia(*coach, chi), "no") << chi;
    auto altro = collega("400||pw-socio-2");
    // Tessera 400 holds Gestore_bacheca only, and that role does not grant this command.
    EXPECT_EQ(invia(*altro, "get_allenamenti_publici||300"), "no") << "an officer without the coach's role";
    EXPECT_EQ(invia(*socio, "get_allenamenti_publici||300"), "no") << "a member is no coach, not even of himself";
}

TEST_F(AllenamentiServerTest, LElencoDeiSociSoloAgliIncaricatiConLaScadenzaDelCertificato) {
    auto rec = *m_server->record("300");
    // Storing an expiry for 300 adds a fourth element to his row.
    rec["Scadenza_visita_media"] = "2025-06-30";
    m_server->salvaRecord("300", rec, nullptr);
    // Admin, coach and bulletin officer all get the list; the plain member below does not.
    for (const char* chi : {"100||pw-admin-1", "200||pw-coach-1", "400||pw-socio-2"}) {
        auto c = collega(chi);
        auto elenco = Json::parse(invia(*c, "get_tessere"));
        // The rows come back with "000000" first, 300 fourth and 400 fifth. A row has three
        // elements, plus the expiry when one is stored.
        ASSERT_EQ(elenco.size(), 5u) << chi << ": the base account's row is the client's to drop";
        EXPECT_EQ(elenco[0], Json::array({"000000", "base", "base"}));
        EXPECT_EQ(elenco[3], Json::array({"300", "Elena", "Ricci", "2025-06-30"}));
        EXPECT_EQ(elenco[4], Json::array({"400", "Luca", "Gallo"})) << "no expiry stored: three elements";
    }
    auto socio = collega("300||pw-socio-1");
    EXPECT_EQ(invia(*socio, "get_tessere"), "no") << "a plain member never sees the list";
}

TEST(SeedDemoAllenamenti, IlSocioAssegnatoLeggeLeSchedeDellIstruttoreEIGraficiHannoPunti) {
    ClubServer demo(":memory:", tirella::test::opzioniServerProva());
    // Fills the demo club. It returns the accounts it prints, and the last check pins their count
    // at twelve.
    auto account = demo.seedDemo("https://127.0.0.1:9443");

    // Every sheet of the second member's assigned trainings exists in the coach's library.
    auto rec = demo.record("100014");
    ASSERT_TRUE(rec);
    // vetAssegnati selects the assigned-training list out of the record's vet.
    auto assegnati = tirella::allenamentiIn(*rec, tirella::vetAssegnati);
    ASSERT_FALSE(assegnati.empty());
    // dividiCoseDaFare splits the to-do text into free text and sheet ids. The check on "Allegat_"
    // shows that no marker is left in the visible text.
    auto cose = tirella::dividiCoseDaFare(assegnati[0]["cose_da_fare"].get<std::string>());
    ASSERT_EQ(cose.allegati.size(), 2u);
    EXPECT_EQ(cose.testo.find("Allegat_"), std::string::npos);
    for (auto& id : cose.allegati) {
        // The LEFT JOIN keeps a sheet with no pictures as one row with count 0. Grouping by sheet
        // id gives one row for an existing id and none for a missing one.
        auto righe =
            demo.db().interroga("SELECT a.tessera_autore, count(i.posizione) FROM allegati_allenamento a "
                                "LEFT JOIN immagini_allegato i ON i.id_allegato = a.id WHERE a.id = ? GROUP BY a.id",
                                {int64_t(std::stoll(id))});
        ASSERT_EQ(righe.size(), 1u) << id;
        EXPECT_EQ(tirella::server::comeTesto(righe[0][0]), "100002");
        EXPECT_GT(std::get<int64_t>(righe[0][1]), 0) << "the sheet has pictures";
    }
    // The demo pictures are real PNGs.
    auto b64 = demo.db().testo("SELECT base64 FROM immagini_allegato LIMIT 1");
    ASSERT_TRUE(b64);
    // Decodes the first stored picture and compares at most its first 8 bytes with the PNG
    // signature. The min keeps a short decode from overreading.
    gsize n = 0;
    guchar* dati = g_base64_decode(b64->c_str(), &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dati), std::min<gsize>(n, 8)), std::string("\x89PNG\r\n\x1a\n", 8));
    g_free(dati);

    // Plain members share trainings whose links carry totals, so the coach's chart has points;
    // the visual links' totals agree with their arrows.
    auto condivisi = Json::array();
    // Gathers 100013's personal trainings whose flag is true; a missing flag counts as false.
    for (auto& a : tirella::allenamentiIn(*demo.record("100013"), tirella::vetPersonali))
        if (a.value("allenamento_privato", false)) condivisi.push_back(a);
    ASSERT_GE(condivisi.size(), 2u);
    bool visuale = false;
    for (auto& a : condivisi)
        for (auto& l : a["score"]) {
            std::string link = l.get<std::string>();
            // totaleLink reads the total carried by the link. A positive total is what gives the
            // coach's chart a point.
            EXPECT_GT(tirella::totaleLink(link), 0) << link;
            if (link.find("ScoreVisuale") != std::string::npos) {
                visuale = true;
                // For a visual link, the stats recomputed from the arrows must match the link's
                // total and count 18 arrows.
                auto s = tirella::CalcolatoreStatistiche::calcola(Json::array({link}));
                EXPECT_EQ(s.punti, tirella::totaleLink(link)) << link;
                EXPECT_EQ(s.frecce, 18);
            }
        }
    EXPECT_TRUE(visuale);
    // The printed demo accounts keep their format and count.
    EXPECT_EQ(account.size(), 12u);
}

} // namespace
