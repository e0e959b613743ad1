// The reference server's member-area commands through the real client link: the profile photo
// upload, the member's fees by year and his open loans, over the demo club's rows; and the screens'
// readers over what the server sends.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>

#include "app/connessione.h"
#include "app/dati_personali_regole.h"
#include "server/club_server.h"
#include "server/foto_demo.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Base64 through GLib. The GLib string is copied, then freed.
std::string base64(const std::string& s) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string out = b;
    g_free(b);
    return out;
}

// One demo-seeded server serves the whole suite. Only the photo test writes, and only to member
// 100011, so the other tests read fixed demo rows.
class AreaSocioServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        s_server = new ClubServer(":memory:", tirella::test::opzioniServerProva());
        // Keeps each demo account's password by tessera so that collega can log in.
        for (auto& a : s_server->seedDemo("https://sito.example"))
            s_password[a.tessera] = a.password;
        s_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    // An empty tessera gives an empty login, which is an anonymous link. Note that s_password[]
    // inserts an empty entry for an unknown tessera.
    std::unique_ptr<Connessione> collega(const std::string& tessera) {
        return tirella::test::collegaAlServer(*s_server, tessera.empty() ? "" : tessera + "||" + s_password[tessera]);
    }
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }

    static ClubServer* s_server;
    static std::map<std::string, std::string> s_password;
};
ClubServer* AreaSocioServerTest::s_server = nullptr;
std::map<std::string, std::string> AreaSocioServerTest::s_password;

TEST_F(AreaSocioServerTest, FeesByYearOneSettledOneToPay) {
    auto c = collega("100013");
    auto quote = tirella::leggiRiepilogoQuote(invia(*c, "get_riepilogo_contabile_utente"));
    ASSERT_EQ(quote.size(), 2u);
    // Newest year first.
    EXPECT_EQ(quote[0].dovuto, 19550);
    EXPECT_EQ(quote[0].pagato, 10000);
    EXPECT_EQ(tirella::sottotitoloQuota(quote[0]), "Da saldare: €95,50");
    ASSERT_EQ(quote[0].dettagli.size(), 3u);
    EXPECT_EQ(quote[0].dettagli[1].nome, "Tesseramento FITARCO");
    EXPECT_EQ(quote[0].dettagli[1].importo, 4550);
    EXPECT_EQ(tirella::sottotitoloQuota(quote[1]), "Quota saldata");
    // A member with neither fees nor payments.
    auto altro = collega("100014");
    // A member with no fees gets an empty list, not a refusal.
    EXPECT_EQ(invia(*altro, "get_riepilogo_contabile_utente"), "[]");
}

TEST_F(AreaSocioServerTest, OpenLoansOnlyWithTheirDueDates) {
    auto c = collega("100013");
    auto prestiti = tirella::leggiPrestiti(invia(*c, "get_prestiti_utente"));
    ASSERT_EQ(prestiti.size(), 2u);
    EXPECT_EQ(prestiti[0].codice, "ARC-001");
    EXPECT_EQ(prestiti[0].quantita, "1");
    // The first loan has a real due date. The second carries a fixed text that
    // scadenzaSenzaTermine recognises.
    EXPECT_NE(tirella::testoDataPrestito(prestiti[0].dataScadenza), "Nessuna");
    EXPECT_EQ(prestiti[1].dataScadenza, "Nessuna scadenza fissa");
    EXPECT_TRUE(tirella::scadenzaSenzaTermine(prestiti[1].dataScadenza));
    // 100010's only loan was returned.
    auto restituito = collega("100010");
    EXPECT_EQ(invia(*restituito, "get_prestiti_utente"), "[]");
    // Nothing without a login.
    auto anonimo = collega("");
    // Without a login the request is refused.
    EXPECT_EQ(invia(*anonimo, "get_prestiti_utente"), "no");
}

TEST_F(AreaSocioServerTest, ProfilePhotoIsCheckedStoredAndChangesItsHash) {
    auto c = collega("100011");
    // Before any upload the hash reply is "No", with a capital N.
    EXPECT_EQ(invia(*c, "get_hash_foto_profilo"), "No");
    // The embedded demo JPEG is checked first, so a failure points at the sample and not at the
    // upload.
    std::string jpeg(reinterpret_cast<const char*>(tirella::server::kFotoDemo1), tirella::server::kFotoDemo1_len);
    ASSERT_TRUE(tirella::server::fotoJpegValida(jpeg));
    EXPECT_EQ(invia(*c, "set_foto_profilo||" + base64(jpeg)), "Ok");
    std::string hash = invia(*c, "get_hash_foto_profilo");
    EXPECT_NE(hash, "No");
    EXPECT_EQ(invia(*c, "get_foto_profilo"), base64(jpeg));

    std::string png("\x89PNG\r\n\x1a\n0000", 12);
    std::string troncato = jpeg.substr(0, jpeg.size() / 2);
    // Refused: empty data, invalid base64, base64 of plain text, a PNG, a truncated JPEG, valid
    // base64 with a trailing newline, and 3 MiB of 'A'.
    for (const std::string& male : {std::string(""), std::string("non base64!"), base64("testo qualsiasi"), base64(png),
                                    base64(troncato), base64(jpeg) + "\n", std::string(3 * 1024 * 1024, 'A')})
        EXPECT_EQ(invia(*c, "set_foto_profilo||" + male), "no") << male.substr(0, 20);
    EXPECT_EQ(invia(*c, "get_hash_foto_profilo"), hash); // a refused photo leaves the stored one
}

TEST_F(AreaSocioServerTest, DemoMemberHasABowOfEachTypeAndNumericFields) {
    auto rec = s_server->record("100013");
    ASSERT_TRUE(rec);
    auto& archi = (*rec)["Archi"];
    // The bow fields must be JSON numbers, not strings.
    ASSERT_EQ(archi.size(), 4u);
    EXPECT_EQ(archi[1]["tipo"], "Compound");
    EXPECT_TRUE(archi[1]["libbre"].is_number());
    EXPECT_TRUE(archi[1]["agg"]["Peso stabilizzatore"].is_number());
    EXPECT_EQ(archi[3]["tipo"], "Longbow");
}

} // namespace
