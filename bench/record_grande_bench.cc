// Logging in with a 5 MB archer record against the reference server in-process: from the login
// request to the record checked, decoded, cached and the change counter bumped (what the home page
// waits for), and the longest time the main loop went without running meanwhile: a window cannot
// draw a frame while the loop is held, so that gap is the longest frame gap the member would see.
// "sul loop principale" does the decoding and the caching on the loop, as the client did before.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "app/login_regole.h"
#include "engine/json_sicuro.h"
#include "engine/storage.h"
#include "server/club_server.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"
#include "tests/support/record_grande.h"

namespace {

using namespace tirella;
using Clock = std::chrono::steady_clock;

using test::recordGrande;

struct Ambiente {
    std::unique_ptr<server::ClubServer> club;
    std::shared_ptr<Connessione> link;
    size_t byteRecord = 0;
    Ambiente() {
        static std::string dir = g_dir_make_tmp("tirella-bench-XXXXXX", nullptr);
        g_setenv("XDG_DATA_HOME", dir.c_str(), TRUE);
        test::CertificatiTest::fidati();
        auto& c = test::CertificatiTest::get();
        club = std::make_unique<server::ClubServer>(":memory:");
        Json r = recordGrande();
        byteRecord = scriviJson(r).size();
        club->creaArciere("1001", "Giulia", "Rossi", "pw-bench-1001", r);
        club->start("127.0.0.1", 0, c.serverCert, c.serverKey);
        link = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
        link->impostaPortaPerTest(club->porta());
        test::runTask(link->start());
        test::runTask(PreferenceStore::instance().load());
    }
};

Ambiente& ambiente() {
    static Ambiente a;
    return a;
}

// The login's requests and the record's handling; `sulLoop` decodes and caches on the main loop.
Task<void> accesso(std::shared_ptr<Connessione> link, bool sulLoop) {
    co_await link->send("login_v2||1001||pw-bench-1001");
    std::string stamp = co_await link->send("get_data");
    std::string tutto = co_await link->send("get_all", std::chrono::seconds(30));
    if (sulLoop) {
        DatiGlobali::arciere = leggiRecordArciere(tutto, "1001");
        ultimaModifica = stamp;
        auto& store = PreferenceStore::instance();
        co_await store.setString(chiavi::arciereJson, scriviJson(DatiGlobali::arciere));
    } else {
        auto scaricato = co_await DatiGlobali::leggiRecordScaricato(std::move(tutto), "1001");
        DatiGlobali::sostituisciRecord(std::move(scaricato.record));
        ultimaModifica = stamp;
        co_await DatiGlobali::salvaDatiLocale(std::move(scaricato.testo));
    }
    DatiGlobali::incrementaTrigger();
}

void misura(benchmark::State& state, bool sulLoop) {
    auto& a = ambiente();
    double piuLungo = 0;
    for (auto _ : state) {
        // The previous iteration's record stays in memory, as for a member whose record changed on
        // another computer: the new one replaces it. The cache is written each time.
        ultimaModifica.clear();
        test::runTask(PreferenceStore::instance().remove(chiavi::arciereJson));
        auto ultimo = Clock::now();
        double gap = 0;
        std::pair<Clock::time_point*, double*> dati{&ultimo, &gap};
        guint battito = g_timeout_add(
            2,
            [](gpointer p) -> gboolean {
                auto* d = static_cast<std::pair<Clock::time_point*, double*>*>(p);
                auto ora = Clock::now();
                *d->second = std::max(*d->second, std::chrono::duration<double, std::milli>(ora - *d->first).count());
                *d->first = ora;
                return G_SOURCE_CONTINUE;
            },
            &dati);
        test::runTask(accesso(a.link, sulLoop), std::chrono::seconds(60));
        g_source_remove(battito);
        piuLungo = std::max(piuLungo, gap);
    }
    state.counters["gap_max_ms"] = piuLungo;
    state.counters["record_MB"] = double(a.byteRecord) / 1e6;
}

void BM_AccessoRecord5MB(benchmark::State& s) {
    misura(s, false);
}
void BM_AccessoRecord5MB_SulLoopPrincipale(benchmark::State& s) {
    misura(s, true);
}
BENCHMARK(BM_AccessoRecord5MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_AccessoRecord5MB_SulLoopPrincipale)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
