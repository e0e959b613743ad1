// Image preparation of a camera picture and the profile photo; a 20 MB attachment up and down over
// loopback TLS against the reference server (in a child process, so the client's memory is its own):
// time and the client's peak extra memory.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "app/attachments/preparazione_immagini.h"
#include "app/attachments/trasferimento_allegati.h"
#include "app/connessione.h"
#include "server/club_server.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace tirella;
using test::runTask;

namespace {

// Port the forked server reports through the pipe in main; every Client connects to it.
uint16_t g_porta = 0;
// The server child's pid, read by cpuServerMs from /proc and signalled at the end of main.
pid_t g_server = 0;

// CPU time in ms of this process, and of the server's (its child): on the shared machine a round
// trip mostly waits for a core, so the sum of the two is the figure an idle machine approaches.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double cpuServerMs() {
    std::ifstream f("/proc/" + std::to_string(g_server) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name in parentheses may hold spaces, so fields are counted from the last ')'; if
    // none is found (for instance the file could not be read) the figure is 0.
    auto fine = s.rfind(')');
    if (fine == std::string::npos) return 0;
    // fine + 2 skips the ')' and the space after it, so the stream starts at the state, field 3.
    std::istringstream campi(s.substr(fine + 2));
    std::string x;
    double utime = 0, stime = 0;
    // After the name: state, then fields 4 to 13, then utime and stime (clock ticks).
    for (int i = 3; i <= 15; ++i) {
        campi >> x;
        if (i == 14) utime = std::stod(x);
        if (i == 15) stime = std::stod(x);
    }
    // Ticks to milliseconds: e.g. 250 ticks at 100 ticks a second give 2500 ms.
    return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A 4000 × 3000 picture with the fine detail of a photo, as a phone's JPEG at quality 92.
const std::vector<unsigned char>& fotoCamera() {
    // Built once on the first call and shared by both preparation benchmarks, so making the
    // picture is never timed.
    static std::vector<unsigned char> foto = [] {
        const int w = 4000, h = 3000;
        GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        int stride = gdk_pixbuf_get_rowstride(p);
        guchar* px = gdk_pixbuf_get_pixels(p);
        std::mt19937 g(7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Three bytes per pixel, no alpha; rows may be padded, hence the row stride rather
                // than w * 3.
                guchar* q = px + y * stride + x * 3;
                // Noise from 0 to 23 on every channel; the & 255 wraps a gradient plus noise back
                // into one byte.
                int rumore = int(g() % 24);
                q[0] = guchar((x * 255 / w + rumore) & 255);
                q[1] = guchar((y * 255 / h + rumore) & 255);
                q[2] = guchar(((x ^ y) & 63) + rumore);
            }
        gchar* buf = nullptr;
        gsize n = 0;
        // Encodes to JPEG at quality 92; the buffer is then copied into the vector and freed.
        gdk_pixbuf_save_to_buffer(p, &buf, &n, "jpeg", nullptr, "quality", "92", nullptr);
        std::vector<unsigned char> r(reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(buf) + n);
        g_free(buf);
        g_object_unref(p);
        return r;
    }();
    return foto;
}

// Times each call of f in wall time and in process CPU time and reports the middle of each sorted
// list; with the 10 iterations set below that is the 6th smallest.
template <class F> void mediana(benchmark::State& state, F f) {
    std::vector<double> tempi, cpu;
    for (auto _ : state) {
        const double c0 = cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        f();
        tempi.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
    }
    std::sort(tempi.begin(), tempi.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["mediana_ms"] = tempi[tempi.size() / 2];
    state.counters["mediana_cpu_ms"] = cpu[cpu.size() / 2];
}

void BM_PreparaImmagine12MP(benchmark::State& state) {
    const auto& foto = fotoCamera();
    state.counters["jpeg_MB"] = double(foto.size()) / 1e6;
    mediana(state, [&] { benchmark::DoNotOptimize(preparaImmagine(foto)); });
}
BENCHMARK(BM_PreparaImmagine12MP)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PreparaFotoProfilo12MP(benchmark::State& state) {
    const auto& foto = fotoCamera();
    mediana(state, [&] { benchmark::DoNotOptimize(preparaFotoProfilo(foto)); });
}
BENCHMARK(BM_PreparaFotoProfilo12MP)->Unit(benchmark::kMillisecond)->Iterations(10);

// Returns the number after the key on the matching line of /proc/self/status, in kB for VmRSS and
// VmHWM, or 0 when no line starts with the key; stol skips the tab and spaces before the number.
long statoKb(const char* chiave) {
    std::ifstream f("/proc/self/status");
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind(chiave, 0) == 0) return std::stol(riga.substr(std::strlen(chiave)));
    return 0;
}
// Resets the peak resident size to the present one.
void azzeraPicco() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Client {
    std::unique_ptr<Connessione> link;
    Client() {
        // Connects over loopback to the forked server's port and logs in as member 300, the one
        // main makes board manager; the constructor blocks until both steps finish.
        link = std::make_unique<Connessione>([](std::string) {}, "127.0.0.1");
        link->impostaPortaPerTest(g_porta);
        link->username = "300";
        link->password = "pw-bacheca";
        runTask(link->start());
        runTask(link->send("login_v2||300||pw-bacheca"));
    }
    InviaRichiesta invia() {
        Connessione* l = link.get();
        // The lambda keeps a raw pointer, so it must not outlive the Client; each request may take
        // up to 30 s.
        return [l](std::string t) { return l->send(std::move(t), std::chrono::seconds(30)); };
    }
};

std::string fileVentiMega() {
    // kDimensioneMassimaFile bytes from a fixed seed, so every call and every run sends the same
    // content.
    std::string s(kDimensioneMassimaFile, '\0');
    std::mt19937 g(3);
    for (auto& c : s)
        c = char(g());
    return s;
}

void BM_Caricamento20MB(benchmark::State& state) {
    Client c;
    const std::string file = fileVentiMega();
    int64_t n = 0;
    std::vector<double> tempi, cpu, cpuServer;
    long picco = 0;
    for (auto _ : state) {
        // The peak is reset and the current size read before each upload, so VmHWM minus that size
        // afterwards is the extra this upload needed.
        azzeraPicco();
        long prima = statoKb("VmRSS:");
        const double c0 = cpuMs(), s0 = cpuServerMs();
        auto t0 = std::chrono::steady_clock::now();
        // Reading the file is the page's; encoding and sending are the transfer's.
        auto su = std::make_shared<CaricamentoAllegati>(c.invia(), usoBacheca(), [&n] { return ++n; });
        su->idProprietario = std::vector<std::string>{"1"};
        su->voci.emplace_back();
        su->voci.back().nome = "video.mp4";
        // The Base64 copy is made inside the timed span, so its time and memory count in the
        // figures.
        su->voci.back().b64 = codificaBase64(file);
        runTask(su->carica(), std::chrono::seconds(60));
        // Freed before the clock stops, so releasing the transfer and its buffers is part of the
        // time.
        su.reset();
        tempi.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
        cpuServer.push_back(cpuServerMs() - s0);
        picco = std::max(picco, statoKb("VmHWM:") - prima);
    }
    std::sort(tempi.begin(), tempi.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(cpuServer.begin(), cpuServer.end());
    state.counters["mediana_ms"] = tempi[tempi.size() / 2];
    state.counters["mediana_cpu_client_ms"] = cpu[cpu.size() / 2];
    state.counters["mediana_cpu_server_ms"] = cpuServer[cpuServer.size() / 2];
    // Peak extra kB times 1024 over the file's bytes: e.g. 30,000 kB extra for a 15,360,000-byte
    // file gives 2.0.
    state.counters["picco_extra_x_file"] = double(picco) * 1024 / double(file.size());
}
BENCHMARK(BM_Caricamento20MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Scaricamento20MB(benchmark::State& state) {
    Client c;
    const std::string file = fileVentiMega();
    // The file is uploaded once, outside the timed loop, so each iteration only downloads it
    // again.
    auto su = std::make_shared<CaricamentoAllegati>(c.invia(), usoBacheca(), [] { return int64_t(9); });
    su->idProprietario = std::vector<std::string>{"1"};
    su->voci.emplace_back();
    su->voci.back().nome = "scarica.mp4";
    su->voci.back().b64 = codificaBase64(file);
    runTask(su->carica(), std::chrono::seconds(60));
    // The download path comes from the name the server gave the upload.
    std::string path = "bacheca/1/" + su->voci[0].nomeServer;
    su.reset();
    std::vector<double> tempi, cpu, cpuServer;
    long picco = 0;
    for (auto _ : state) {
        azzeraPicco();
        long prima = statoKb("VmRSS:");
        const double c0 = cpuMs(), s0 = cpuServerMs();
        auto t0 = std::chrono::steady_clock::now();
        auto giu = std::make_shared<ScaricamentoAllegato>(c.invia());
        // A failed or short download marks the benchmark as failed, but the iteration's figures
        // are still recorded below.
        if (runTask(giu->scarica(path), std::chrono::seconds(60)) != EsitoDownload::Completato ||
            giu->contenuto.size() != file.size())
            state.SkipWithError("download non riuscito");
        tempi.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
        cpuServer.push_back(cpuServerMs() - s0);
        picco = std::max(picco, statoKb("VmHWM:") - prima);
    }
    std::sort(tempi.begin(), tempi.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(cpuServer.begin(), cpuServer.end());
    state.counters["mediana_ms"] = tempi[tempi.size() / 2];
    state.counters["mediana_cpu_client_ms"] = cpu[cpu.size() / 2];
    state.counters["mediana_cpu_server_ms"] = cpuServer[cpuServer.size() / 2];
    state.counters["picco_extra_x_file"] = double(picco) * 1024 / double(file.size());
}
BENCHMARK(BM_Scaricamento20MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    test::CertificatiTest::fidati();
    const auto& certificati = test::CertificatiTest::get();
    int tubo[2];
    if (pipe(tubo) != 0) return 1;
    pid_t figlio = fork();
    g_server = figlio;
    if (figlio == 0) {
        close(tubo[0]);
        // The child runs an in-memory server with member 300 in the board-manager role; port 0
        // lets the system pick a free port.
        server::ClubServer s(":memory:");
        s.creaArciere("300", "Luca", "Gallo", "pw-bacheca", Json{{"tessera", "300"}});
        auto ruoli = s.ruoliJson();
        ruoli["Gestore_bacheca"] = Json::array({"300"});
        s.salvaRuoli(ruoli);
        s.aggiungiMessaggio("Allegati", "Prova", Json::array());
        s.start("127.0.0.1", 0, certificati.serverCert, certificati.serverKey);
        uint16_t p = s.porta();
        // _exit leaves the child without running the exit handlers and static destructors it
        // inherited from the parent.
        if (write(tubo[1], &p, sizeof p) != sizeof p) _exit(1);
        close(tubo[1]);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        // Serves until the parent's SIGTERM at the end of main.
        g_main_loop_run(loop);
        _exit(0);
    }
    close(tubo[1]);
    // Blocks until the child is listening, so no benchmark connects before the server is up.
    if (read(tubo[0], &g_porta, sizeof g_porta) != sizeof g_porta) return 1;
    close(tubo[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(figlio, SIGTERM);
    waitpid(figlio, nullptr, 0);
    return 0;
}
