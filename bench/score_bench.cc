// Statistics over a season of full visual sheets: 1,000 links of 20 ends × 12 targets × 12 arrows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_link.h"

using namespace tirella;

namespace {

// Seeded with 42 and left unrounded; each link holds one full sheet. Links at odd indices pass
// true as the last argument, so the two kinds alternate.
std::vector<std::string> linkPieni(int quanti) {
    std::mt19937 rng(42);
    std::normal_distribution<double> gruppo(0.0, 0.25);
    // One parsed address is the base for every generated link.
    auto originale = IndirizzoScore::parse(
        "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=Rossi%20Mario&tessera=1&giorno=01-01-2026");
    std::vector<std::string> links;
    for (int l = 0; l < quanti; ++l) {
        VoleeVisuali volee(20, VoleeVisuale(12));
        for (auto& v : volee)
            for (auto& b : v)
                for (int n = 1; n <= 12; ++n)
                    b.push_back(Freccia{n, gruppo(rng), gruppo(rng)});
        links.push_back(linkVisualeSalvato(originale, 12, 12, volee, 0, l % 2 == 1));
    }
    return links;
}

void BM_CalcolaVisuali(benchmark::State& state) {
    // Static, so the 1,000 links are built once and not inside the timing.
    static const auto links = linkPieni(1000);
    int64_t frecce = 0;
    for (auto _ : state) {
        auto s = CalcolatoreStatistiche::calcola(links);
        // Keeps the computed score from being optimised away.
        benchmark::DoNotOptimize(s.punti);
        frecce += s.frecce;
    }
    // Items are the arrows summed over all iterations.
    state.SetItemsProcessed(frecce); // arrows per second
    state.counters["link"] = double(links.size());
    state.counters["byte_per_link"] = double(links.front().size());
}
BENCHMARK(BM_CalcolaVisuali)->Unit(benchmark::kMillisecond);

void BM_CalcolaTabelle(benchmark::State& state) {
    std::vector<std::string> links;
    for (int l = 0; l < 1000; ++l) {
        nlohmann::ordered_json celle = nlohmann::ordered_json::array();
        for (int i = 0; i < 36; ++i)
            celle.push_back(i % 4 == 0 ? "X" : std::to_string(10 - (i + l) % 10));
        links.push_back(
            "https://s.it/scoreT.php?nome=A&tessera=1&giorno=01-01-2026&data=" + base64Encode(celle.dump()) + "&tot=0");
    }
    int64_t frecce = 0;
    for (auto _ : state) {
        auto s = CalcolatoreStatistiche::calcola(links);
        frecce += s.frecce;
    }
    state.SetItemsProcessed(frecce);
}
BENCHMARK(BM_CalcolaTabelle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
