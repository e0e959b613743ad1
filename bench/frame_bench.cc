// Frame reassembly throughput (with the UTF-8 check the client makes), next to memcpy of the same
// payload bytes into a frame-sized buffer, for small, large and huge frames arriving in 16 KB chunks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_reader.h"

namespace {

constexpr size_t kChunk = 16 * 1024;
constexpr size_t kTotale = 32u << 20; // every case moves 32 MB of payload per iteration

// Plain ASCII (as a score list's JSON mostly is), or text dense with accented letters and euro signs
// (three in every 104 bytes), where the UTF-8 check costs the most.
std::string payload(size_t n, bool accenti) {
    if (!accenti) return std::string(n, 'a');
    static const std::string campione =
        R"({"nome":"Niccolò","cognome":"Forlì","data":"12-05-2026","punti":[10,9,9,8,10,7],"note":"quota 25 €"},)";
    std::string p;
    p.reserve(n + campione.size());
    while (p.size() < n)
        p += campione;
    // Cut on a character boundary, padded with ASCII to the exact size.
    p.resize(n - 4);
    while (!p.empty() && (uint8_t(p.back()) & 0xc0) == 0x80)
        p.pop_back();
    if (!p.empty() && uint8_t(p.back()) >= 0xc0) p.pop_back();
    p.resize(n, ' ');
    return p;
}

std::string flusso(size_t dimensioneFrame, bool accenti = false) {
    std::string p = payload(dimensioneFrame, accenti);
    std::string s;
    s.reserve(kTotale + (kTotale / dimensioneFrame) * 4);
    for (size_t n = 0; n < kTotale / dimensioneFrame; ++n)
        s += tirella::encodeFrame(p);
    return s;
}

void BM_Riassemblaggio(benchmark::State& state) {
    const std::string s = flusso(size_t(state.range(0)), state.range(1) != 0);
    tirella::FrameReader r;
    size_t frames = 0, nonValidi = 0, ultimo = 0;
    auto passata = [&] {
        for (size_t p = 0; p < s.size(); p += kChunk)
            r.feed(s.data() + p, std::min(kChunk, s.size() - p), [&](std::string_view f, bool utf8) {
                ++frames;
                nonValidi += !utf8;
                ultimo = f.size();
                benchmark::DoNotOptimize(f.data());
            });
    };
    // One pass before timing, as memcpy's destination is allocated and touched before its loop:
    // the figures are the steady state; a link's first huge frame also pays for fresh pages.
    passata();
    frames = 0;
    for (auto _ : state)
        passata();
    if (nonValidi != 0) state.SkipWithError("frame non valido");
    benchmark::DoNotOptimize(ultimo);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.counters["frame"] = double(frames) / double(state.iterations());
}

// The least any reassembly that keeps a whole frame must do: copy each payload byte once, chunk by
// chunk, into a buffer of the frame's size.
void BM_Memcpy(benchmark::State& state) {
    const size_t dimensione = size_t(state.range(0));
    const std::string s = flusso(dimensione);
    struct Pezzo {
        size_t da, a, n;
    };
    std::vector<Pezzo> pezzi;
    for (size_t inizio = 4; inizio < s.size(); inizio += dimensione + 4) {
        for (size_t off = 0; off < dimensione;) {
            size_t p = inizio + off;
            size_t n = std::min(dimensione - off, kChunk - p % kChunk);
            pezzi.push_back({p, off, n});
            off += n;
        }
    }
    std::string dest(dimensione, '\0');
    for (auto _ : state) {
        for (const auto& p : pezzi)
            std::memcpy(dest.data() + p.a, s.data() + p.da, p.n);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

} // namespace

// Second argument: 0 ASCII text, 1 text dense with accents.
BENCHMARK(BM_Riassemblaggio)
    ->ArgNames({"frame", "accenti"})
    ->ArgsProduct({{1024, 256 * 1024, 32 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(256 * 1024)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
