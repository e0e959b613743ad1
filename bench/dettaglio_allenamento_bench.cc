// Opening the detail of a training with 50 score sheets: from the push to the first frame in which
// the page is laid out and drawn. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/dati_globali.h"
#include "app/dettaglio_allenamento_page.h"
#include "app/main.h"
#include "app/score_link.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"
#include "tests/support/loop.h"

namespace {

using namespace tirella;
using Clock = std::chrono::steady_clock;

// The times are taken inside the draw handler, so the loop's polling adds nothing to them.
template <class Pred> void giraFinche(Pred fatto) {
    test::runLoopUntil(fatto);
}
// 50 saved table sheets of 36 arrows each.
Json allenamentoConScore(int n) {
    const std::string base = "https://sito.example/scoreT.php?nome=Rossi%20Giulia&tessera=1001&giorno=14-12-2026";
    Json score = Json::array();
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> celle;
        for (int f = 0; f < 36; ++f)
            celle.push_back(std::to_string(10 - (f + i) % 6));
        score.push_back(
            linkTabellaSalvato(IndirizzoScore::parse(base), "Rossi Giulia", "1001", "14-12-2026", celle, 280 + i % 40));
    }
    return {{"data", "14-12-2026"}, {"cose_da_fare", "Lavoro sul rilascio"},      {"descrizione", "Vento forte"},
            {"tipo", "Targa"},      {"tipo_gara_ufficiale", "70mt Round + O.R."}, {"allenamento_privato", true},
            {"score", score}};
}

void BM_ApriDettaglio50Score(benchmark::State& state) {
    static bench::FinestraBench f;
    DatiGlobali::arciere = {
        {"tessera", "1001"},
        {"nome", "Giulia"},
        {"cognome", "Rossi"},
        {"vet", Json::array({Json::array(), Json::array({allenamentoConScore(50)}), Json::array()})}};
    ServiziSalvataggioVet senzaRete;
    senzaRete.salvaLocale = []() -> Task<void> { co_return; };
    auto& nav = f.vista->navigator();
    for (auto _ : state) {
        auto pagina = std::make_shared<DettaglioAllenamentoPage>(0, 1);
        pagina->impostaServiziSalvataggio(senzaRete);
        bool disegnata = false;
        auto inizio = Clock::now();
        Clock::time_point fine;
        auto c = pagina->scaffold().signal_draw().connect(
            [&](const Cairo::RefPtr<Cairo::Context>&) {
                if (!disegnata) fine = Clock::now();
                disegnata = true;
                return false;
            },
            true);
        nav.show(pagina);
        giraFinche([&] { return disegnata; });
        state.SetIterationTime(std::chrono::duration<double>(fine - inizio).count());
        if (pagina->numeroCarteScore() != 50) state.SkipWithError("the page did not show the 50 score cards");
        c.disconnect();
        // Not timed: the slide back and the page leaving the stack.
        nav.pop();
        bench::giraPer(std::chrono::milliseconds(300));
    }
}
BENCHMARK(BM_ApriDettaglio50Score)->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "dettaglio_allenamento_bench: no display (run under xvfb-run -a)\n");
        return 1;
    }
    EngineView::initBindings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
