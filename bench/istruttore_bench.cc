// The coach's pages with large lists: an athlete's hub with 1,000 assigned trainings and the athlete
// picker with 2,000 athletes, from the push to the first frame painted with the list in place; a
// filter keystroke on 2,000 athletes. Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/admin/allenamenti_admin_regole.h"
#include "app/admin/gestione_allenamenti_admin_page.h"
#include "app/score_record.h"
#include "bench/finestra_bench.h"
#include "engine/json_sicuro.h"
#include "engine/ui/engine.h"
#include "tests/support/loop.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

Task<std::string> pronta(std::string r) {
    co_return r;
}

std::string assegnati(int quanti) {
    Json l = Json::array();
    for (int i = 0; i < quanti; ++i) {
        char data[16];
        std::snprintf(data, sizeof data, "%02d-%02d-%04d", 1 + i % 28, 1 + (i / 28) % 12, 2026 - i / 336);
        l.push_back(nuovoAllenamento(data, "Tira", "", "Indoor, V.40cm", "18 m", true));
    }
    return scriviJson(l);
}

std::string tessere(int quanti) {
    Json l = Json::array();
    for (int i = 0; i < quanti; ++i)
        l.push_back(Json::array({std::to_string(100000 + i), "Nome" + std::to_string(i), "Cognome" + std::to_string(i)}));
    return scriviJson(l);
}

template <class P, class Pronta>
void misuraApertura(benchmark::State& state, std::function<std::shared_ptr<P>()> crea, Pronta pronta) {
    static bench::FinestraBench& f = *new bench::FinestraBench("Istruttore");
    auto clock = f.finestra.get_frame_clock();
    int dipinti = 0;
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &dipinti);
    for (auto _ : state) {
        auto pagina = crea();
        auto t0 = std::chrono::steady_clock::now();
        f.vista->navigator().show(pagina);
        int primo = -1;
        test::runLoopUntil([&] {
            if (primo < 0 && pronta(*pagina)) primo = dipinti;
            return primo >= 0 && dipinti > primo;
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(400));
    }
    g_signal_handler_disconnect(clock->gobj(), conn);
}

void BM_HubMilleAssegnati(benchmark::State& state) {
    std::string risposta = assegnati(1000);
    misuraApertura<HubAllenamentiAtletaPage>(
        state,
        [&] {
            auto p = std::make_shared<HubAllenamentiAtletaPage>("1", "Nome", "Cognome");
            p->impostaInvia([risposta](std::string r) {
                return pronta(r.rfind("get_allenamenti||", 0) == 0 ? risposta : "[]");
            });
            return p;
        },
        [](HubAllenamentiAtletaPage& p) { return p.numeroRighe() == 1000 && p.riga(0).get_mapped(); });
}
BENCHMARK(BM_HubMilleAssegnati)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_SelettoreDuemilaAtleti(benchmark::State& state) {
    std::string risposta = tessere(2000);
    misuraApertura<GestioneAllenamentiAdminPage>(
        state,
        [&] {
            auto p = std::make_shared<GestioneAllenamentiAdminPage>();
            p->impostaInvia([risposta](std::string) { return pronta(risposta); });
            return p;
        },
        [](GestioneAllenamentiAdminPage& p) { return p.numeroCarte() == 2000 && p.carta(0).get_mapped(); });
}
BENCHMARK(BM_SelettoreDuemilaAtleti)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_FiltroDuemilaAtleti(benchmark::State& state) {
    auto voci = *decodificaTessere(tessere(2000));
    for (auto _ : state)
        benchmark::DoNotOptimize(filtraArcieri(voci, "cognome19"));
}
BENCHMARK(BM_FiltroDuemilaAtleti)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "istruttore_bench: no display (run under xvfb-run -a)\n");
        return 1;
    }
    std::setlocale(LC_NUMERIC, "C");
    EngineView::initBindings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
