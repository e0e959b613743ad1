// Competitions: the member's "Gare" page with 1,000 records from the tap to drawn, a 2,000-result
// calendar reply to drawn with the scroll to this month under way, "Espandi tutto" over 3,000
// registrations, and a 1 MB registration report read. The page benchmarks need a display: run
// under xvfb-run (see bench/README-gare.md).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/admin/iscritti_gare_admin_page.h"
#include "app/dati_globali.h"
#include "app/gare_italia_page.h"
#include "app/gestore_rete.h"
#include "app/iscritti_gare_regole.h"
#include "app/lista_gare.h"
#include "app/pagina_gare.h"
#include "bench/finestra_bench.h"
#include "engine/ui/engine.h"
#include "engine/ui/page_view.h"
#include "tests/support/loop.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

Task<std::string> rispondi(std::string r) { co_return r; }
Task<void> niente() { co_return; }

// "dd/mm/yyyy", `giorni` from today.
std::string traGiorni(int giorni) {
    GDateTime* t = g_date_time_new_now_local();
    GDateTime* d = g_date_time_add_days(t, giorni);
    gchar* s = g_date_time_format(d, "%d/%m/%Y");
    std::string out = s;
    g_free(s);
    g_date_time_unref(d);
    g_date_time_unref(t);
    return out;
}

const char* kTipi[] = {"18 m", "Outdoor 25 metri", "3D", "Fita Forest Round", "Clout", "H+F"};

// The member's competitions over the next two years, every fourth with three turns.
Json recordConGare(int quante) {
    Json vet = Json::array();
    for (int i = 0; i < quante; ++i) {
        int turni = i % 4 ? 1 : 3;
        Json partecipi = Json::array();
        for (int t = 0; t < turni; ++t) partecipi.push_back(t == 0 && i % 3 ? "Arco Nudo Senior, Stato:🟢" : "");
        vet.push_back(Json{{"codice", "G" + std::to_string(1000 + i)},
                           {"data", traGiorni(3 + i * 730 / quante)},
                           {"luogo", "Luogo " + std::to_string(i) + " (MI) Palazzetto"},
                           {"tipo", kTipi[i % 6]},
                           {"turni", turni},
                           {"partecipi", partecipi}});
    }
    return Json{{"tessera", "100013"}, {"nome", "Luigi"}, {"cognome", "Bruno"},
                {"vet", Json::array({vet, Json::array(), Json::array(), ""})}};
}

// The calendar's reply: results from a year back to a year ahead.
std::string calendario(int quante) {
    Json gare = Json::array();
    for (int i = 0; i < quante; ++i)
        gare.push_back(Json{{"data", traGiorni(-365 + i * 730 / quante)},
                            {"localita", "Luogo " + std::to_string(i) + " (MI)"},
                            {"tipologia", kTipi[i % 6]},
                            {"codice", "C" + std::to_string(i)},
                            {"societa", "08/" + std::to_string(i % 90) + " - Arcieri"}});
    return Json{{"gare", gare}}.dump();
}

// The officers' object: 100 competitions of 3 turns, 10 registrations a turn.
std::string iscrittiAdmin(int righe) {
    Json out = Json::object();
    int fatte = 0;
    for (int g = 0; fatte < righe; ++g) {
        Json turni = Json::array();
        for (int t = 0; t < 3; ++t) {
            Json turno = Json::array();
            for (int r = 0; r < 10 && fatte < righe; ++r, ++fatte) {
                std::string voce = r % 7 == 0 ? "d:Arco Olimpico Senior, Stato:🟢" : "Arco Olimpico Senior, Note: x, Stato:⏳";
                turno.push_back(Json::array({"Cognome" + std::to_string(fatte) + " Nome:\n" + voce,
                                             std::to_string(100000 + fatte), "⏳"}));
            }
            turni.push_back(turno);
        }
        out["G" + std::to_string(g)] = Json::array({"Luogo " + std::to_string(g) + " - 01/02/2099 - 18 m", turni});
    }
    return out.dump();
}

// The members' report as the club server writes it, to about `byte` bytes.
std::string report(size_t byte) {
    std::string html;
    for (int g = 0; html.size() < byte; ++g) {
        std::string righe;
        for (int r = 0; r < 40; ++r) {
            std::string n1 = "<b>Cognome" + std::to_string(r) + " Nome &amp; C.:</b>";
            std::string n2 = "&nbsp;Turno " + std::to_string(1 + r % 3) + ": Arco Nudo Master, Note: &lt;x&gt;, Stato:🟢";
            righe += r % 9 == 0 ? "<s>" + n1 + "</s><br>\n<s>" + n2 + "</s><br>\n" : n1 + "<br>\n" + n2 + "<br>\n";
        }
        html += "<h3>Luogo " + std::to_string(g) + " - 01/02/2099 - 18 m, Iscritti: 36</h3>\n" + righe + "<hr>\n";
    }
    return html + "<b>Legenda:</b> ⏳ Attesa, 🟢 Confermato, 🟠 Lista d'attesa, 🔴 Annullato<br>";
}

// The process's CPU time in milliseconds: on the shared machine the wall time also holds the
// waits for a core.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bench::FinestraBench& finestra() {
    static auto* f = new bench::FinestraBench("Tirella"); // lives until exit, past GTK's own teardown
    return *f;
}

// Frames painted, and the moment the last one ended.
struct Contatore {
    int dipinti = 0;
    gulong conn = 0;
    Glib::RefPtr<Gdk::FrameClock> clock;
    explicit Contatore(Gtk::Window& w) : clock(w.get_frame_clock()) {
        conn = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](Contatore* c) { ++c->dipinti; }),
                                        this);
    }
    ~Contatore() { g_signal_handler_disconnect(clock->gobj(), conn); }
    // Runs the loop until `pronto` holds and a frame has been painted after that.
    template <class Pred> void finoAlFrameDopo(Pred pronto) {
        int prima = -1;
        test::runLoopUntil([&] {
            if (prima < 0 && pronto()) prima = dipinti;
            return prima >= 0 && dipinti > prima;
        });
    }
};

// The home frame's shape: a page view whose third page is "Gare", reached by the bottom bar.
class CorniceGare : public Page {
public:
    void build() override {
        scaffold().setTitle("Tirella");
        m_vuota.set_text("Home");
        m_vista.addPage(m_vuota);
        gare = std::make_shared<GarePage>();
        ServiziSalvataggioVet s;
        s.invia = [](std::string) { return rispondi("stamp"); };
        s.salvaLocale = [] { return niente(); };
        gare->impostaServizi(std::move(s));
        gare->avvia();
        m_vista.addPage(gare->widget());
        m_vista.goTo(0, false);
        scaffold().setBody(m_vista);
    }
    PageView& vista() { return m_vista; }
    std::shared_ptr<GarePage> gare;

private:
    PageView m_vista;
    Gtk::Label m_vuota;
};

// From the tap on "Gare" (the page view turned without its slide) to the first frame painted with
// the cards allocated.
void BM_GareTocco(benchmark::State& state) {
    auto& f = finestra();
    Json prima = DatiGlobali::arciere;
    DatiGlobali::arciere = recordConGare(int(state.range(0)));
    Contatore c(f.finestra);
    for (auto _ : state) {
        auto cornice = std::make_shared<CorniceGare>();
        f.vista->navigator().show(cornice);
        bench::giraPer(std::chrono::milliseconds(300));
        auto& lista = cornice->gare->lista();
        double c0 = cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        cornice->vista().goTo(1, false);
        c.finoAlFrameDopo([&] {
            auto* prima = lista.carta(0);
            return prima && prima->get_mapped() && prima->get_allocated_width() > 100;
        });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = cpuMs() - c0;
        state.counters["carte"] = double(lista.numeroCarte());
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(300));
    }
    DatiGlobali::arciere = prima;
}
BENCHMARK(BM_GareTocco)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A change to the record while "Gare" is shown (a push, a registration): the list rebuilt and drawn.
void BM_GareRicostruite(benchmark::State& state) {
    auto& f = finestra();
    Json prima = DatiGlobali::arciere;
    DatiGlobali::arciere = recordConGare(int(state.range(0)));
    auto cornice = std::make_shared<CorniceGare>();
    f.vista->navigator().show(cornice);
    cornice->vista().goTo(1, false);
    bench::giraPer(std::chrono::milliseconds(400));
    Contatore c(f.finestra);
    for (auto _ : state) {
        int prima = cornice->gare->ricostruzioni();
        double c0 = cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        DatiGlobali::incrementaTrigger();
        // Rebuilt, then one frame painted (asked for: the same record may change nothing on screen).
        bool chiesto = false;
        c.finoAlFrameDopo([&] {
            if (cornice->gare->ricostruzioni() == prima) return false;
            if (!chiesto) cornice->gare->widget().queue_draw();
            chiesto = true;
            return true;
        });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = cpuMs() - c0;
        bench::giraPer(std::chrono::milliseconds(300));
    }
    f.vista->navigator().pop();
    bench::giraPer(std::chrono::milliseconds(300));
    DatiGlobali::arciere = prima;
}
BENCHMARK(BM_GareRicostruite)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

std::string rispostaCalendario;
Task<HttpResponse> sitoFinto(std::string) {
    HttpResponse r;
    r.status = 200;
    r.body = rispostaCalendario;
    co_return r;
}

// A region's results: from the page shown (its request answered at once) to the first frame
// painted after the scroll to this month's header has begun. The 600 ms slide itself is not
// counted: it is the page's animation, not its work.
void BM_CalendarioRisposta(benchmark::State& state) {
    auto& f = finestra();
    rispostaCalendario = calendario(int(state.range(0)));
    GestoreRete::impostaScaricatore(sitoFinto);
    Contatore c(f.finestra);
    for (auto _ : state) {
        GestoreRete::svuotaCache();
        auto p = std::make_shared<GareRegionePage>("Lombardia", "https://sito.example/get_gare_italia.php?regione=4",
                                                   "", true, false);
        double c0 = cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        f.vista->navigator().show(p);
        c.finoAlFrameDopo([&] { return p->scorrimentoFatto(); });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = cpuMs() - c0;
        state.counters["carte"] = double(p->lista().numeroCarte());
        bench::giraPer(std::chrono::milliseconds(700));
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(300));
    }
    GestoreRete::impostaScaricatore(nullptr);
    GestoreRete::svuotaCache();
}
BENCHMARK(BM_CalendarioRisposta)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// "Espandi tutto" on "Conferma Iscrizioni": from the click to the first frame with the cards in
// view filled in; the counters give the time until every card has its rows.
void BM_EspandiTutto(benchmark::State& state) {
    auto& f = finestra();
    std::string oggetto = iscrittiAdmin(int(state.range(0)));
    Contatore c(f.finestra);
    for (auto _ : state) {
        auto p = std::make_shared<IscrittiGareAdminPage>();
        p->impostaInvio([oggetto](std::string) { return rispondi(oggetto); });
        f.vista->navigator().show(p);
        test::runLoopUntil([&] { return !p->caricamento(); });
        bench::giraPer(std::chrono::milliseconds(300));
        double c0 = cpuMs();
        auto t0 = std::chrono::steady_clock::now();
        p->pulsanteEspandi().clicked();
        c.finoAlFrameDopo([&] { return p->tuttoEspanso(); });
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["cpu_ms"] = cpuMs() - c0;
        // And until every card has its rows, drawn.
        c.finoAlFrameDopo([&] { return !p->costruzioneInCorso(); });
        state.counters["tutte_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.counters["tutte_cpu_ms"] = cpuMs() - c0;
        f.vista->navigator().pop();
        bench::giraPer(std::chrono::milliseconds(300));
    }
}
BENCHMARK(BM_EspandiTutto)
    ->Arg(3000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_LeggiReport(benchmark::State& state) {
    std::string html = report(size_t(state.range(0)));
    state.counters["byte"] = double(html.size());
    for (auto _ : state) benchmark::DoNotOptimize(leggiIscrittiGare(html));
}
BENCHMARK(BM_LeggiReport)->Arg(1 << 20)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return tirella::bench::avviaBenchmark("gare_bench", argc, argv); }
