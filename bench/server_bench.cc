// Round trips to the reference club server over loopback TLS, client and server on one main loop.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app/connessione.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using tirella::Connessione;
using tirella::Json;
using tirella::test::runTask;

namespace {

struct Ambiente {
    // The club server keeps its data in an in-memory database and uses the test options.
    tirella::server::ClubServer server{":memory:", tirella::test::opzioniServerProva()};
    std::unique_ptr<Connessione> conn;
    Ambiente() {
        tirella::test::CertificatiTest::fidati();
        auto& c = tirella::test::CertificatiTest::get();
        // The single archer "1" with password "pw" starts with an empty vet array.
        server.creaArciere("1", "Bench", "Mark", "pw", Json{{"tessera", "1"}, {"vet", Json::array()}});
        // Port 0 lets the system choose a free port; the connection reads it back with porta().
        server.start("127.0.0.1", 0, c.serverCert, c.serverKey);
        conn = std::make_unique<Connessione>([](std::string) {}, "127.0.0.1");
        conn->impostaPortaPerTest(server.porta());
        // The connection is started and logged in once; every benchmark reuses this session.
        runTask(conn->start());
        runTask(conn->send("login_v2||1||pw"));
    }
};

// Static, so the server and session are created at the first call and shared by both benchmarks.
Ambiente& ambiente() {
    static Ambiente a;
    return a;
}

void BM_RichiestaPiccola(benchmark::State& state) {
    auto& a = ambiente();
    std::vector<double> tempi;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runTask(a.conn->send("get_data")));
        tempi.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    // The median is the middle of the sorted times: with 500 iterations, element 250.
    std::sort(tempi.begin(), tempi.end());
    state.counters["mediana_us"] = tempi[tempi.size() / 2];
}

void BM_CentoSetVetDa256KB(benchmark::State& state) {
    auto& a = ambiente();
    // A score-record list of about 256 KB of JSON.
    Json allenamenti = Json::array();
    std::string link(1000, 'q');
    // Adds entries of about 1 KB each (the 1,000-character link) until the full request body
    // reaches 256 KiB.
    while (Json::array({Json::array(), allenamenti, Json::array(), ""}).dump().size() < 256 * 1024)
        allenamenti.push_back(Json{{"data", "01-02-2026"}, {"score", Json::array({link})}});
    // The request is built once, so the loop times only the sends.
    std::string richiesta = "set_vet||" + Json::array({Json::array(), allenamenti, Json::array(), ""}).dump();
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(runTask(a.conn->send(richiesta)));
    // Bytes are iterations × 100 sends × request size.
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * int64_t(richiesta.size()));
}

} // namespace

// Fixed counts: 500 small requests for the median, and 3 rounds of 100 large sends.
BENCHMARK(BM_RichiestaPiccola)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CentoSetVetDa256KB)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
