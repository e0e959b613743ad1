// The stand-in of the support and federation sites, read with the client's own HTTPS GET.
#include <gtest/gtest.h>

#include "app/tirella_lite_regole.h"
#include "engine/https.h"
#include "engine/storage.h"
#include "server/sito.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using tirella::Json;
using tirella::test::runTask;

// Starts the demo site on loopback and reads its config, competitions, athletes and logos with
// httpGet.
TEST(SitoDemo, ConfigurazioneEGareConIParametri) {
    // The test CA must be trusted before httpGet connects.
    tirella::test::CertificatiTest::fidati();
    auto& c = tirella::test::CertificatiTest::get();
    // These four settings are expected back in /app_config.json as host, maintenance flag, minimum
    // version and an active message.
    tirella::server::SitoDemo sito({"127.0.0.9", true, "4.0.0", "Assemblea sabato"});
    // Port 0 picks a free port; sito.porta() returns the one bound.
    sito.start("127.0.0.1", 0, c.serverCert, c.serverKey);
    std::string base = "https://127.0.0.1:" + std::to_string(sito.porta());

    auto conf = runTask(tirella::httpGet(base + "/app_config.json"));
    ASSERT_EQ(conf.status, 200u);
    auto j = Json::parse(conf.body);
    EXPECT_EQ(j["host"], "127.0.0.9");
    EXPECT_EQ(j["manutenzione"], true);
    EXPECT_EQ(j["versione_minima"], "4.0.0");
    EXPECT_EQ(j["messaggio"]["attivo"], true);

    // Number of competitions returned for a query string.
    auto conta = [&](const std::string& query) {
        auto r = runTask(tirella::httpGet(base + "/get_gare_italia.php?" + query));
        return Json::parse(r.body)["gare"].size();
    };
    size_t tutte = conta("");
    EXPECT_GT(tutte, 3u);
    // A region filter returns fewer competitions than the unfiltered list.
    EXPECT_LT(conta("regione=8"), tutte);
    EXPECT_EQ(conta("regione=100"), 1u);
    EXPECT_EQ(conta("regione=4&idsTipoGare=40"), 1u);
    // No competitions fall in the year 2000.
    EXPECT_EQ(conta("dal=2000-01-01&al=2000-12-31"), 0u);
    EXPECT_EQ(conta("idClasseEvento=Z"), 0u);
    // Dates as the client reads them: day/month/year, or a range "Dal … al …".
    auto gare = Json::parse(runTask(tirella::httpGet(base + "/get_gare_italia.php?regione=4")).body)["gare"];
    bool intervallo = false;
    for (auto& g : gare) {
        std::string d = g["data"];
        intervallo = intervallo || d.rfind("Dal ", 0) == 0;
        EXPECT_TRUE(d.rfind("Dal ", 0) == 0 || (d.size() == 10 && d[2] == '/' && d[5] == '/')) << d;
        EXPECT_NE(std::string(g["societa"]).find(" - "), std::string::npos);
    }
    EXPECT_TRUE(intervallo);
    std::string codice = gare[0]["codice"];
    // The first listed competition's code resolves to a non-empty club code.
    EXPECT_FALSE(runTask(tirella::httpGet(base + "/codiceSocietaDaGara.php?CodGara=" + codice)).body.empty());
    // An unknown competition gets 200 with an empty body, while the photo lookup for the same code
    // answers 404.
    auto ignota = runTask(tirella::httpGet(base + "/codiceSocietaDaGara.php?CodGara=999999"));
    EXPECT_EQ(ignota.status, 200u);
    EXPECT_EQ(ignota.body, "");
    EXPECT_EQ(runTask(tirella::httpGet(base + "/fotoSocietaDaGara.php?CodGara=999999")).status, 404u);

    // The demo athletes, read as the Lite lookup reads them.
    auto profilo = [&](const std::string& codice) {
        auto r = runTask(tirella::httpGet(base + "/arcieri/situazione.php?Codice=" + codice));
        EXPECT_EQ(r.status, 200u) << codice;
        return tirella::leggiPaginaFederazione(r.body, r.contentType, codice);
    };
    auto rossi = profilo("1001");
    ASSERT_TRUE(rossi);
    EXPECT_EQ(rossi->nome, "ROSSI MARIO");
    EXPECT_EQ(rossi->societa, "08/123 ARCIERI TIRELLA");
    auto accenti = profilo("1010");
    ASSERT_TRUE(accenti);
    // Accented letters survive the HTTP round trip and the parsing.
    EXPECT_EQ(accenti->nome, "D'ANGELO NICCOLÒ");
    EXPECT_EQ(accenti->societa, "09/045 ARCIERI CITTÀ DI CASTELLO");
    EXPECT_FALSE(profilo("1003")); // name row, no registration number
    EXPECT_FALSE(profilo("123456"));
    // Code 1500 makes the site answer with a server error.
    EXPECT_EQ(runTask(tirella::httpGet(base + "/arcieri/situazione.php?Codice=1500")).status, 500u);
    // %2F encodes the slash inside the club code.
    auto logo = runTask(tirella::httpGet(base + "/LogoSocieta/04%2F012.png"));
    // Bytes 1 to 3 of the PNG signature.
    EXPECT_EQ(logo.body.substr(1, 3), "PNG");
    EXPECT_EQ(runTask(tirella::httpGet(base + "/LogoSocieta/99999.png")).status, 404u);
}
