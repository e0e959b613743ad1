// One frame of the training chart with 1,000 daily points on a 1000 × 250 image surface, as the
// hub repaints it (the painter kept between frames, as the widget keeps it).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <random>

#include "app/chart_painter.h"

namespace {

using namespace tirella;
using namespace std::chrono;

std::vector<PuntoGrafico> milleGiorni() {
    std::mt19937 gen(11);
    std::normal_distribution<double> d(290, 25);
    std::vector<PuntoGrafico> p;
    local_days giorno = local_days(year(2022) / January / 1);
    for (size_t i = 0; i < 1000; ++i) p.push_back({giorno + days(i), std::round(d(gen)), i, 1});
    return p;
}

void dipingi(benchmark::State& state, bool nuovoPittore) {
    auto punti = milleGiorni();
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 250);
    auto* cr = cairo_create(s);
    ChartPainter p(punti, ColoriGrafico{});
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (nuovoPittore) {
            ChartPainter primo(punti, ColoriGrafico{});
            primo.paint(cr, 1000, 250);
        } else {
            p.paint(cr, 1000, 250);
        }
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void BM_ChartFrame1000Points(benchmark::State& state) { dipingi(state, false); }
BENCHMARK(BM_ChartFrame1000Points)->Unit(benchmark::kMillisecond);

// The first frame after a rebuild (new settings, new data): the painter and its layouts are new.
void BM_ChartFirstFrame1000Points(benchmark::State& state) { dipingi(state, true); }
BENCHMARK(BM_ChartFirstFrame1000Points)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
