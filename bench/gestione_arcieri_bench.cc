// "Gestione Arcieri" with 5,000 members: from the push to the first frame painted with the list
// filled, and one keystroke in the search field (filter, counts, the frame after it). Needs a
// display: run under xvfb-run (see bench/README-gestione-arcieri.md).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/admin/gestione_arcieri_page.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {

Task<std::string> rispondi(std::string r) {
    co_return r;
}

std::string tessere(int quanti) {
    static const char* nomi[] = {"Mario", "Giulia", "Paolo",  "Anna",   "Luca",
                                 "Sara",  "Elena",  "Davide", "Chiara", "Nicolò"};
    static const char* cognomi[] = {"Rossi", "Bianchi", "Verdi", "Neri",    "Gallo",    "Costa",  "Ricci",  "Marino",
                                    "Greco", "Bruno",   "Conti", "Fontana", "Esposito", "Romano", "Colombo"};
    Json out = Json::array({Json::array({"000000", "base", "base"})});
    for (int i = 0; i < quanti; ++i) {
        char tessera[16], data[16];
        std::snprintf(tessera, sizeof tessera, "%06d", 100000 + i);
        std::snprintf(data, sizeof data, "20%02d-%02d-%02d", 24 + i % 4, 1 + i % 12, 1 + i % 28);
        out.push_back(
            Json::array({tessera, nomi[i % 10], std::string(cognomi[(i / 10) % 15]) + std::to_string(i / 150), data}));
    }
    return out.dump();
}

ServiziSoci servizi(const std::string& risposta) {
    ServiziSoci s;
    s.invia = [risposta](std::string) { return rispondi(risposta); };
    s.tesseraPropria = [] { return std::string("100000"); };
    return s;
}

template <class Pred> void finche(Pred p) {
    test::runLoopUntil(p);
}

using Contatore = bench::OrologioFrame;

bench::FinestraBench& finestra() {
    static bench::FinestraBench& f = *new bench::FinestraBench("Area Amministrazione"); // lives until exit
    return f;
}

// Both officers' pages share the list; the athletes manager's has no badges and leaves out his row.
template <class Pagina> void BM_Apri(benchmark::State& state) {
    auto& f = finestra();
    std::string risposta = tessere(int(state.range(0)));
    Contatore c(f.finestra);
    for (auto _ : state) {
        auto pagina = std::make_shared<Pagina>(servizi(risposta));
        const double cpu0 = bench::cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        f.vista->navigator().show(pagina);
        // Drawn: a frame painted after the list got its rows and its place.
        int primaDelLayout = -1;
        finche([&] {
            bool pronta = !pagina->inCaricamento() && pagina->elenco().vista().get_mapped() &&
                          pagina->elenco().vista().get_allocated_height() > 100;
            if (pronta && primaDelLayout < 0) primaDelLayout = c.dipinti;
            return primaDelLayout >= 0 && c.dipinti > primaDelLayout;
        });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = bench::cpuMs() - cpu0;
        state.counters["righe"] = double(pagina->elenco().mostrate());
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(400));
    }
}
BENCHMARK(BM_Apri<GestioneArcieriPage>)
    ->Name("BM_ApriGestioneArcieri")
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apri<GestioneAtletiAdminPage>)
    ->Name("BM_ApriGestioneAtleti")
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// One keystroke: the text changes by one character, alternating between narrowing ("ricci" →
// "ricci1") and widening back, as typing and correcting do. Timed: the filter and counts (the
// handler) plus the frame painted after them.
template <class Pagina> void BM_Tasto(benchmark::State& state) {
    auto& f = finestra();
    std::string risposta = tessere(int(state.range(0)));
    auto pagina = std::make_shared<Pagina>(servizi(risposta));
    f.vista->navigator().show(pagina);
    finche([&] { return !pagina->inCaricamento(); });
    bench::giraPer(std::chrono::milliseconds(400));
    Contatore c(f.finestra);
    // How often the list's box (search field, counts, list) is laid out again: a keystroke that
    // resizes the page shows here, whatever the machine's load.
    int riallocazioni = 0;
    auto conn = pagina->elenco().signal_size_allocate().connect([&](Gtk::Allocation&) { ++riallocazioni; });
    const char* testi[] = {"r", "ri", "ric", "ricc", "ricci", "ricci1", "ricci", "ricc", "ri", "r", ""};
    // Each repetition opens the page anew, so the step goes on from the last repetition's: the field
    // is first given the text before it (untimed), then the one character is typed.
    static size_t k = 0;
    for (auto _ : state) {
        const size_t passo = k++ % std::size(testi);
        pagina->elenco().campoRicerca().set_text(testi[(passo + std::size(testi) - 1) % std::size(testi)]);
        bench::giraPer(std::chrono::milliseconds(100));
        int prima = c.dipinti;
        const int riallocazioniPrima = riallocazioni;
        const double cpu0 = bench::cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        pagina->elenco().campoRicerca().set_text(testi[passo]);
        auto t1 = std::chrono::steady_clock::now();
        finche([&] { return c.dipinti > prima; });
        state.counters["cpu_ms"] = bench::cpuMs() - cpu0;
        auto frame = c.finePaint - c.inizioLayout;
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + frame).count());
        state.counters["filtro_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["frame_ms"] = std::chrono::duration<double, std::milli>(frame).count();
        state.counters["riallocazioni"] = riallocazioni - riallocazioniPrima;
    }
    conn.disconnect();
    f.vista->navigator().pop();
    bench::giraPer(std::chrono::milliseconds(400));
}
BENCHMARK(BM_Tasto<GestioneArcieriPage>)
    ->Name("BM_TastoRicerca")
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tasto<GestioneAtletiAdminPage>)
    ->Name("BM_TastoRicercaAtleti")
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("gestione_arcieri_bench", argc, argv); }
