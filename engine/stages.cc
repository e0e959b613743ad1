/*
 * Prints a timestamped STAGE line for a start-up stage, only when TIRELLA_BENCH_STAGES is exactly
 * 1.
 */
#include "engine/stages.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tirella {

void benchStage(const char* name) {
    static const bool on = [] {
        const char* v = std::getenv("TIRELLA_BENCH_STAGES");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (!on) return;
    // Microseconds are divided by 1000, so 1234567 prints as 1234.567 ms.
    std::printf("STAGE %s %.3f\n", name, double(g_get_monotonic_time()) / 1000.0);
    std::fflush(stdout);
}

} // namespace tirella
