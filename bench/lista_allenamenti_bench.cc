// Opening the personal training list with 2,000 trainings: from the push to the first frame painted
// with the list laid out. Needs a display: run under xvfb-run (see bench/README-allenamenti.md).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/dati_globali.h"
#include "app/lista_allenamenti_page.h"
#include "app/main.h"
#include "app/score_record.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {

// Two thousand trainings over about five and a half years, in the stored (unsorted) order a member
// builds: newest first, with every tenth one entered late.
Json vetConAllenamenti(int quanti) {
    static const char* tipi[] = {"Indoor",
                                 "Indoor, V.40cm",
                                 "Indoor, V.40cmR.",
                                 "Targa",
                                 "Targa, V.122cm",
                                 "HF",
                                 "3D",
                                 "Trofeo Pinocchio, V.80cmR."};
    Json personali = Json::array();
    for (int i = 0; i < quanti; ++i) {
        int giorno = (i % 10 == 0) ? i + 37 : i;
        int g = 1 + giorno % 28, m = 1 + (giorno / 28) % 12, a = 2026 - giorno / 336;
        char data[16];
        std::snprintf(data, sizeof data, "%02d-%02d-%04d", g, m, a);
        personali.push_back(nuovoAllenamento(data, "", "", tipi[i % 8], "18 m", false));
    }
    return Json::array({Json::array(), personali, Json::array()});
}

// The times are taken in the frame clock's handlers, so the loop's polling adds nothing to them.
template <class Pred> void finche(Pred p) {
    test::runLoopUntil(p);
}

void BM_ApriListaAllenamenti(benchmark::State& state) {
    static bench::FinestraBench& f =
        *new bench::FinestraBench("Allenamenti"); // lives until exit, past GTK's own teardown
    DatiGlobali::arciere = Json::object({{"tessera", "1001"}, {"vet", vetConAllenamenti(int(state.range(0)))}});
    auto clock = f.finestra.get_frame_clock();
    int dipinti = 0;
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &dipinti);
    for (auto _ : state) {
        auto pagina = std::make_shared<ListaAllenamentiPage>(vetPersonali, "Personale");
        auto t0 = std::chrono::steady_clock::now();
        f.vista->navigator().show(pagina);
        // Drawn: a frame painted after the first row got its place at the list's full width.
        int primaDelLayout = -1;
        finche([&] {
            auto* riga = pagina->corpoRiga(0);
            bool disposta = riga && riga->get_mapped() && pagina->lista().get_allocated_width() > 1 &&
                            riga->get_allocated_width() >= pagina->lista().get_allocated_width() - 80;
            if (disposta && primaDelLayout < 0) primaDelLayout = dipinti;
            return primaDelLayout >= 0 && dipinti > primaDelLayout;
        });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["righe"] = double(pagina->indiciRighe().size());
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(400)); // the page leaves after its transition
    }
    g_signal_handler_disconnect(clock->gobj(), conn);
}
BENCHMARK(BM_ApriListaAllenamenti)
    ->Arg(2000)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("lista_allenamenti_bench", argc, argv); }
