// Frame reassembly throughput, next to memcpy of the same bytes, for small, large and huge frames
// arriving in 16 KB chunks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_reader.h"

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr size_t kTotale = 32u << 20; // every case moves 32 MB of payload per iteration

std::string flusso(size_t dimensioneFrame) {
    std::string payload(dimensioneFrame, 'a');
    std::string s;
    s.reserve(kTotale + (kTotale / dimensioneFrame) * 4);
    for (size_t n = 0; n < kTotale / dimensioneFrame; ++n)
        s += tirella::encodeFrame(payload);
    return s;
}

void BM_Riassemblaggio(benchmark::State& state) {
    const std::string s = flusso(size_t(state.range(0)));
    tirella::FrameReader r;
    size_t frames = 0, ultimo = 0;
    // One pass before timing, as memcpy's destination is allocated and touched before its loop:
    // the figures are the steady state; a link's first huge frame also pays for fresh pages.
    for (size_t p = 0; p < s.size(); p += kChunk)
        r.feed(s.data() + p, std::min(kChunk, s.size() - p), [](std::string_view) {});
    for (auto _ : state) {
        for (size_t p = 0; p < s.size(); p += kChunk)
            r.feed(s.data() + p, std::min(kChunk, s.size() - p), [&](std::string_view f) {
                ++frames;
                ultimo = f.size();
                benchmark::DoNotOptimize(f.data());
            });
    }
    benchmark::DoNotOptimize(ultimo);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.counters["frame"] = double(frames) / double(state.iterations());
}

void BM_Memcpy(benchmark::State& state) {
    const std::string s = flusso(size_t(state.range(0)));
    std::string dest(s.size(), '\0');
    for (auto _ : state) {
        for (size_t p = 0; p < s.size(); p += kChunk)
            std::memcpy(dest.data() + p, s.data() + p, std::min(kChunk, s.size() - p));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

} // namespace

BENCHMARK(BM_Riassemblaggio)->Arg(1024)->Arg(256 * 1024)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(256 * 1024)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
