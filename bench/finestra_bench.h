// The window the page benchmarks draw in: the real engine view at 1280 × 720 in the light theme,
// an empty first page, and the loop turned for a given time.
#pragma once

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"
#include "tests/support/loop.h"

namespace tirella::bench {

inline void giraPer(std::chrono::milliseconds durata) {
    auto fine = std::chrono::steady_clock::now() + durata;
    test::runLoopUntil([&] { return std::chrono::steady_clock::now() >= fine; },
                       durata + std::chrono::milliseconds(50));
}

// CPU time of the whole process (worker threads included), in ms: on the shared machine the wall
// time of an interval mostly measures the wait for a core.
inline double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The same in seconds.
inline double cpuProcesso() { return cpuMs() / 1e3; }

inline double mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct FinestraBench {
    Gtk::Window finestra;
    EngineView* vista = nullptr;
    explicit FinestraBench(const std::string& titolo = "Tirella") {
        finestra.set_default_size(1280, 720);
        vista = Gtk::make_managed<EngineView>(EngineProject::besideExecutable());
        finestra.add(*vista);
        applyPalette(ThemeManager::paletteFor(ThemeMode::light, false), 0);
        finestra.show_all();
        vista->runApp("Tirella", std::make_shared<PaginaVuota>(titolo));
        giraPer(std::chrono::milliseconds(300));
    }
};

// Every window benchmark's main: a display, numbers printed the C way, the engine's bindings.
inline int avviaBenchmark(const char* nome, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s: no display (run under xvfb-run -a)\n", nome);
        return 1;
    }
    std::setlocale(LC_NUMERIC, "C");
    EngineView::initBindings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tirella::bench
