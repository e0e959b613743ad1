// The home screen while the club server goes away and comes back: the title bar says it is
// reconnecting, a change saved meanwhile is announced in orange, and reaches the server afterwards.
#include "app/dati_globali_chiavi.h"
#include "app/home_page.h"
#include "app/salvataggio_score.h"
#include "app/sessione_aggiornamento.h"
#include "tests/screen/home_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

TEST_F(HomeTest, DroppedLinkShowsReconnectingAndUnsentChangesThenCatchesUp) {
    AggiornamentoSessione::unitaAttesa = 150ms;
    ScrittureInSospeso::instance().svuota();
    DatiGlobali::arciere["vet"] = Json::parse(R"([[],[],[]])");
    view().lifecycle().set(LifecycleState::Resumed); // in the foreground: only then is the link restored
    auto h = apriHome();
    EXPECT_FALSE(h->indicatoreRiconnessione().get_visible());

    // The server restarts: it closes the link and is away for a while.
    uint16_t porta = peer->porta;
    peer->chiudiAscolto();
    peer->connessioni.back()->close();
    ASSERT_TRUE(waitFor([&] { return h->indicatoreRiconnessione().is_visible(); }));
    EXPECT_NE(trova(h->scaffold().titleBar(), "Riconnessione…"), nullptr);
    screenshot("home_riconnessione_light");
    applyTheme(true);
    screenshot("home_riconnessione_dark");
    applyTheme(false);

    // A training saved while the link is down stays here, and the member is told once.
    DatiGlobali::arciere["vet"][1].push_back({{"data", "14-12-2026"}, {"tipo", "Indoor"}});
    spawnWith<bool>(salvaVetArciere(serviziSalvataggioSessione()), [](std::variant<bool, std::exception_ptr>) {});
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }, 15s));
    EXPECT_EQ(overlay().currentMessage(), ScrittureInSospeso::kTestoAvviso);
    screenshot("home_modifiche_locali_light");
    applyTheme(true);
    screenshot("home_modifiche_locali_dark");
    applyTheme(false);

    // The server is back: the link returns, logs in, sends the training before the data check.
    risposte["login"] = "A_";
    risposte["set_vet"] = "stamp-3";
    risposte["get_data"] = "stamp-3";
    peer = std::make_unique<ScriptedPeer>([this](PeerConn& c, const std::string& req) { rispondi(c, req); },
                                          CertificatiTest::get().serverCert, CertificatiTest::get().serverKey,
                                          "127.0.0.1", porta);
    ASSERT_TRUE(waitFor([&] { return !h->indicatoreRiconnessione().get_visible(); }, 15s));
    ASSERT_TRUE(waitFor([&] { return ScrittureInSospeso::instance().vuota(); }, 5s));
    ASSERT_TRUE(waitFor([&] { return richieste().size() >= 3; }, 5s));
    EXPECT_EQ(richieste(), (std::vector<std::string>{"login", "set_vet", "get_data"}));
    EXPECT_EQ(ultimaModifica, "stamp-3");
    AggiornamentoSessione::unitaAttesa = 1s;
}

} // namespace
} // namespace tirella::test
