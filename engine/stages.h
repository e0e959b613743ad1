// Start-up stages for the benchmark: with TIRELLA_BENCH_STAGES=1 each stage prints one line
// "STAGE <name> <ms>" on standard output, the time on the monotonic clock (the one
// bench/startup/measure.py starts its clock on), so the script can place each stage after exec.
#pragma once

namespace tirella {

void benchStage(const char* name);

} // namespace tirella
