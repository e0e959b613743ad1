// The coach's pages with large lists: an athlete's hub with 1,000 assigned trainings and the athlete
// picker with 2,000 athletes, from the push to the first frame painted with the list in place; a
// filter keystroke on the picker's 2,000 athletes, to its frame painted; a sheet's viewer with ten
// cached pictures, from the push to the frame with the tenth picture. Needs a display: run under
// scripts/gui-session.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/admin/allegati_allenamento_regole.h"
#include "app/admin/allenamenti_admin_regole.h"
#include "app/admin/gestione_allenamenti_admin_page.h"
#include "app/score_record.h"
#include "app/visualizza_allegato_page.h"
#include "bench/finestra_bench.h"
#include "engine/json_sicuro.h"
#include "engine/ui/engine.h"
#include "tests/support/loop.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

// Wraps a fixed reply in a Task that completes at once, so each page's send callback can return
// canned data without a server.
Task<std::string> pronta(std::string r) {
    co_return r;
}

// Builds `quanti` trainings with nuovoAllenamento, all of the same kind and distance and differing
// only in date.
std::string assegnati(int quanti) {
    Json l = Json::array();
    for (int i = 0; i < quanti; ++i) {
        char data[16];
        // Day cycles through 1 to 28, the month steps every 28 entries and the year every 336 (28
        // × 12): i = 0 gives "01-01-2026", i = 28 gives "01-02-2026", i = 336 gives "01-01-2025".
        std::snprintf(data, sizeof data, "%02d-%02d-%04d", 1 + i % 28, 1 + (i / 28) % 12, 2026 - i / 336);
        l.push_back(nuovoAllenamento(data, "Tira", "", "Indoor, V.40cm", "18 m", true));
    }
    return scriviJson(l);
}

// One row per athlete as [tessera, name, surname], tessere counting up from 100000. For example, i
// = 19 gives ["100019", "Nome19", "Cognome19"], which is the row that the filter texts "cognome1"
// and "cognome19" below aim at.
std::string tessere(int quanti) {
    Json l = Json::array();
    for (int i = 0; i < quanti; ++i)
        l.push_back(
            Json::array({std::to_string(100000 + i), "Nome" + std::to_string(i), "Cognome" + std::to_string(i)}));
    return scriviJson(l);
}

// Created on first call and held by a static reference, so every benchmark in this process draws
// into the same window.
bench::FinestraBench& finestra() {
    static bench::FinestraBench& f = *new bench::FinestraBench("Istruttore");
    return f;
}

// From the push until a frame is painted after `pronta` first holds; wall time per repetition,
// the process's CPU time as a counter.
template <class P, class Pronta>
void misuraApertura(benchmark::State& state, std::function<std::shared_ptr<P>()> crea, Pronta pronta) {
    auto& f = finestra();
    // Paints are counted on the window's frame clock: the swapped connection passes &dipinti as
    // the captureless handler's only argument, and each "after-paint" increments it.
    auto clock = f.finestra.get_frame_clock();
    int dipinti = 0;
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &dipinti);
    std::vector<double> cpu;
    for (auto _ : state) {
        auto pagina = crea();
        auto t0 = std::chrono::steady_clock::now();
        double c0 = bench::cpuProcesso();
        f.vista->navigator().show(pagina);
        // Holds the paint count at the moment `pronta` first holds, and -1 until then. If it first
        // holds at dipinti = 7, the loop ends when dipinti reaches 8, so the time includes one
        // frame drawn in the ready state.
        int primo = -1;
        test::runLoopUntil([&] {
            try {
                if (primo < 0 && pronta(*pagina)) primo = dipinti;
            } catch (const std::out_of_range&) {
                // the first row has no widget until the list's first allocation
            }
            return primo >= 0 && dipinti > primo;
        });
        // Wall time from just before the push to just after that paint, set as this repetition's
        // time under UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // The process CPU difference scaled by 1000 and reported as cpu_ms; with Iterations(1) the
        // vector holds one value per call.
        cpu.push_back((bench::cpuProcesso() - c0) * 1000);
        // The page is popped and the loop runs 400 ms before the next push.
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(400));
    }
    state.counters["cpu_ms"] = bench::mediana(cpu);
    // Must be disconnected before returning: the handler writes through a pointer to the local
    // `dipinti`, and later paints would otherwise write into a dead stack frame.
    g_signal_handler_disconnect(clock->gobj(), conn);
}

void BM_HubMilleAssegnati(benchmark::State& state) {
    std::string risposta = assegnati(1000);
    misuraApertura<HubAllenamentiAtletaPage>(
        state,
        [&] {
            auto p = std::make_shared<HubAllenamentiAtletaPage>("1", "Nome", "Cognome");
            p->impostaInvia(
                [risposta](std::string r) { return pronta(r.rfind("get_allenamenti||", 0) == 0 ? risposta : "[]"); });
            return p;
        },
        [](HubAllenamentiAtletaPage& p) {
            // riga(0) can throw out_of_range before the list's first allocation; misuraApertura
            // catches it and simply polls again.
            return p.numeroRighe() == 1000 && !p.inCaricamento() && p.riga(0).get_mapped();
        });
}
// One iteration per call and ten calls, with only the library's aggregates over the ten reported.
BENCHMARK(BM_HubMilleAssegnati)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

std::shared_ptr<GestioneAllenamentiAdminPage> selettore(const std::string& risposta) {
    auto p = std::make_shared<GestioneAllenamentiAdminPage>();
    // Every request, whatever its text, gets the same athlete list.
    p->impostaInvia([risposta](std::string) { return pronta(risposta); });
    return p;
}

void BM_SelettoreDuemilaAtleti(benchmark::State& state) {
    std::string risposta = tessere(2000);
    misuraApertura<GestioneAllenamentiAdminPage>(
        state, [&] { return selettore(risposta); },
        [](GestioneAllenamentiAdminPage& p) { return p.numeroCarte() == 2000 && p.carta(0).get_mapped(); });
}
BENCHMARK(BM_SelettoreDuemilaAtleti)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// One keystroke in "Cerca atleta...": the filter and the cards bound (set_text), then the frame it
// causes from the frame clock's layout to its paint (the wait for the clock's tick not counted).
void BM_TastoFiltroDuemilaAtleti(benchmark::State& state) {
    auto& f = finestra();
    // A single picker page serves all 27 keystrokes; it is filled and given 400 ms to settle
    // before the clock handlers are connected.
    auto p = selettore(tessere(2000));
    f.vista->navigator().show(p);
    test::runLoopUntil([&] { return p->numeroCarte() == 2000; });
    bench::giraPer(std::chrono::milliseconds(400));
    // The frame clock's handlers overwrite these fields on every frame, so after a paint, `paint -
    // layout` spans that frame's layout through its paint.
    struct Frame {
        std::chrono::steady_clock::time_point layout, paint;
        int dipinti = 0;
    } fr;
    auto clock = f.finestra.get_frame_clock();
    auto c1 = g_signal_connect_swapped(
        clock->gobj(), "layout", G_CALLBACK(+[](Frame* x) { x->layout = std::chrono::steady_clock::now(); }), &fr);
    auto c2 = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](Frame* x) {
                                           x->paint = std::chrono::steady_clock::now();
                                           ++x->dipinti;
                                       }),
                                       &fr);
    // Nine texts that narrow and then widen back; i++ % 9 wraps around, so the 27 iterations type
    // the sequence three times.
    const char* testi[] = {"c", "co", "cog", "cogn", "cognome1", "cognome19", "cognome1", "cog", ""};
    std::size_t i = 0;
    std::vector<double> filtro, frame, cpu;
    for (auto _ : state) {
        double c0 = bench::cpuProcesso();
        auto t0 = std::chrono::steady_clock::now();
        p->campoRicerca().set_text(testi[i++ % std::size(testi)]);
        auto t1 = std::chrono::steady_clock::now();
        int prima = fr.dipinti;
        // set_text runs its handlers before returning, so t0 to t1 is the filter work; here the
        // loop runs until the next paint.
        test::runLoopUntil([&] { return fr.dipinti > prima; });
        double c1s = bench::cpuProcesso();
        double dFiltro = std::chrono::duration<double>(t1 - t0).count();
        double dFrame = std::chrono::duration<double>(fr.paint - fr.layout).count();
        // Filter time plus the frame's layout-to-paint span, both in seconds.
        state.SetIterationTime(dFiltro + dFrame);
        filtro.push_back(dFiltro * 1000);
        frame.push_back(dFrame * 1000);
        cpu.push_back((c1s - c0) * 1000);
        // A 30 ms gap between keystrokes before the next text is set.
        bench::giraPer(std::chrono::milliseconds(30));
    }
    state.counters["filtro_ms"] = bench::mediana(filtro);
    state.counters["frame_ms"] = bench::mediana(frame);
    state.counters["cpu_ms"] = bench::mediana(cpu);
    g_signal_handler_disconnect(clock->gobj(), c1);
    g_signal_handler_disconnect(clock->gobj(), c2);
    f.vista->navigator().pop();
    bench::giraPer(std::chrono::milliseconds(400));
}
// All 27 iterations run in one call (27 = 3 × 9 texts), and the counters are medians over them.
BENCHMARK(BM_TastoFiltroDuemilaAtleti)->UseManualTime()->Iterations(27)->Unit(benchmark::kMillisecond);

// A prepared picture as the sheets keep them: a 1,024 × 768 JPEG.
std::string fotoPreparata(int i) {
    // 1024 × 768 RGB, with no alpha and 8 bits per channel.
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1024, 768);
    // Rows can be padded, so each row is addressed by rowstride rather than by width × 3.
    int stride = gdk_pixbuf_get_rowstride(p);
    guchar* px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            guchar* q = px + y * stride + x * 3;
            // Each channel mixes x, y and i, so each of the ten pictures differs from the others.
            q[0] = guchar(x * 3 + i * 40), q[1] = guchar(y), q[2] = guchar((x ^ y) + i);
        }
    gchar* buf = nullptr;
    gsize n = 0;
    // JPEG at quality 85: the option list is key/value pairs ended by nullptr, and the error
    // pointer is null.
    gdk_pixbuf_save_to_buffer(p, &buf, &n, "jpeg", nullptr, "quality", "85", nullptr);
    // The bytes are copied out before the GLib buffer is freed and the pixbuf released.
    std::string bytes(buf, n);
    g_free(buf);
    g_object_unref(p);
    return bytes;
}

void BM_VisualizzatoreDieciInCache(benchmark::State& state) {
    // The process id in the folder name keeps concurrent runs apart; the folder is created and
    // removed within each call.
    auto cartella = std::filesystem::temp_directory_path() / ("istruttore_bench_" + std::to_string(getpid()));
    CacheAllegati cache(cartella.string());
    Json allegato = {{"id", 42}, {"titolo", "Postura"}, {"descrizione", "Piedi alla larghezza delle spalle"}};
    allegato["immagini"] = Json::array();
    for (int i = 0; i < 10; ++i) {
        std::string hash = "h" + std::to_string(i);
        // Writes picture i for attachment "42" at index i under hash "h<i>", and adds the same
        // hash to the attachment's "immagini" list in the same order.
        cache.scrivi("42", size_t(i), hash, fotoPreparata(i));
        allegato["immagini"].push_back(hash);
    }
    // A request would mean a picture missed the cache: the benchmark then fails.
    bool richiesta = false;
    misuraApertura<VisualizzaAllegatoPage>(
        state,
        [&] {
            auto p = std::make_shared<VisualizzaAllegatoPage>("42", allegato);
            p->impostaServizi(
                [&richiesta](std::string) {
                    // Any send at all marks a request; the reply is never used as a picture.
                    richiesta = true;
                    return pronta("no");
                },
                cartella.string());
            return p;
        },
        [](VisualizzaAllegatoPage& p) {
            // Ready once loading has finished, all ten pictures are shown and the tenth tile is
            // mapped.
            return p.caricamentoFinito() && p.immaginiMostrate() == 10 && p.tessera(9).get_mapped();
        });
    // Checked after the call's iteration; SkipWithError reports this run as failed.
    if (richiesta) state.SkipWithError("a picture was requested: the cache was not used");
    std::filesystem::remove_all(cartella);
}
BENCHMARK(BM_VisualizzatoreDieciInCache)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("istruttore_bench", argc, argv); }
