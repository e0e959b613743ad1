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
    // The frame that lays the first new card out where the spinner was also paints it: its paint
    // ends the interval. The frame's own work (layout to paint) is told apart from the load.
    struct Frame {
        Gtk::Widget* prima = nullptr; // the card of the first new message
        int cima = -1;                // where the list puts it
        bool dipinta = false;
        std::chrono::steady_clock::time_point inizioLayout, fine;
        double msFrame = 0; // layout to paint, summed over the frames since it was reset
    } fr;
    using Ms = std::chrono::duration<double, std::milli>;
    void (*dopoPaint)(Frame*) = [](Frame* x) {
        x->fine = std::chrono::steady_clock::now();
        x->msFrame += Ms(x->fine - x->inizioLayout).count();
        // A pooled card keeps the place of the message it showed before until the frame lays it out.
        if (x->prima && x->prima->get_mapped() && x->prima->get_allocation().get_y() == x->cima) x->dipinta = true;
    };
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(dopoPaint), &fr);
    auto connLayout = g_signal_connect_swapped(
        clock->gobj(), "layout",
        G_CALLBACK(+[](Frame* x) { x->inizioLayout = std::chrono::steady_clock::now(); }), &fr);
    auto pag = std::make_shared<BachecaUtentePage>();
    pag->impostaInvio([](std::string r) { return rispondi(std::move(r)); });
    f.vista->navigator().show(pag);
    auto& lista = pag->lista();
    test::runLoopUntil([&] { return lista.numeroSchede() >= 25; });
    bench::giraPer(std::chrono::milliseconds(400));
    auto adj = lista.scorrimento().get_vadjustment();
    GdkDisplay* display = gdk_display_get_default();
    for (auto _ : state) {
        const std::size_t prima = lista.numeroSchede();
        // Scrolled to just short of where the next page is asked for, and drawn there.
        adj->set_value(adj->get_upper() - adj->get_page_size() - 260);
        bench::giraPer(std::chrono::milliseconds(150));
        const double cpu0 = bench::cpuMs();
        fr.msFrame = 0;
        fr.prima = nullptr;
        fr.dipinta = false;
        auto t0 = std::chrono::steady_clock::now();
        // A wheel step or two further: the list asks for the next page.
        adj->set_value(adj->get_upper() - adj->get_page_size());
        auto tSchede = std::chrono::steady_clock::now();
        test::runLoopUntil([&] { return lista.numeroSchede() >= prima + 25; });
        fr.prima = lista.scheda(prima);
        fr.cima = lista.scorrimento().lineTop(prima);
        if (!fr.prima) state.SkipWithError("the first new card got no widget: it is not in view");
        test::runLoopUntil([&] { return fr.dipinta || !fr.prima; });
        // Until the X server has drawn what that frame sent it.
        gdk_display_sync(display);
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = bench::cpuMs() - cpu0;
        // The scroll, the reply decoded and the new messages measured and laid in the list (the
        // stub answers at once, so this is synchronous).
        state.counters["schede_ms"] = std::chrono::duration<double, std::milli>(tSchede - t0).count();
        state.counters["frame_ms"] = fr.msFrame;
        state.counters["messaggi"] = double(lista.numeroSchede());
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
