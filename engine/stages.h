// Start-up stages for the benchmark: with TIRELLA_BENCH_STAGES=1 each stage prints one line
// "STAGE <name> <ms>" on standard output, the time on the monotonic clock (the one
// bench/startup/measure.py starts its clock on), so the script can place each stage after exec.
// In the header: the bare window the start-up is compared with logs its stages through it too,
// without linking any of this program's libraries.
#pragma once

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tirella {

// Not inlined: bench/startup/profile.py dumps its profile on entering it.
[[gnu::noinline]] inline void benchStage(const char* name) {
    static const bool on = [] {
        const char* v = std::getenv("TIRELLA_BENCH_STAGES");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (!on) return;
    std::printf("STAGE %s %.3f\n", name, double(g_get_monotonic_time()) / 1000.0);
    std::fflush(stdout);
}

} // namespace tirella
