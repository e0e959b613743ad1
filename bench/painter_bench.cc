// Painting a full sheet (20 ends × 12 targets × 12 arrows): one frame of the scoring face while an
// arrow is dragged (with and without the magnifier), and the group plot of every arrow.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>

#include "app/target_painter.h"

namespace {

using namespace tirella;

// Builds the same sheet on every call because the generator is seeded with 7, so each benchmark
// paints identical arrows. Each of the 20 ends holds 12 targets, and every target gets arrows
// numbered 1 to 12, which is 2,880 arrows in all. Coordinates are drawn with mean 0 and deviation
// 0.25, then rounded to three decimals, e.g. 0.12345 → 123.45 → 123 → 0.123.
VoleeVisuali foglioPieno() {
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0, 0.25);
    VoleeVisuali v(20, VoleeVisuale(12));
    for (auto& volee : v)
        for (auto& b : volee)
            for (int n = 1; n <= 12; ++n)
                b.push_back(Freccia{n, std::round(d(gen) * 1000) / 1000, std::round(d(gen) * 1000) / 1000});
    return v;
}

void BM_TargetPainterFrame(benchmark::State& state) {
    auto volee = foglioPieno();
    // The surface has the same size that paint is given below, so the whole frame lands on pixels
    // that exist.
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
    auto* cr = cairo_create(s);
    TargetPainter p(config40, 5, 19, 4, volee);
    // With isPlacing set and a touch point inside the 1280 × 720 area, paint takes the drag path
    // that this frame measures.
    p.isPlacing = true;
    p.currentTouch = PuntoSchermo{700, 420};
    for (auto _ : state) {
        // Clearing to white each iteration starts every frame from the same pixels instead of
        // drawing over the last one.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        p.paint(cr, 1280, 720);
        // Flushing makes cairo finish pending drawing on the image surface inside the timed loop.
        cairo_surface_flush(s);
    }
    // The context is destroyed before the surface it draws on.
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_TargetPainterFrame)->Unit(benchmark::kMillisecond);

// The drag frame as the page paints it: the face plus the 200 × 200 magnifier at scale 2.
void BM_TargetPainterFrameWithMagnifier(benchmark::State& state) {
    auto volee = foglioPieno();
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
    auto* cr = cairo_create(s);
    auto* ls = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    auto* lc = cairo_create(ls);
    TargetPainter p(config40, 5, 19, 4, volee);
    p.isPlacing = true;
    p.currentTouch = PuntoSchermo{700, 420};
    // The magnifier painter is copy-constructed from p, so it starts with the same sheet and drag
    // state; only the fields set below differ.
    TargetPainter lente = p;
    lente.magnifierCenter = p.currentTouch;
    lente.magnifierScale = 2.0;
    // The magnifier paints into 200 × 200 but is told the full screen size that its centre point
    // belongs to.
    lente.screenWidth = 1280;
    lente.screenHeight = 720;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        p.paint(cr, 1280, 720);
        cairo_set_source_rgb(lc, 1, 1, 1);
        cairo_paint(lc);
        lente.paint(lc, 200, 200);
        cairo_surface_flush(s);
        cairo_surface_flush(ls);
    }
    cairo_destroy(lc);
    cairo_surface_destroy(ls);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_TargetPainterFrameWithMagnifier)->Unit(benchmark::kMillisecond);

void BM_RosettePainterAllArrows(benchmark::State& state) {
    std::vector<Freccia> tutte;
    for (const auto& v : foglioPieno())
        for (const auto& b : v)
            tutte.insert(tutte.end(), b.begin(), b.end());
    // 0.96 × 720 = 691.2, truncated to a 691-pixel square.
    const int lato = int(0.96 * 720);
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lato, lato);
    auto* cr = cairo_create(s);
    // Built once outside the loop, so every iteration repaints with the plot the painter keeps.
    RosettePainter p(config40, tutte);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        p.paint(cr, lato);
        cairo_surface_flush(s);
    }
    // Reports the arrow count, 2,880 for the full sheet.
    state.counters["frecce"] = double(tutte.size());
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_RosettePainterAllArrows)->Unit(benchmark::kMillisecond);

// The first paint of a new group (the plot is kept between repaints): one arrow moves each time.
void BM_RosettePainterAllArrowsFirstPaint(benchmark::State& state) {
    std::vector<Freccia> tutte;
    for (const auto& v : foglioPieno())
        for (const auto& b : v)
            tutte.insert(tutte.end(), b.begin(), b.end());
    const int lato = int(0.96 * 720);
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lato, lato);
    auto* cr = cairo_create(s);
    int giro = 0;
    for (auto _ : state) {
        // Moves the first arrow each iteration: giro 1 gives x = 0.001, 499 gives 0.499 and 500
        // gives 0, so 500 consecutive groups all differ.
        tutte[0].x = 0.001 * (++giro % 500);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // A temporary painter per iteration has no kept plot, so each paint is a first paint.
        RosettePainter(config40, tutte).paint(cr, lato);
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_RosettePainterAllArrowsFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
