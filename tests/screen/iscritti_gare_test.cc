// "Iscritti alle Gare": the club's report drawn as cards with struck cancellations, the legend,
// and the download that an older reply can never overwrite.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <stdexcept>

#include "app/dati_globali.h"
#include "app/iscritti_gare_page.h"
#include "app/main.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Two races, each a heading closed by <hr>. Under each race, every bold name is followed by one
// entry line, and <s> marks a cancelled entry.
const char* const kReport = "<h3>Gara di Natale 3</h3>"
                            "<b>Rossi Anna:</b><br>&nbsp;Turno 1, Olimpico, Stato:🟢<br>"
                            "<b>Bianchi Luca:</b><br>&nbsp;<s>Turno 2, Compound</s>, Stato:⏳<br><hr>"
                            "<h3>Indoor di Primavera</h3>"
                            "<b>D'Angelo Niccolò:</b><br>&nbsp;Turno 1, Nudo, Stato:🟡<br><hr>";

// Replaces the page's sender with one that logs every request and parks it on a Completer. This
// lets a test decide when each request is answered, with what, and in which order.
class IscrittiGare : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        window().resize(420, 760);
        pagina = std::make_shared<IscrittiGarePage>();
        pagina->impostaInvio([this](std::string testo) -> Task<std::string> {
            richieste.push_back(testo);
            auto c = std::make_shared<Completer<std::string>>();
            inAttesa.push_back(c);
            co_return co_await c->wait(10s);
        });
        nav().clearAndShow(pagina);
    }
    void TearDown() override {
        // Every request still waiting gets an empty reply, so no page coroutine stays suspended
        // after the fixture is torn down.
        for (auto& c : inAttesa) c->complete(std::string());
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(50ms);
        applyTheme(false);
        ScreenTest::TearDown();
    }
    // The oldest pending request gets its reply.
    void rispondi(const std::string& r) {
        // Replies go to the oldest pending request first (FIFO). The test fails if none arrives.
        ASSERT_TRUE(waitFor([&] { return !inAttesa.empty(); }));
        auto c = inAttesa.front();
        inAttesa.pop_front();
        c->complete(r);
    }

    std::shared_ptr<IscrittiGarePage> pagina;
    std::vector<std::string> richieste;
    std::deque<std::shared_ptr<Completer<std::string>>> inAttesa;
};

TEST_F(IscrittiGare, ReportDrawnWithStruckCancellationsAndTheLegend) {
    for (bool scuro : {false, true}) {
        SCOPED_TRACE(scuro ? "dark" : "light");
        applyTheme(scuro);
        // In the dark round the trigger starts a second download. Together with the page's first
        // one, this gives the two requests counted below.
        if (scuro) DatiGlobali::incrementaTrigger();
        rispondi(kReport);
        ASSERT_TRUE(waitFor([&] { return !pagina->caricamento(); }));
        settle();
        ASSERT_EQ(pagina->gare().size(), 2u);
        EXPECT_NE(trova(pagina->lista(), "Gara di Natale 3"), nullptr);
        EXPECT_NE(trova(pagina->lista(), "Rossi Anna: Turno 1, Olimpico, Stato:🟢"), nullptr);
        // A cancelled entry says so to a screen reader; the state stays readable.
        EXPECT_NE(trova(pagina->lista(), "Bianchi Luca (disiscritto): Turno 2, Compound, Stato:⏳"), nullptr);
        screenshot(scuro ? "iscritti-gare-dark" : "iscritti-gare");
    }
    EXPECT_EQ(richieste, (std::vector<std::string>(2, "get_iscritti_gare")));

    click(pagina->pulsanteLegenda());
    ASSERT_TRUE(waitFor([&] { return trova(window(), "Legenda Stati") != nullptr; }));
    settle();
    EXPECT_NE(trova(window(), "Barrato = Disiscritto"), nullptr);
    screenshot("iscritti-gare-legenda");
    auto* chiudi = trova<Gtk::Button>(window(), "Chiudi");
    ASSERT_NE(chiudi, nullptr);
    click(*chiudi);
    EXPECT_TRUE(waitFor([&] { return trova(window(), "Legenda Stati") == nullptr; }));
}

// A reply that arrives after a newer one is ignored. Both an empty reply and a failed request
// leave the empty text, and a later update still draws the report.
TEST_F(IscrittiGare, AnOlderReplyNeverOverwritesANewerOneAndFailuresSayNothingFound) {
    // The page's own download is pending; an update starts a newer one.
    ASSERT_TRUE(waitFor([&] { return inAttesa.size() == 1; }));
    DatiGlobali::incrementaTrigger();
    ASSERT_TRUE(waitFor([&] { return inAttesa.size() == 2; }));
    // Takes the older request out of the queue, so that rispondi answers the newer one first.
    auto vecchia = inAttesa.front();
    inAttesa.pop_front();
    rispondi("");  // the newer one: nothing
    ASSERT_TRUE(waitFor([&] { return !pagina->caricamento(); }));
    // The older request now gets the full report. The page still shows nothing, because the newer
    // empty reply already won.
    vecchia->complete(std::string(kReport));
    settle();
    EXPECT_TRUE(pagina->gare().empty());
    EXPECT_TRUE(pagina->testoVuoto().is_visible());
    EXPECT_EQ(pagina->testoVuoto().get_text(), "Nessun iscritto trovato o errore di rete.");

    // A failed request says the same, and the next update draws the report.
    DatiGlobali::incrementaTrigger();
    ASSERT_TRUE(waitFor([&] { return !inAttesa.empty(); }));
    // The request fails with an exception instead of a reply.
    inAttesa.front()->fail(std::make_exception_ptr(std::runtime_error("link down")));
    inAttesa.pop_front();
    settle(100ms);
    EXPECT_TRUE(pagina->gare().empty());
    // A new update starts a fresh download, and this one is answered with the report.
    DatiGlobali::incrementaTrigger();
    rispondi(kReport);
    EXPECT_TRUE(waitFor([&] { return pagina->gare().size() == 2; }));
}

} // namespace
} // namespace tirella::test
