// The home screen's test fixture: a scripted TLS peer as the club server, a logged-in session
// (archer 1001), fake secure store, browser and support-site downloads.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/gestore_rete.h"
#include "app/home_page.h"
#include "engine/ui/services.h"
#include "tests/component/scripted_peer.h"
#include "tests/component/test_certs.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {

// In-memory secure store: a missing key reads as nullopt, `guasta` makes read and write throw, and
// remove never fails.
class FintoCassaforte : public SecureStore {
public:
    std::map<std::string, std::string> valori;
    bool guasta = false; // every call fails, as a locked or missing keyring does
    Task<std::optional<std::string>> read(std::string k) override {
        if (guasta) throw std::runtime_error("portachiavi non disponibile");
        auto it = valori.find(k);
        co_return it == valori.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Task<void> write(std::string k, std::string v) override {
        if (guasta) throw std::runtime_error("portachiavi non disponibile");
        valori[k] = v;
        co_return;
    }
    Task<void> remove(std::string k) override {
        valori.erase(k);
        co_return;
    }
};

class FintoBrowser : public UrlOpener {
public:
    std::vector<std::string> aperti;
    Task<bool> canLaunch(std::string) override { co_return true; }
    Task<bool> launch(std::string u) override {
        aperti.push_back(u);
        co_return true;
    }
};

// Every URL gets status 200; only the chart URL gets a body, whose category counts 9 + 7 + 3 + 1
// add up to its "totale" of 20, and all others get an empty body.
inline Task<HttpResponse> sitoFinto(std::string url) {
    HttpResponse r;
    r.status = 200;
    if (url.find("GraficoMieGareJson") != std::string::npos)
        r.body = R"({"success":true,"totale":20,"dati":{"Indoor":9,"Targa":7,"Campagna":3,"3D":1}})";
    co_return r;
}

// Counts forward and formats year-month-day; dataTraGiorni(12) puts the medical check's expiry
// twelve days ahead.
inline std::string dataTraGiorni(int giorni) {
    GDateTime* t = g_date_time_new_now_local();
    GDateTime* d = g_date_time_add_days(t, giorni);
    gchar* s = g_date_time_format(d, "%Y-%m-%d");
    std::string out = s;
    g_free(s);
    g_date_time_unref(d);
    g_date_time_unref(t);
    return out;
}

class HomeTest : public ScreenTest {
protected:
    void SetUp() override {
        // The static initializer runs once per process, so every HomeTest shares one temporary
        // data directory, set before anything reads XDG_DATA_HOME.
        static bool dati = [] {
            // A private data directory for the preference store and the photo cache.
            static std::string dir = std::string(g_dir_make_tmp("tirella-home-XXXXXX", nullptr));
            g_setenv("XDG_DATA_HOME", dir.c_str(), TRUE);
            return true;
        }();
        (void)dati;
        CertificatiTest::fidati();
        ScreenTest::SetUp();
        // The cache is emptied and the downloader replaced for each test, so no reply carries over
        // from an earlier one.
        GestoreRete::svuotaCache();
        GestoreRete::impostaScaricatore(sitoFinto);
        cassaforte = std::make_shared<FintoCassaforte>();
        browser = std::make_shared<FintoBrowser>();
        PluginRegistry::instance().set<SecureStore>(cassaforte);
        PluginRegistry::instance().set<UrlOpener>(browser);

        // A 40×40 orange photo.
        auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 40, 40);
        pb->fill(0xff7f2aff);
        gchar* buf = nullptr;
        gsize n = 0;
        // The PNG bytes are base64-encoded as the profile photo reply; both buffers are freed only
        // after the map has copied the text.
        gdk_pixbuf_save_to_buffer(pb->gobj(), &buf, &n, "png", nullptr, nullptr);
        gchar* b64 = g_base64_encode(reinterpret_cast<guchar*>(buf), n);
        risposte = {
            {"get_hash_foto_profilo", "hash-1"},
            {"get_foto_profilo", b64},
            {"get_messaggi_bacheca",
             R"([{"id_messaggio":2,"titolo":"Gara sociale","testo":"Domenica alle 9 al campo.","paths_allegati":"[\"a.pdf\"]"},
                         {"id_messaggio":1,"testo":"Quote 2026","paths_allegati":"[]"}])"},
            {"get_data", "stamp-1"},
            {"change_pass", "ok"},
            {"exit", "ok"}};
        g_free(b64);
        g_free(buf);
        // Each request is answered by rispondi, so a test can change `risposte` or `pauseMs` while
        // the link is open.
        peer = std::make_unique<ScriptedPeer>([this](PeerConn& c, const std::string& req) { rispondi(c, req); },
                                              CertificatiTest::get().serverCert, CertificatiTest::get().serverKey);
        // The link targets the peer's port on loopback; the credentials are set before start, and
        // runTask waits for start to finish.
        auto link = std::make_shared<Connessione>([](std::string) {}, "127.0.0.1");
        link->impostaPortaPerTest(peer->porta);
        link->username = "1001";
        link->password = "vecchia-password";
        runTask(link->start());
        connessione = link;

        DatiGlobali::arciere =
            Json::parse(R"({"tessera":"1001","nome":"Giulia","cognome":"Rossi","Scadenza_visita_media":")" +
                        dataTraGiorni(12) + R"(","Archi":[]})");
        // Matches the peer's get_data reply, so the stamps agree when the home opens.
        ultimaModifica = "stamp-1";
        tesseraCorrente = "1001";
        ruoli = "A_C_";
        tesseraOperatore.reset();
        messaggioAvviso = Json::parse(
            R"({"attivo":true,"titolo":"Campo chiuso","testo":"Il campo resterà chiuso sabato per la manutenzione del prato. Gli allenamenti si spostano in palestra."})");
    }
    // The pages go first so the home is dropped, then the link stops before its peer is destroyed,
    // then the downloader is cleared.
    void TearDown() override {
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(std::chrono::milliseconds(50));
        if (connessione) runTask(connessione->stop());
        connessione.reset();
        peer.reset();
        GestoreRete::impostaScaricatore(nullptr);
        ScreenTest::TearDown();
    }

    // Opening is complete once the board messages and the profile image are loaded and the chart
    // has stopped loading.
    std::shared_ptr<Home> apriHome() {
        auto h = std::make_shared<Home>();
        nav().clearAndShow(h);
        EXPECT_TRUE(waitFor([&] { return !h->stato().ultimiMessaggi.empty() && h->stato().immagineProfilo; }));
        EXPECT_TRUE(waitFor([&] { return !h->grafico().inCaricamento(); }));
        settle();
        return h;
    }
    // The club server's script: the canned reply of each command word, "no" for the others.
    void rispondi(PeerConn& c, const std::string& req) {
        // The command word is the text before the first "||", or the whole request if there is
        // none; unknown words get "no", and `pauseMs` delays the reply.
        std::string cmd = req.substr(0, req.find("||"));
        auto it = risposte.find(cmd);
        auto pausa = pauseMs.find(cmd);
        c.frame(it == risposte.end() ? "no" : it->second, pausa == pauseMs.end() ? 0 : pausa->second);
    }
    // Command words of every connection, in connection order and then request order.
    std::vector<std::string> richieste() const {
        std::vector<std::string> r;
        for (auto& c : peer->connessioni)
            for (auto& q : c->richieste)
                r.push_back(q.substr(0, q.find("||")));
        return r;
    }
    void dimenticaRichieste() {
        for (auto& c : peer->connessioni)
            c->richieste.clear();
    }
    // Sends a server-initiated change on the newest connection; at least one connection must
    // exist.
    void push(const std::string& payload) { peer->connessioni.back()->frame("modifica_dati||" + payload); }

    std::unique_ptr<ScriptedPeer> peer;
    std::map<std::string, std::string> risposte;
    std::map<std::string, int> pauseMs; // replies held back this long, per command word
    std::shared_ptr<FintoCassaforte> cassaforte;
    std::shared_ptr<FintoBrowser> browser;
};

} // namespace tirella::test
