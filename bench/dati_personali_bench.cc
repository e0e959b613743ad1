// "Dati Personali" from the tap to the first frame that shows the fees and the loans: the page is
// pushed, asks the reference club server (in-process, loopback TLS, the demo club) for both, and
// the clock stops in the draw handler of the first frame after both sections were filled. Needs a
// display (run under xvfb-run).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/dati_personali_page.h"
#include "app/main.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

namespace {

using namespace tirella;
using Clock = std::chrono::steady_clock;

// Server and logged-in link shared by every repetition; the members initialize in declaration
// order, so the window in finestra is built and shown before this constructor's body logs in.
struct Ambiente {
    server::ClubServer server{":memory:", test::opzioniServerProva()};
    std::shared_ptr<Connessione> link;
    Ambiente() {
        test::CertificatiTest::fidati();
        auto& c = test::CertificatiTest::get();
        std::string password;
        // Keeps the seeded password of member 100013, the account the login below uses.
        for (auto& a : server.seedDemo("https://sito.example"))
            if (a.tessera == "100013") password = a.password;
        // Port 0 leaves the choice of port to the system; porta() reads back the one in use.
        server.start("127.0.0.1", 0, c.serverCert, c.serverKey);
        link = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
        link->impostaPortaPerTest(server.porta());
        test::runTask(link->start());
        test::runTask(link->send("login_v2||100013||" + password));
        // The member's record goes into the global state the page reads, as after a real login.
        DatiGlobali::arciere = Json::parse(test::runTask(link->send("get_all")));
        tesseraCorrente = "100013";
    }
    bench::FinestraBench finestra;
};

void BM_DatiPersonaliQuoteEPrestiti(benchmark::State& state) {
    // Static, so the server, login and window are set up once for all ten repetitions.
    static Ambiente a;
    auto& nav = a.finestra.vista->navigator();
    ServiziDatiPersonali servizi;
    auto link = a.link;
    // Saves go through the same logged-in link; the local save does nothing.
    servizi.salvataggio.invia = [link](std::string t) { return link->send(std::move(t)); };
    servizi.salvataggio.salvaLocale = []() -> Task<void> { co_return; };
    for (auto _ : state) {
        // A fresh page each iteration, so both sections are requested again.
        auto pagina = std::make_shared<DatiPersonaliPage>(servizi);
        bool disegnata = false;
        auto inizio = Clock::now();
        Clock::time_point fine;
        auto c = pagina->scaffold().signal_draw().connect(
            [&](const Cairo::RefPtr<Cairo::Context>&) {
                // Frames drawn while either section is still loading are ignored; only the first
                // complete one stops the clock.
                if (!disegnata && !pagina->quoteInCaricamento() && !pagina->prestitiInCaricamento()) {
                    fine = Clock::now();
                    disegnata = true;
                }
                return false;
            },
            true);
        nav.show(pagina);
        test::runLoopUntil([&] { return disegnata; });
        state.SetIterationTime(std::chrono::duration<double>(fine - inizio).count());
        // If no complete frame came, fine is still default-constructed and the time set above
        // means nothing.
        if (!disegnata) state.SkipWithError("fees and loans never drawn");
        c.disconnect();
        // The slide back and the settling are outside the timed interval.
        nav.pop();
        bench::giraPer(std::chrono::milliseconds(300));
    }
}
BENCHMARK(BM_DatiPersonaliQuoteEPrestiti)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "dati_personali_bench: no display (run under xvfb-run -a)\n");
        return 1;
    }
    EngineView::initBindings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
