// The home screen coming back to the foreground after its club link was dropped: the wake-up reads
// the remote configuration again and opens a new link to the host it names, or stays without one.
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <stdexcept>

#include "app/home_page.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "tests/screen/home_fixture.h"

namespace tirella::test {
namespace {

// The support site's "/app_config.json" over HTTPS on loopback, answering whatever status and body
// the test sets.
class SitoConfigurazione {
public:
    SitoConfigurazione() {
        auto& c = CertificatiTest::get();
        GError* err = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_files(c.serverCert.c_str(), c.serverKey.c_str(), &err);
        if (!cert) throw std::runtime_error(err->message);
        m_server = soup_server_new("tls-certificate", cert, nullptr);
        g_object_unref(cert);
        soup_server_add_handler(m_server, "/app_config.json", &SitoConfigurazione::gestisci, this, nullptr);
        GInetAddress* ia = g_inet_address_new_from_string("127.0.0.1");
        GSocketAddress* sa = g_inet_socket_address_new(ia, 0);
        g_object_unref(ia);
        bool ok = soup_server_listen(m_server, sa, SOUP_SERVER_LISTEN_HTTPS, &err);
        g_object_unref(sa);
        if (!ok) throw std::runtime_error(err->message);
        GSList* uris = soup_server_get_uris(m_server);
        indirizzo = "https://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~SitoConfigurazione() {
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
    }
    SitoConfigurazione(const SitoConfigurazione&) = delete;
    SitoConfigurazione& operator=(const SitoConfigurazione&) = delete;

    std::string indirizzo; // base address for the support-site setting
    unsigned status = 200;
    std::string corpo;
    int richieste = 0;

private:
    static void gestisci(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        auto* me = static_cast<SitoConfigurazione*>(self);
        ++me->richieste;
        soup_server_message_set_status(msg, me->status, nullptr);
        soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, me->corpo.data(), me->corpo.size());
    }
    SoupServer* m_server = nullptr;
};

std::string configurazione(const std::string& host, bool manutenzione = false) {
    return R"({"host":")" + host + R"(","versione_minima":"1.0.0","manutenzione":)" +
           (manutenzione ? "true" : "false") + "}";
}

// Nothing may listen on port 1 (privileged and unused): a support site there is unreachable.
const char* const kSitoIrraggiungibile = "https://127.0.0.1:1";
const char* const kErroreRipristino = "Errore durante il ripristino della connessione in standby: ";

class HomeRisveglioTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        m_logPrecedente = setLogSink([this](const std::string& l) {
            righe.push_back(l);
            std::fprintf(stderr, "%s\n", l.c_str());
        });
        if (const char* s = g_getenv("TIRELLA_SUPPORT_SITE")) m_sitoPrecedente = s;
        impostaSito(sito.indirizzo);

        // The new link goes to the club's fixed port: the club server listens there on a loopback
        // address the test certificate names and the other tests leave alone.
        for (int n = 20; n >= 17 && !club; --n) {
            try {
                std::string a = "127.0.0." + std::to_string(n);
                club = std::make_unique<ScriptedPeer>(
                    [this](PeerConn& c, const std::string& req) { rispondiClub(c, req); },
                    CertificatiTest::get().serverCert, CertificatiTest::get().serverKey, a, Connessione::kPortaServer);
                indirizzoClub = a;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "127.0.0.%d:%u occupato: %s\n", n, Connessione::kPortaServer, e.what());
            }
        }
        ASSERT_TRUE(club) << "nessun indirizzo libero per il server del club";
        sito.corpo = configurazione(indirizzoClub);
    }
    void TearDown() override {
        HomeTest::TearDown();
        club.reset();
        if (m_sitoPrecedente)
            g_setenv("TIRELLA_SUPPORT_SITE", m_sitoPrecedente->c_str(), TRUE);
        else
            g_unsetenv("TIRELLA_SUPPORT_SITE");
        Settings::reload();
        setLogSink(m_logPrecedente);
    }

    static void impostaSito(const std::string& base) {
        g_setenv("TIRELLA_SUPPORT_SITE", base.c_str(), TRUE);
        Settings::reload();
    }

    // The home page open, then its link gone as after a long standby.
    std::shared_ptr<Home> apriHomeSenzaLink() {
        auto h = apriHome();
        runTask(connessione->stop());
        connessione.reset();
        righe.clear();
        return h;
    }
    void risveglia() { view().lifecycle().set(LifecycleState::Resumed); }

    bool scritto(const std::string& riga) const { return std::find(righe.begin(), righe.end(), riga) != righe.end(); }
    bool scrittoConPrefisso(const std::string& prefisso) const {
        return std::any_of(righe.begin(), righe.end(), [&](const std::string& r) { return r.rfind(prefisso, 0) == 0; });
    }
    // The lines appear in this order (other lines may come between them).
    bool inOrdine(std::initializer_list<std::string> attese) const {
        auto it = righe.begin();
        for (auto& a : attese) {
            it = std::find(it, righe.end(), a);
            if (it == righe.end()) return false;
            ++it;
        }
        return true;
    }

    // The club server of the new link; with `richiedeLogin` it answers "no" to everything but a
    // login until the link has logged in, as the club's server does.
    void rispondiClub(PeerConn& c, const std::string& req) {
        std::string cmd = req.substr(0, req.find("||"));
        if (richiedeLogin && (cmd == "login" || cmd == "login_v2")) {
            if (req.rfind(cmd + "||1001||", 0) == 0 && req.size() > cmd.size() + 8) {
                autenticate.insert(c.numero);
                c.frame("A_C_");
            } else {
                c.frame("no");
            }
            return;
        }
        if (richiedeLogin && !autenticate.count(c.numero)) {
            c.frame("no");
            return;
        }
        rispondi(c, req);
    }

    SitoConfigurazione sito;
    std::unique_ptr<ScriptedPeer> club;
    std::string indirizzoClub;
    bool richiedeLogin = false;
    std::set<int> autenticate;
    std::vector<std::string> righe;

private:
    LogSink m_logPrecedente;
    std::optional<std::string> m_sitoPrecedente;
};

TEST_F(HomeRisveglioTest, WakeUpWithoutLinkConnectsToTheConfiguredHostAndTakesItsPushes) {
    auto h = apriHomeSenzaLink();
    risposte["login"] = "A_C_";

    // A configuration that cannot be read: no link, and the page is marked not connected.
    sito.corpo = R"({"host":)";
    risveglia();
    ASSERT_TRUE(waitFor([&] { return scrittoConPrefisso(kErroreRipristino); }));
    EXPECT_FALSE(h->stato().connesso);
    EXPECT_EQ(connessione, nullptr);

    // The next wake-up reads the host and opens a new link to it.
    sito.corpo = configurazione(indirizzoClub);
    righe.clear();
    risveglia();
    ASSERT_TRUE(waitFor([&] { return scritto("Connessione ristabilita con successo!"); }));
    EXPECT_TRUE(inOrdine(
        {"App risvegliata dallo standby. Ripristino la connessione...", "Controllo connessione al risveglio...",
         "Connessione persa durante lo standby. Riprovo a connettermi...", "Connessione ristabilita con successo!"}));
    EXPECT_FALSE(scrittoConPrefisso(kErroreRipristino));
    ASSERT_NE(connessione, nullptr);
    EXPECT_EQ(connessione->host(), indirizzoClub);
    EXPECT_TRUE(connessione->connesso());
    EXPECT_TRUE(h->stato().connesso);
    ASSERT_EQ(club->connessioni.size(), 1u);
    EXPECT_EQ(sito.richieste, 2);
    // It logged in with the session's credentials before anything else.
    ASSERT_FALSE(club->connessioni[0]->richieste.empty());
    EXPECT_EQ(club->connessioni[0]->richieste[0], "login||1001||vecchia-password");

    // The server's pushes on the new link reach the home page: a new stamp reloads the record.
    risposte["get_data"] = "stamp-2";
    risposte["get_all"] = R"({"tessera":"1001","nome":"Giulietta","cognome":"Rossi"})";
    club->connessioni[0]->frame("modifica_dati||Aggiornamento_dati");
    ASSERT_TRUE(waitFor([&] { return trova(h->colonnaHome(), "Giulietta") != nullptr; }));
    EXPECT_EQ(ultimaModifica, "stamp-2");
    EXPECT_EQ(club->connessioni[0]->richieste, (std::vector<std::string>{"login||1001||vecchia-password", "get_data", "get_all"}));

    // With the link back, the next wake-up only checks the data on it.
    club->connessioni[0]->richieste.clear();
    risveglia();
    ASSERT_TRUE(waitFor([&] { return !club->connessioni[0]->richieste.empty(); }));
    settle();
    EXPECT_EQ(club->connessioni[0]->richieste, std::vector<std::string>{"get_data"});
    EXPECT_EQ(club->connessioni.size(), 1u);
    EXPECT_EQ(sito.richieste, 2);
    EXPECT_TRUE(h->stato().connesso);
}

TEST_F(HomeRisveglioTest, WakeUpReconnectsWithAConfigurationWithoutMinimumVersion) {
    auto h = apriHomeSenzaLink();
    risposte["login"] = "A_C_";
    sito.corpo = R"({"host":")" + indirizzoClub + R"("})";
    risveglia();
    ASSERT_TRUE(waitFor([&] { return scritto("Connessione ristabilita con successo!") || scrittoConPrefisso(kErroreRipristino); }));
    EXPECT_FALSE(scrittoConPrefisso(kErroreRipristino));
    ASSERT_NE(connessione, nullptr);
    EXPECT_EQ(connessione->host(), indirizzoClub);
    EXPECT_TRUE(h->stato().connesso);
}

TEST_F(HomeRisveglioTest, WakeUpWithoutLinkStaysOfflineInMaintenanceOrWhenTheSiteOrServerFails) {
    struct Caso {
        const char* nome;
        unsigned status;
        std::string corpo;
        bool sitoRaggiungibile;
        bool clubInAscolto;
        bool errore; // logged, and the page marked not connected
    };
    // The cases without an error come first: the page is still marked connected from its opening.
    const Caso casi[] = {
        {"manutenzione", 200, configurazione(indirizzoClub, true), true, true, false},
        {"host manutenzione", 200, configurazione("manutenzione"), true, true, false},
        {"stato 503", 503, configurazione(indirizzoClub), true, true, false},
        {"sito irraggiungibile", 200, configurazione(indirizzoClub), false, true, true},
        {"server del club spento", 200, configurazione(indirizzoClub), true, false, true},
    };
    auto h = apriHomeSenzaLink();
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        connessione.reset();
        righe.clear();
        sito.status = c.status;
        sito.corpo = c.corpo;
        impostaSito(c.sitoRaggiungibile ? sito.indirizzo : kSitoIrraggiungibile);
        if (!c.clubInAscolto) club->chiudiAscolto();
        int lette = sito.richieste;

        risveglia();
        ASSERT_TRUE(waitFor([&] { return c.errore ? scrittoConPrefisso(kErroreRipristino) : sito.richieste > lette; }));
        settle(); // the reply read, the step ends without another await

        EXPECT_TRUE(scritto("Connessione persa durante lo standby. Riprovo a connettermi..."));
        EXPECT_FALSE(scritto("Connessione ristabilita con successo!"));
        EXPECT_TRUE(club->connessioni.empty());
        EXPECT_EQ(h->stato().connesso, !c.errore);
        if (!c.errore) {
            EXPECT_EQ(connessione, nullptr);
            EXPECT_FALSE(scrittoConPrefisso(kErroreRipristino));
        }
    }
}

// The club server refuses every request of a link that has not logged in. A link opened by the
// wake-up must log in as the session's archer before the data check of a push can be answered.
TEST_F(HomeRisveglioTest, NewLinkAfterWakeUpLogsInBeforeItsRequests) {
    richiedeLogin = true;
    auto h = apriHomeSenzaLink();
    risveglia();
    ASSERT_TRUE(waitFor([&] { return scritto("Connessione ristabilita con successo!"); }));
    ASSERT_EQ(club->connessioni.size(), 1u);

    risposte["get_data"] = "stamp-2";
    risposte["get_all"] = R"({"tessera":"1001","nome":"Giulietta","cognome":"Rossi"})";
    club->connessioni[0]->frame("modifica_dati||Aggiornamento_dati");
    EXPECT_TRUE(waitFor([&] { return trova(h->colonnaHome(), "Giulietta") != nullptr; }));
    EXPECT_EQ(ultimaModifica, "stamp-2");
    EXPECT_EQ(autenticate.count(1), 1u);
    auto& inviate = club->connessioni[0]->richieste;
    ASSERT_FALSE(inviate.empty());
    EXPECT_EQ(inviate[0].rfind("login", 0), 0u) << inviate[0];
}

} // namespace
} // namespace tirella::test
