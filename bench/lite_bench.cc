// Lite mode with 2,000 trainings with full Targa links: the page opened to its list drawn, the
// backup text made and read back, "Aggiungi" showing its row, and a 500 KB federation page parsed.
// The page benchmarks need a display: run under xvfb-run (see bench/README-lite.md).
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/backup_lite.h"
#include "app/dati_globali_chiavi.h"
#include "app/score_link.h"
#include "app/tirella_lite_page.h"
#include "app/tirella_lite_regole.h"
#include "bench/finestra_bench.h"
#include "engine/json_sicuro.h"
#include "engine/storage.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {

// A Targa sheet filled in: 36 arrows in the packed data, as the table sheet writes it.
Json allenamenti(int quanti) {
    Json celle = Json::array();
    for (int i = 0; i < 36; ++i) celle.push_back(std::to_string(10 - i % 5));
    std::string dati = base64Encode(scriviJson(celle));
    Json lista = Json::array();
    for (int i = 0; i < quanti; ++i) {
        char data[16];
        std::snprintf(data, sizeof data, "%02d/%02d/%04d", 1 + i % 28, 1 + (i / 28) % 12, 2026 - i / 336);
        lista.push_back(Json{{"link", std::string("https://supporto.example-club.it/scoreT.php?nome=ROSSI%20MARIO&tessera=1001&giorno=") +
                                          data + "&data=" + dati + "&tot=324"},
                             {"type", "scoreT"},
                             {"date", data},
                             {"total", "324"}});
    }
    return lista;
}

void BM_EsportaTesto(benchmark::State& state) {
    Json lista = allenamenti(2000);
    for (auto _ : state) benchmark::DoNotOptimize(codificaBackupLite(lista));
}
BENCHMARK(BM_EsportaTesto)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_ImportaTesto(benchmark::State& state) {
    std::string testo = codificaBackupLite(allenamenti(2000));
    state.counters["byte"] = double(testo.size());
    for (auto _ : state) benchmark::DoNotOptimize(decodificaBackupLite(testo));
}
BENCHMARK(BM_ImportaTesto)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// 500 KB of table rows before the athlete's rows, ISO-8859-1 without a declared charset, or the
// same text in UTF-8.
std::string paginaFederazione(bool utf8) {
    std::string citta = utf8 ? "Citt\xc3\xa0" : "Citt\xe0";
    std::string pagina = "<html><body><table>";
    while (pagina.size() < 500 * 1024) pagina += "<tr><td class=\"l\">Gara</td><td class=\"v\">" + citta + " di prova</td></tr>\n";
    pagina += "<tr><td>Atleta</td><td><a href='/a'>ROSSI MARIO</a></td></tr><tr><td>Societ&agrave;</td>"
              "<td>08/123 ARCIERI</td></tr><tr><td>Matricola</td><td>1001</td></tr></table></body></html>";
    return pagina;
}

// The lookup as the page runs it: matched on the bytes, the three cells converted.
void BM_PaginaFederazione(benchmark::State& state) {
    std::string pagina = paginaFederazione(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(leggiPaginaFederazione(pagina, "text/html", "1001"));
}
BENCHMARK(BM_PaginaFederazione)->Arg(0)->Arg(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The same page converted whole, then matched: how the lookup read it before.
void BM_PaginaFederazioneConvertitaIntera(benchmark::State& state) {
    std::string pagina = paginaFederazione(false);
    for (auto _ : state) benchmark::DoNotOptimize(leggiPaginaAtleta(paginaInUtf8(pagina, "text/html"), "1001"));
}
BENCHMARK(BM_PaginaFederazioneConvertitaIntera)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

struct Ambiente {
    std::string file;
    Ambiente() {
        gchar* d = g_dir_make_tmp("lite-bench-XXXXXX", nullptr);
        file = std::string(d) + "/lite_trainings.json";
        g_free(d);
        writeFileAtomically(file, scriviJson(allenamenti(2000)));
        test::runTask(PreferenceStore::instance().setString(chiavi::liteTessera, "1001"));
        test::runTask(PreferenceStore::instance().setString(chiavi::liteNome, "ROSSI MARIO"));
    }
};

void BM_ApriListaLite(benchmark::State& state) {
    static bench::FinestraBench& f = *new bench::FinestraBench("Lite");
    static Ambiente a;
    for (auto _ : state) {
        auto pagina = std::make_shared<RirovorAdazPage>();
        pagina->impostaFileLite(a.file);
        auto t0 = std::chrono::steady_clock::now();
        f.vista->navigator().show(pagina);
        pagina->pageView().goTo(2, false);
        // Drawn: the first rows mapped (the rest are built while the loop is idle).
        test::runLoopUntil([&] {
            auto* r = pagina->lista().get_row_at_index(0);
            return r && r->get_mapped();
        });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        f.vista->navigator().clearAndShow(std::make_shared<PaginaVuota>("Lite"));
        bench::giraPer(std::chrono::milliseconds(300));
    }
}
BENCHMARK(BM_ApriListaLite)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_AggiungiRiga(benchmark::State& state) {
    static bench::FinestraBench& f = *new bench::FinestraBench("Lite");
    static Ambiente a;
    auto pagina = std::make_shared<RirovorAdazPage>();
    pagina->impostaFileLite(a.file);
    f.vista->navigator().show(pagina);
    pagina->pageView().goTo(2, false);
    test::runLoopUntil([&] { return pagina->lista().get_row_at_index(0) && pagina->lista().get_row_at_index(0)->get_mapped(); });
    for (auto _ : state) {
        auto* prima = pagina->lista().get_row_at_index(0);
        auto t0 = std::chrono::steady_clock::now();
        pagina->pulsanteAggiungi().clicked();
        test::runLoopUntil([&] {
            auto* r = pagina->lista().get_row_at_index(0);
            return r && r != prima && r->get_mapped();
        });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        bench::giraPer(std::chrono::milliseconds(200)); // the write on its worker
    }
}
BENCHMARK(BM_AggiungiRiga)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("lite_bench", argc, argv); }
