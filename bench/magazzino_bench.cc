// The warehouse page with 1,000 articles and 5,000 loans: opening to its tabs drawn, one search
// keystroke over the loans; and "Salva in Magazzino" with five prepared 1,024-pixel photos against
// the reference server (in a child process), press to page closed. Needs a display: run under
// scripts/gui-session (see bench/README-magazzino.md).
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/admin/editor_articolo_magazzino_page.h"
#include "app/admin/gestione_magazzino_page.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/connessione.h"
#include "bench/finestra_bench.h"
#include "server/club_server.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {

// Written by main from the server child's pipe before any benchmark runs, and read by
// BM_SalvaArticoloConCinqueFoto.
uint16_t g_porta = 0;

// Articles get ids 1 to n. When i is a multiple of 7 the category is null (i = 7 gives null, i = 8
// gives "Categoria 1"); the total runs from 1 to 9 and the loaned amount from 0 to 3.
std::string inventario(int n) {
    Json out = Json::array();
    for (int i = 1; i <= n; ++i)
        out.push_back(Json{{"id_articolo", i},
                           {"nome", "Articolo " + std::to_string(i)},
                           {"codice_univoco", "ART-" + std::to_string(i)},
                           {"nome_categoria", i % 7 ? Json("Categoria " + std::to_string(i % 7)) : Json()},
                           {"descrizione", nullptr},
                           {"quantita_totale", 1 + i % 9},
                           {"quantita_in_prestito", i % 4}});
    return out.dump();
}

// Borrowers cycle over 300 names and articles over i % 1000. Odd i has a due date, and only
// multiples of 3 are returned: i = 3 gives "2026-06-30" and "2026-02-01".
std::string prestiti(int n) {
    Json out = Json::array();
    for (int i = 1; i <= n; ++i)
        out.push_back(Json{{"id_prestito", i},
                           {"nome_arciere", "Socio" + std::to_string(i % 300) + " Nome"},
                           {"nome_articolo", "Articolo " + std::to_string(i % 1000)},
                           {"codice_univoco", "ART-" + std::to_string(i % 1000)},
                           {"quantita_prestata", 1 + i % 3},
                           {"data_prestito", "2026-01-15"},
                           {"data_scadenza", i % 2 ? Json("2026-06-30") : Json()},
                           {"data_restituzione", i % 3 ? Json() : Json("2026-02-01")}});
    return out.dump();
}

bench::FinestraBench& finestra() {
    static bench::FinestraBench& f = *new bench::FinestraBench("Area Amministrazione");
    return f;
}

std::shared_ptr<GestioneMagazzinoPage> pagina(const std::string& inv, const std::string& pre) {
    ServiziMagazzino s;
    // The request text decides the reply: "get_inventario" gets the inventory, and any other
    // request gets the loans.
    s.invia = [inv, pre](std::string t) -> Task<std::string> { co_return t == "get_inventario" ? inv : pre; };
    return std::make_shared<GestioneMagazzinoPage>(s);
}

void BM_ApriMagazzino(benchmark::State& state) {
    auto& f = finestra();
    // range(0) is the number of articles and range(1) the number of loans, taken from Args({1000,
    // 5000}).
    const std::string inv = inventario(int(state.range(0))), pre = prestiti(int(state.range(1)));
    auto clock = f.finestra.get_frame_clock();
    int dipinti = 0;
    // Paints are counted on the frame clock, as in the other benchmarks; the handler is
    // disconnected at the end because it points at this local.
    auto conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &dipinti);
    std::vector<double> tempi, cpu;
    for (auto _ : state) {
        auto p = pagina(inv, pre);
        auto t0 = std::chrono::steady_clock::now();
        double c0 = bench::cpuProcesso();
        f.vista->navigator().show(p);
        int primo = -1;
        test::runLoopUntil([&] {
            // The first card has a widget from the list's first allocation on.
            auto* prima = p->articoli().empty() ? nullptr : p->listaInventario().widgetFor(0);
            // Ready needs loading finished, the first card's widget mapped and the tab container
            // mapped.
            bool pronta = !p->inCaricamento() && prima && prima->get_mapped() && p->schede().get_mapped();
            // The paint count when ready first holds; the wait ends at the next paint after it.
            if (pronta && primo < 0) primo = dipinti;
            return primo >= 0 && dipinti > primo;
        });
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        tempi.push_back(s * 1000);
        cpu.push_back((bench::cpuProcesso() - c0) * 1000);
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(400));
    }
    // Unlike the repetition-based benchmarks, all ten iterations run in one call, so these medians
    // are taken over ten samples.
    state.counters["mediana_ms"] = bench::mediana(tempi);
    state.counters["cpu_ms"] = bench::mediana(cpu);
    g_signal_handler_disconnect(clock->gobj(), conn);
}
BENCHMARK(BM_ApriMagazzino)->Args({1000, 5000})->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// One keystroke in "Cerca...": the filter and the cards bound (set_text), then the frame it causes
// from the frame clock's layout to its paint (the wait for the clock's tick not counted).
void BM_TastoRicerca(benchmark::State& state) {
    auto& f = finestra();
    // Inventory fixed at 1000; range(0) gives the number of loans.
    auto p = pagina(inventario(1000), prestiti(int(state.range(0))));
    f.vista->navigator().show(p);
    // Up to 60 s to load the loans, then the second tab is shown, where the search runs over the
    // loans.
    test::runLoopUntil([&] { return !p->inCaricamento() && !p->prestiti().empty(); }, std::chrono::seconds(60));
    p->schede().set_current_page(1);
    bench::giraPer(std::chrono::milliseconds(300));
    // Counts paints and gives the last frame's duration through ultimoFrame, in seconds, since it
    // is added to dFiltro.
    bench::OrologioFrame fr(f.finestra);
    // Nine texts, so the 27 iterations type the sequence three times.
    const char* testi[] = {"s", "so", "soc", "soci", "socio1", "socio12", "socio1", "soc", ""};
    std::size_t i = 0;
    std::vector<double> filtro, frame, cpu;
    for (auto _ : state) {
        double c0 = bench::cpuProcesso();
        auto t0 = std::chrono::steady_clock::now();
        p->ricerca().set_text(testi[i++ % std::size(testi)]);
        auto t1 = std::chrono::steady_clock::now();
        int prima = fr.dipinti;
        test::runLoopUntil([&] { return fr.dipinti > prima; });
        double cFine = bench::cpuProcesso();
        double dFiltro = std::chrono::duration<double>(t1 - t0).count();
        // The frame's time only, from layout to paint, so the wait for the clock's tick is left
        // out.
        double dFrame = fr.ultimoFrame();
        state.SetIterationTime(dFiltro + dFrame);
        filtro.push_back(dFiltro * 1000);
        frame.push_back(dFrame * 1000);
        cpu.push_back((cFine - c0) * 1000);
        bench::giraPer(std::chrono::milliseconds(30));
    }
    state.counters["filtro_ms"] = bench::mediana(filtro);
    state.counters["frame_ms"] = bench::mediana(frame);
    state.counters["cpu_ms"] = bench::mediana(cpu);
    f.vista->navigator().pop();
    bench::giraPer(std::chrono::milliseconds(400));
}
BENCHMARK(BM_TastoRicerca)->Arg(5000)->Iterations(27)->UseManualTime()->Unit(benchmark::kMillisecond);

// Same picture pattern as in the coach benchmark, but at JPEG quality 80 and returned as base64
// text.
std::string fotoPreparata(int i) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1024, 768);
    int stride = gdk_pixbuf_get_rowstride(p);
    guchar* px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            guchar* q = px + y * stride + x * 3;
            q[0] = guchar(x * 3 + i * 40), q[1] = guchar(y), q[2] = guchar((x ^ y) + i);
        }
    gchar* buf = nullptr;
    gsize n = 0;
    gdk_pixbuf_save_to_buffer(p, &buf, &n, "jpeg", nullptr, "quality", "80", nullptr);
    std::string b64 = codificaBase64(reinterpret_cast<unsigned char*>(buf), n);
    g_free(buf);
    g_object_unref(p);
    return b64;
}

void BM_SalvaArticoloConCinqueFoto(benchmark::State& state) {
    auto& f = finestra();
    auto link = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
    link->impostaPortaPerTest(g_porta);
    test::runTask(link->start());
    test::runTask(link->send("login_v2||400||pw-magazzino-bench"));
    // The five photos are encoded once, outside the timed loop, and reused in each iteration.
    std::vector<std::string> foto;
    for (int i = 0; i < 5; ++i)
        foto.push_back(fotoPreparata(i));
    std::vector<double> tempi;
    for (auto _ : state) {
        ServiziFotoArticolo s{[link](std::string t) { return link->send(std::move(t)); }, {}};
        auto e = std::make_shared<EditorArticoloMagazzinoPage>(s);
        bool chiusa = false;
        // The coroutine lambda has no captures and takes everything as parameters, which are
        // copied into its frame. It sets chiusa only after pushAny completes, and the wait below
        // treats that as the page having closed.
        spawn(
            [](Navigator& n, std::shared_ptr<Page> p, bool* c) -> Task<void> {
                co_await n.pushAny(p);
                *c = true;
            }(f.vista->navigator(), e, &chiusa),
            "bench: ");
        // 400 ms for the push before the name and photos are filled in, which is untimed.
        bench::giraPer(std::chrono::milliseconds(400));
        e->nome().set_text("Paglione");
        e->aggiungiFotoPreparate(foto);
        auto t0 = std::chrono::steady_clock::now();
        // Timing starts at the click and runs to the page closing, with up to 60 s allowed.
        e->salva().clicked();
        test::runLoopUntil([&] { return chiusa; }, std::chrono::seconds(60));
        auto t1 = std::chrono::steady_clock::now();
        double sec = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(sec);
        tempi.push_back(sec * 1000);
        bench::giraPer(std::chrono::milliseconds(400));
    }
    state.counters["mediana_ms"] = bench::mediana(tempi);
}
BENCHMARK(BM_SalvaArticoloConCinqueFoto)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Main starts the server in a child, passes its port back through a pipe, initialises GTK only in
// the parent, runs the benchmarks, and then terminates and reaps the child.
int main(int argc, char** argv) {
    test::CertificatiTest::fidati();
    // Fetched before the fork, so the child's server uses the same certificates.
    const auto& certificati = test::CertificatiTest::get();
    int tubo[2];
    if (pipe(tubo) != 0) return 1;
    pid_t figlio = fork();
    if (figlio == 0) {
        close(tubo[0]);
        server::OpzioniServer o;
        o.iterazioniPassword = 1000;
        // The server is opened on ":memory:", with 1000 password iterations.
        server::ClubServer s(":memory:", o);
        s.creaArciere("400", "Sara", "Costa", "pw-magazzino-bench", Json{{"tessera", "400"}});
        auto ruoli = s.ruoliJson();
        // Adds member 400 to the Gestore_magazzino role.
        ruoli["Gestore_magazzino"] = Json::array({"400"});
        s.salvaRuoli(ruoli);
        // Port 0 lets the system choose a free port, which porta() then reports.
        s.start("127.0.0.1", 0, certificati.serverCert, certificati.serverKey);
        uint16_t p = s.porta();
        // On a short write the child exits, and the parent's read then fails and main returns 1.
        if (write(tubo[1], &p, sizeof p) != sizeof p) _exit(1);
        close(tubo[1]);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        // The child serves from a GLib main loop until SIGTERM arrives; _exit skips the exit
        // handlers inherited from the parent.
        g_main_loop_run(loop);
        _exit(0);
    }
    close(tubo[1]);
    // Blocks until the child writes its port.
    if (read(tubo[0], &g_porta, sizeof g_porta) != sizeof g_porta) return 1;
    close(tubo[0]);
    // The display only in the parent: the server child forks before any GTK thread exists.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "magazzino_bench: no display (run under scripts/gui-session)\n");
        // The child is terminated before returning, since no benchmark will use it.
        kill(figlio, SIGTERM);
        return 1;
    }
    bench::eseguiBenchmark(argc, argv);
    kill(figlio, SIGTERM);
    // Reaps the child after SIGTERM so it does not remain as a zombie.
    waitpid(figlio, nullptr, 0);
    return 0;
}
