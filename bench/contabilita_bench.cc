// The accounting year's big lists and its report: 10,000 movements to the tab drawn, one search
// keystroke over them, 3,000 members' fees drawn, and the PDF of 40 and of 1,000 rows. Needs a
// display: run under xvfb-run (see bench/README-contabilita.md).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/Contabilita/dettaglio_anno_contabile_page.h"
#include "app/Contabilita/generatore_pdf.h"
#include "app/Contabilita/quote_tab.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {

// n movements as the server's JSON text: one in three an income, dates cycling through months with
// days 1 to 28 so each is valid, 40 categories.
std::string movimenti(int n) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (int i = 0; i < n; ++i) {
        char data[16];
        std::snprintf(data, sizeof data, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
        a.push_back({{"id_movimento", i + 1}, {"data_movimento", data}, {"tipo_movimento", i % 3 ? "Uscita" : "Entrata"},
                     {"metodo_pagamento", i % 2 ? "Contanti" : "Telematico"}, {"importo", 10.5 + i % 90},
                     {"nome_categoria", "Categoria " + std::to_string(i % 40)},
                     {"descrizione", "Movimento numero " + std::to_string(i)}, {"paths_allegati", "[]"}});
    }
    return a.dump();
}

// n members as [card, name, surname] arrays, cards from 200000 up, the same cards quote uses.
std::string tessere(int n) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (int i = 0; i < n; ++i)
        a.push_back({std::to_string(200000 + i), "Nome" + std::to_string(i), "Cognome" + std::to_string(i)});
    return a.dump();
}

// Odd rows fully paid (120 of 120), even rows 40 of 120.
std::string quote(int n) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (int i = 0; i < n; ++i)
        a.push_back({{"tessera", std::to_string(200000 + i)}, {"id_listino", 1}, {"nome_quota", "Quota"},
                     {"importo_dovuto", 120}, {"totale_pagato", i % 2 ? 120 : 40}});
    return a.dump();
}

// Answers by prefix for movements and fees, whose requests carry arguments; the card list must
// match exactly, and any other request gets an empty list.
struct Risposte {
    std::string mov, tess, quo;
    Task<std::string> rispondi(std::string t) {
        if (t.rfind("get_movimenti_contabili", 0) == 0) co_return mov;
        if (t.rfind("get_quote_arcieri", 0) == 0) co_return quo;
        if (t == "get_tessere") co_return tess;
        co_return "[]";
    }
};

bench::FinestraBench& finestra() {
    static auto* f = new bench::FinestraBench("Contabilità"); // lives until exit, past GTK's own teardown
    return *f;
}

// The process's CPU time in milliseconds: on the shared machine the wall time also holds the
// waits for a core.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Time from the call to the frame painted after it; the CPU time it took is added to `cpu`.
template <class F> double finoAlDisegno(F azione, benchmark::State& state) {
    double c0 = cpuMs();
    auto& f = finestra();
    auto clock = f.finestra.get_frame_clock();
    int dipinti = 0;
    // Counts the frame clock's after-paint signals; queue_draw makes sure a frame follows even
    // when the action changed nothing visible.
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &dipinti);
    auto t0 = std::chrono::steady_clock::now();
    azione();
    f.finestra.queue_draw();
    test::runLoopUntil([&] { return dipinti > 0; });
    auto t1 = std::chrono::steady_clock::now();
    g_signal_handler_disconnect(clock->gobj(), conn);
    // Added rather than set, so with the caller's kAvgIterations counter the report shows the mean
    // per iteration; it includes the CPU spent in the loop while waiting.
    state.counters["cpu_ms"] += cpuMs() - c0;
    return std::chrono::duration<double>(t1 - t0).count();
}

std::shared_ptr<DettaglioAnnoContabilePage> aperta(Risposte& r) {
    auto p = std::make_shared<DettaglioAnnoContabilePage>(AnnoContabile{1, "Bench", std::nullopt, 0, 0},
                                                          ServiziContabilita{[&r](std::string t) {
                                                              return r.rispondi(std::move(t));
                                                          }});
    finestra().vista->navigator().show(p);
    // Waits for both loads, then lets 400 ms of frames run so the first timed frame is not the
    // opening layout.
    test::runLoopUntil([&] { return !p->caricamentoMovimenti() && !p->caricamentoQuote(); });
    bench::giraPer(std::chrono::milliseconds(400));
    return p;
}

void BM_MovimentiDisegnati(benchmark::State& state) {
    Risposte r{movimenti(int(state.range(0))), tessere(10), "[]"};
    auto p = aperta(r);
    // Reset to zero so finoAlDisegno's sums start clean and are averaged over the iterations.
    state.counters["cpu_ms"] = benchmark::Counter(0, benchmark::Counter::kAvgIterations);
    for (auto _ : state) state.SetIterationTime(finoAlDisegno([&] { p->aggiornaMovimenti(); }, state));
    state.counters["righe"] = double(p->mostrati().size());
}

// One keystroke in the search field: the filter and the rows in view bound (set_text), then the frame
// it causes from the frame clock's layout to its paint (the wait for the clock's tick not counted).
void BM_TastoRicerca(benchmark::State& state) {
    Risposte r{movimenti(int(state.range(0))), tessere(10), "[]"};
    auto p = aperta(r);
    bench::OrologioFrame fr(finestra().finestra);
    bool pari = false;
    std::vector<double> filtro, frame, cpu;
    for (auto _ : state) {
        // Alternates two queries, so every keystroke changes the text and the filter runs again.
        pari = !pari;
        double c0 = bench::cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        p->ricerca().set_text(pari ? "numero 1" : "numero");
        double dFiltro = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        int prima = fr.dipinti;
        // Waits for a frame painted after the set_text; ultimoFrame then gives that frame's
        // duration.
        test::runLoopUntil([&] { return fr.dipinti > prima; });
        cpu.push_back(bench::cpuMs() - c0);
        filtro.push_back(dFiltro * 1000);
        frame.push_back(fr.ultimoFrame() * 1000);
        // Filter plus frame only, so the wait for the clock's tick stays out of the manual time.
        state.SetIterationTime(dFiltro + fr.ultimoFrame());
        bench::giraPer(std::chrono::milliseconds(30));
    }
    // Medians of the per-keystroke lists, not the last iteration's values.
    state.counters["filtro_ms"] = bench::mediana(filtro);
    state.counters["frame_ms"] = bench::mediana(frame);
    state.counters["cpu_ms"] = bench::mediana(cpu);
}

void BM_QuoteDisegnate(benchmark::State& state) {
    Risposte r{"[]", tessere(int(state.range(0))), quote(int(state.range(0)))};
    auto p = aperta(r);
    // Switches to the second tab, which schedaQuote draws, and lets it settle before timing.
    p->schede().set_current_page(1);
    bench::giraPer(std::chrono::milliseconds(300));
    state.counters["cpu_ms"] = benchmark::Counter(0, benchmark::Counter::kAvgIterations);
    for (auto _ : state) state.SetIterationTime(finoAlDisegno([&] { p->schedaQuote().aggiorna(); }, state));
}

void BM_ReportPdf(benchmark::State& state) {
    DatiReport d;
    // range(0) income categories with amounts from 1000 up, and nothing else in the report.
    for (int i = 0; i < state.range(0); ++i) d.entrate.push_back({"Categoria " + std::to_string(i), 1000 + i});
    for (auto _ : state) benchmark::DoNotOptimize(GeneratorePdf::creaPdf(d, "", "https://sito.example"));
}

// Manual time: each iteration reports the span it measured itself, not the loop's wall time.
BENCHMARK(BM_MovimentiDisegnati)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TastoRicerca)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteDisegnate)->Arg(3000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// Real time at two sizes, 40 and 1,000 rows, to show how the PDF grows with the row count.
BENCHMARK(BM_ReportPdf)->Arg(40)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("contabilita_bench", argc, argv); }
