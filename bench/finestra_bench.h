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

// Frames painted, and when the last one's layout began and its paint ended: a frame's own work,
// without the wait for the frame clock's tick (up to a whole frame at 60 Hz, whatever the page does).
struct OrologioFrame {
    int dipinti = 0;
    std::chrono::steady_clock::time_point inizioLayout, finePaint;
    gulong conn = 0, connLayout = 0;
    Glib::RefPtr<Gdk::FrameClock> clock;
    explicit OrologioFrame(Gtk::Window& w) : clock(w.get_frame_clock()) {
        conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](OrologioFrame* c) {
                                            c->finePaint = std::chrono::steady_clock::now();
                                            ++c->dipinti;
                                        }),
                                        this);
        connLayout = g_signal_connect_swapped(
            clock->gobj(), "layout",
            G_CALLBACK(+[](OrologioFrame* c) { c->inizioLayout = std::chrono::steady_clock::now(); }), this);
    }
    OrologioFrame(const OrologioFrame&) = delete;
    OrologioFrame& operator=(const OrologioFrame&) = delete;
    ~OrologioFrame() {
        g_signal_handler_disconnect(clock->gobj(), conn);
        g_signal_handler_disconnect(clock->gobj(), connLayout);
    }
    // Seconds from the last frame's layout to its paint.
    double ultimoFrame() const { return std::chrono::duration<double>(finePaint - inizioLayout).count(); }
};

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

// With the display open: numbers printed the C way, the engine's bindings, the benchmarks run.
inline void eseguiBenchmark(int& argc, char** argv) {
    std::setlocale(LC_NUMERIC, "C");
    EngineView::initBindings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// Every window benchmark's main: a display, then the above.
inline int avviaBenchmark(const char* nome, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s: no display (run under xvfb-run -a)\n", nome);
        return 1;
    }
    eseguiBenchmark(argc, argv);
    return 0;
}

} // namespace tirella::bench
