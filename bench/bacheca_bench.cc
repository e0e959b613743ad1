// The bulletin board: the next 25 messages drawn as the member scrolls, and restyling a long coach's
// note at each keystroke. Needs a display: run under xvfb-run (see bench/README-bacheca.md).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/admin/markdown_editing_controller.h"
#include "app/bacheca_utente_page.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {

// A server that always has 25 more messages, answered at once: what is measured is the page.
std::string pagina(int offset) {
    std::string out = "[";
    for (int i = 0; i < 25; ++i) {
        const int id = 100000 - offset - i;
        if (i) out += ",";
        out += R"({"id_messaggio":)" + std::to_string(id) + R"(,"titolo":"Comunicazione numero )" + std::to_string(id) +
               R"(","testo":"Il consiglio direttivo informa i soci che l'allenamento del martedì si terrà al campo esterno, con ritrovo alle 18:30 e chiusura alle 21.","data_creazione":"2026-03-01 10:00:00","paths_allegati":")" +
               (i % 3 == 0 ? R"([\"bacheca/1/1_a.pdf\",\"bacheca/1/1_b.png\"])" : "[]") + R"("})";
    }
    return out + "]";
}

Task<std::string> rispondi(std::string richiesta) {
    // "get_messaggi_bacheca||25||<offset>||None"
    auto a = richiesta.find("||", 22) + 2;
    co_return pagina(std::stoi(richiesta.substr(a, richiesta.find("||", a) - a)));
}

void BM_ProssimiVenticinqueMessaggi(benchmark::State& state) {
    static bench::FinestraBench& f = *new bench::FinestraBench("Home");
    auto clock = f.finestra.get_frame_clock();
    // The frame that lays the last new card out also paints it: its paint ends the interval. The
    // frame's own work (layout to paint) is told apart from making the cards.
    struct Frame {
        Gtk::Widget* ultima = nullptr; // the last new card
        bool dipinta = false;
        std::chrono::steady_clock::time_point inizioLayout, fine;
        double msFrame = 0; // layout to paint, summed over the frames since it was reset
    } fr;
    using Ms = std::chrono::duration<double, std::milli>;
    void (*dopoPaint)(Frame*) = [](Frame* x) {
        x->fine = std::chrono::steady_clock::now();
        x->msFrame += Ms(x->fine - x->inizioLayout).count();
        if (x->ultima && x->ultima->get_allocated_width() > 1) x->dipinta = true;
    };
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(dopoPaint), &fr);
    auto connLayout = g_signal_connect_swapped(
        clock->gobj(), "layout",
        G_CALLBACK(+[](Frame* x) { x->inizioLayout = std::chrono::steady_clock::now(); }), &fr);
    auto pag = std::make_shared<BachecaUtentePage>();
    pag->impostaInvio([](std::string r) { return rispondi(std::move(r)); });
    f.vista->navigator().show(pag);
    test::runLoopUntil([&] { return pag->lista().schede().size() >= 25; });
    bench::giraPer(std::chrono::milliseconds(400));
    GdkDisplay* display = gdk_display_get_default();
    for (auto _ : state) {
        const std::size_t prima = pag->lista().schede().size();
        const double cpu0 = bench::cpuMs();
        fr.msFrame = 0;
        fr.ultima = nullptr;
        fr.dipinta = false;
        auto t0 = std::chrono::steady_clock::now();
        spawn(pag->lista().carica(false), "bench: ");
        auto tSchede = std::chrono::steady_clock::now();
        test::runLoopUntil([&] { return pag->lista().schede().size() >= prima + 25; });
        fr.ultima = pag->lista().schede().back();
        test::runLoopUntil([&] { return fr.dipinta; });
        // Until the X server has drawn what that frame sent it.
        gdk_display_sync(display);
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = bench::cpuMs() - cpu0;
        // The reply decoded and the cards made (the stub answers at once, so this is synchronous).
        state.counters["schede_ms"] = std::chrono::duration<double, std::milli>(tSchede - t0).count();
        state.counters["frame_ms"] = fr.msFrame;
        state.counters["messaggi"] = double(pag->lista().schede().size());
    }
    g_signal_handler_disconnect(clock->gobj(), conn);
    g_signal_handler_disconnect(clock->gobj(), connLayout);
}
BENCHMARK(BM_ProssimiVenticinqueMessaggi)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A note of 20,000 characters: paragraphs with bold and italic runs, list items, accented letters.
std::string notaLunga() {
    std::string s;
    int i = 0;
    while (g_utf8_strlen(s.c_str(), -1) < 20000) {
        if (i % 4 == 0) s += "- punto " + std::to_string(i) + ": **postura** e *respirazione*\n";
        else if (i % 4 == 1) s += "\t- ancoraggio più *basso*, perché **sì**\n";
        else s += "Oggi l'atleta ha tirato 72 frecce a 18 m con una buona costanza: **ottimo** lavoro sul rilascio.\n";
        ++i;
    }
    return s;
}

void BM_RistilaNotaPerTasto(benchmark::State& state) {
    MarkdownEditingController c;
    c.impostaTesto(notaLunga());
    auto b = c.buffer();
    const int meta = b->size() / 2;
    for (auto _ : state) {
        b->insert(b->get_iter_at_offset(meta), "*");
        b->erase(b->get_iter_at_offset(meta), b->get_iter_at_offset(meta + 1));
    }
    state.counters["caratteri"] = double(b->size());
    state.SetItemsProcessed(state.iterations() * 2); // two keystrokes an iteration
}
BENCHMARK(BM_RistilaNotaPerTasto)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_RistilaNotaIntera(benchmark::State& state) {
    MarkdownEditingController c;
    c.impostaTesto(notaLunga());
    for (auto _ : state) c.ristila();
}
BENCHMARK(BM_RistilaNotaIntera)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("bacheca_bench", argc, argv); }
