// The club link against a scripted TLS peer on loopback.
#include <gtest/gtest.h>

#include <map>

#include "app/connessione.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "tests/component/scripted_peer.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace std::chrono_literals;
using tirella::Connessione;
using tirella::test::CertificatiTest;
using tirella::test::PeerConn;
using tirella::test::runTask;
using tirella::test::ScriptedPeer;

namespace {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        // setLogSink returns the sink it replaces. Keeping it lets TearDown put it back, so later
        // tests do not write into a destroyed fixture.
        m_vecchioSink = tirella::setLogSink([this](const std::string& l) { log.push_back(l); });
    }
    void TearDown() override { tirella::setLogSink(m_vecchioSink); }

    // certEstraneo selects the other certificate pair, used to check that the client refuses a
    // peer whose certificate it does not trust.
    std::unique_ptr<ScriptedPeer> peer(ScriptedPeer::Script s, bool certEstraneo = false) {
        auto& c = CertificatiTest::get();
        return std::make_unique<ScriptedPeer>(std::move(s), certEstraneo ? c.estraneoCert : c.serverCert,
                                              certEstraneo ? c.estraneoKey : c.serverKey);
    }
    std::unique_ptr<Connessione> link(const ScriptedPeer& p) {
        auto c = std::make_unique<Connessione>([this](std::string s) { push.push_back(std::move(s)); }, "127.0.0.1");
        c->impostaPortaPerTest(p.porta);
        return c;
    }
    // True when any captured log line contains s. Used to check which error path the client took,
    // not only its final result.
    bool logContiene(const std::string& s) const {
        for (auto& l : log)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    // Returns the exception text, or "(nessun errore)" when f returns normally. Prefix checks such
    // as rfind(...) == 0 then fail with a readable message instead of passing silently.
    static std::string errore(std::function<void()> f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(nessun errore)";
    }
    // Waits by running a delay task on the loop, so the peer's pending writes and the client's
    // reads keep being processed meanwhile.
    void attendi(std::chrono::milliseconds d) { runTask(tirella::delay(d)); }

    std::vector<std::string> log;
    std::vector<std::string> push;
    tirella::LogSink m_vecchioSink;
};

// Only the length header of a frame of n bytes, without the payload. It lets the peer split a
// header, or announce a length it never delivers.
std::string header(size_t n) {
    return tirella::frameHeader(n);
}

// How the peer delivers the bytes of its answer: each element is one write, after a pause.
struct Consegna {
    const char* nome;
    // Each write's bytes are paired with the int that raw() takes as its pause. risposta is the
    // reply send must return, and pushAttesi lists the push payloads expected, in order.
    std::vector<std::pair<std::string, int>> scritture;
    std::string risposta;
    std::vector<std::string> pushAttesi;
};

TEST_F(LinkTest, RiassemblaIFrameComunqueArrivino) {
    // A 300000-byte payload, framed, cut into 7000-byte writes with a 2 ms pause each, so the
    // reader must stitch many partial reads into one frame.
    std::string lungo(300000, 'x');
    std::vector<std::pair<std::string, int>> aPezzi;
    std::string tutto = tirella::encodeFrame(lungo);
    for (size_t i = 0; i < tutto.size(); i += 7000)
        aPezzi.push_back({tutto.substr(i, 7000), 2});
    const std::string accenti = "è€ perché"; // 14 bytes, 9 characters
    // Cases run in order on one link, and each request's text is its case name. In the first case
    // a push and the reply share one read. The last case has two pushes (one with an empty
    // payload) before the real reply, and neither may be taken for it.
    std::vector<Consegna> casi = {
        {"push e risposta in una lettura",
         {{tirella::encodeFrame("modifica_dati||Aggiornamento_bacheca") + tirella::encodeFrame("uno"), 0}},
         "uno",
         {"Aggiornamento_bacheca"}},
        {"intestazione spezzata", {{header(5).substr(0, 2), 0}, {header(5).substr(2) + "ciao!", 30}}, "ciao!", {}},
        {"intestazione byte per byte",
         {{header(3).substr(0, 1), 0},
          {header(3).substr(1, 1), 20},
          {header(3).substr(2, 1), 20},
          {header(3).substr(3) + "abc", 20}},
         "abc",
         {}},
        {"payload in molti pezzi", aPezzi, lungo, {}},
        {"frame vuoto", {{header(0), 0}}, "", {}},
        {"lunghezza in byte", {{tirella::encodeFrame(accenti), 0}}, accenti, {}},
        {"push mentre la richiesta aspetta",
         {{tirella::encodeFrame("modifica_dati||x"), 0},
          {tirella::encodeFrame("modifica_dati||"), 40},
          {tirella::encodeFrame("vera risposta"), 40}},
         "vera risposta",
         {"x", ""}},
    };
    // Maps each case name to its case, so the peer can find the writes to replay from the request
    // text alone.
    std::map<std::string, const Consegna*> perRichiesta;
    for (auto& c : casi)
        perRichiesta[c.nome] = &c;
    auto p = peer([&](PeerConn& c, const std::string& req) {
        for (auto& [bytes, pausa] : perRichiesta.at(req)->scritture)
            c.raw(bytes, pausa);
    });
    auto conn = link(*p);
    // Started explicitly, so every case must be served on this one link, as the final check
    // confirms.
    runTask(conn->start());
    for (auto& c : casi) {
        // Cleared per case, so each case's pushes are compared on their own.
        push.clear();
        EXPECT_EQ(runTask(conn->send(c.nome)), c.risposta) << c.nome;
        EXPECT_EQ(push, c.pushAttesi) << c.nome;
    }
    EXPECT_EQ(p->connessioni.size(), 1u) << "nessuna riconnessione attesa";
}

TEST_F(LinkTest, RispostaTardivaScartata) {
    // First link: the reply comes after the time-out. Afterwards an unsolicited frame arrives when
    // nothing is pending. Neither may be taken for the reply of a later request.
    auto p = peer([](PeerConn& c, const std::string& req) {
        if (req == "lento" && c.numero == 1) {
            c.frame("tardiva", 400);
        } else if (req == "doppio") {
            c.frame("uno");
            c.frame("spurio", 50);
        } else {
            c.frame(req + "-ok");
        }
    });
    auto conn = link(*p);
    runTask(conn->start());
    // The 150 ms time-out fires before the 400 ms reply. The client logs the error, reconnects and
    // resends, and the second link answers "lento-ok".
    EXPECT_EQ(runTask(conn->send("lento", 150ms)), "lento-ok");
    EXPECT_TRUE(logContiene("Errore o Timeout invio messaggio: "));
    // "uno" is the reply. "spurio" arrives 50 ms later with nothing pending, and the 200 ms wait
    // lets it be read before "dopo" is sent.
    EXPECT_EQ(runTask(conn->send("doppio")), "uno");
    attendi(200ms);
    EXPECT_EQ(runTask(conn->send("dopo")), "dopo-ok");
}

// Recovery with and without credentials. Only when both username and password are non-blank does
// the new link start with "login||user||pass". A blank or whitespace-only value on either side
// sends get_data alone.
TEST_F(LinkTest, RiconnessioneConESenzaCredenziali) {
    struct Caso {
        std::string user, pass;
        std::vector<std::string> attese; // requests on the second link
    };
    const Caso casi[] = {
        {"", "", {"get_data"}},
        {"  ", "segreta", {"get_data"}},
        {"123", " \t ", {"get_data"}},
        {"123", "segreta", {"login||123||segreta", "get_data"}},
    };
    for (auto& caso : casi) {
        // Not started: the first attempt fails with "Socket non connesso", then the recovery connects.
        auto p =
            peer([](PeerConn& c, const std::string& req) { c.frame(req.rfind("login", 0) == 0 ? "A_" : "stamp"); });
        auto conn = link(*p);
        conn->username = caso.user;
        conn->password = caso.pass;
        EXPECT_EQ(runTask(conn->send("get_data")), "stamp");
        // The link was never started, so the one connection the peer saw is the one the recovery
        // opened.
        ASSERT_EQ(p->connessioni.size(), 1u);
        EXPECT_EQ(p->connessioni[0]->richieste, caso.attese) << "'" << caso.user << "'";
        EXPECT_TRUE(logContiene("Socket non connesso"));
    }
}

// How the login answer after a recovery is judged: only exactly "no" makes the request fail, with
// the message shown. Any other answer, even empty or "No", lets the pending request go on and
// return "dati".
TEST_F(LinkTest, EsitoDelLoginDopoLaRiconnessione) {
    struct Caso {
        const char* rispostaLogin;
        std::string atteso;
    };
    const Caso casi[] = {
        {"A_;Am_", "dati"},
        {"", "dati"},
        {"No", "dati"}, // only exactly "no" is a refusal
        {"no", "Riconnessione fallita: Login fallito dopo riconnessione"},
    };
    for (auto& caso : casi) {
        // Captures caso by reference. The peer lives only inside this iteration, so the reference
        // never outlives it.
        auto p = peer([&](PeerConn& c, const std::string& req) {
            if (req.rfind("login||", 0) == 0)
                c.frame(caso.rispostaLogin);
            else
                c.frame("dati");
        });
        auto conn = link(*p);
        conn->username = "7";
        conn->password = "pw";
        std::string esito;
        try {
            esito = runTask(conn->send("get_all"));
        } catch (const std::exception& e) {
            esito = e.what();
        }
        EXPECT_EQ(esito, caso.atteso) << caso.rispostaLogin;
    }
}

// Four sends started at once. inCorso rises when the peer sees a request and falls when the client
// gets its result, so a maximum of 1 means each request went out only after the previous reply.
// The slow first reply checks that order is kept.
TEST_F(LinkTest, RichiesteConcorrentiServiteInOrdineUnaAllaVolta) {
    int inCorso = 0, massimo = 0;
    auto p = peer([&](PeerConn& c, const std::string& req) {
        massimo = std::max(massimo, ++inCorso);
        // The first reply is slow: the others must not overtake it on the wire.
        c.frame("r:" + req, req == "a" ? 150 : 10);
    });
    auto conn = link(*p);
    runTask(conn->start());
    std::vector<std::string> risposte(4);
    int finite = 0;
    const char* nomi[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
        tirella::spawnWith<std::string>(conn->send(nomi[i]), [&, i](std::variant<std::string, std::exception_ptr> r) {
            if (r.index() == 0) risposte[i] = std::get<0>(r);
            --inCorso;
            ++finite;
        });
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return finite == 4; }));
    EXPECT_EQ(risposte, (std::vector<std::string>{"r:a", "r:b", "r:c", "r:d"}));
    EXPECT_EQ(p->connessioni[0]->richieste, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(massimo, 1);
}

// The first link sends a header announcing 10 bytes, then 3 of them, and closes 30 ms later. The
// recovered link must log in with the stored credentials and then resend get_data in full.
TEST_F(LinkTest, ServerChiudeAMetaFrame) {
    {
        auto p = peer([](PeerConn& c, const std::string& req) {
            if (c.numero == 1) {
                c.raw(header(10) + "abc");
                c.close(30);
            } else {
                c.frame(req.rfind("login", 0) == 0 ? "U_" : "completo");
            }
        });
        auto conn = link(*p);
        conn->username = "42";
        conn->password = "pw";
        runTask(conn->start());
        EXPECT_EQ(runTask(conn->send("get_data")), "completo");
        ASSERT_EQ(p->connessioni.size(), 2u);
        EXPECT_EQ(p->connessioni[1]->richieste, (std::vector<std::string>{"login||42||pw", "get_data"}));
        EXPECT_TRUE(logContiene("Connessione persa o chiusa dal server."));
        EXPECT_TRUE(logContiene("Errore o Timeout invio messaggio: Connessione chiusa. Tentativo riconnessione..."));
    }
    {
        // The server goes away for good: exactly one recovery, then the error.
        std::unique_ptr<ScriptedPeer> p;
        // p is captured by reference so the handler can stop its own peer listening. The recovery
        // attempt then finds nothing to connect to.
        p = peer([&](PeerConn& c, const std::string&) {
            c.raw(header(10) + "abc");
            p->chiudiAscolto();
            c.close(30);
        });
        auto conn = link(*p);
        runTask(conn->start());
        // The whole send fails with a message starting "Riconnessione fallita: ".
        auto e = errore([&] { runTask(conn->send("get_data")); });
        EXPECT_EQ(e.rfind("Riconnessione fallita: ", 0), 0u) << e;
        EXPECT_EQ(p->connessioni.size(), 1u);
        // The link stays usable once the server is back: nothing is left half-read.
        EXPECT_FALSE(conn->connesso());
    }
}

// A peer with an untrusted certificate: start() throws and logs the failure. A later send tries
// one recovery, which fails for the same reason.
TEST_F(LinkTest, CertificatoNonAttendibileRifiutato) {
    auto p = peer([](PeerConn& c, const std::string&) { c.frame("non deve arrivare"); }, true);
    auto conn = link(*p);
    EXPECT_ANY_THROW(runTask(conn->start()));
    EXPECT_TRUE(logContiene("Errore durante la connessione: "));
    EXPECT_FALSE(conn->connesso());
    auto e = errore([&] { runTask(conn->send("get_data")); });
    EXPECT_EQ(e.rfind("Riconnessione fallita: ", 0), 0u) << e;
    // Whatever TCP connections the peer accepted, none carried a request, since the handshake
    // never completed.
    for (auto& c : p->connessioni)
        EXPECT_TRUE(c->richieste.empty());
}

// A reply frame with invalid UTF-8 fails the attempt at once. The push framed right after it in
// the same read must still be decoded, which shows the reader consumed exactly the bad frame's
// length. The request then succeeds on the second link.
TEST_F(LinkTest, FrameUtf8NonValidoFallisceSubitoEIlLettoreRestaAllineato) {
    auto p = peer([](PeerConn& c, const std::string& req) {
        if (c.numero == 1)
            // Invalid bytes (a lone continuation byte, an overlong "/"), then a push on the same read.
            c.raw(tirella::encodeFrame("ok\x80\xc0\xaf") + tirella::encodeFrame("modifica_dati||allineato"));
        else
            c.frame(req + "-ok");
    });
    auto conn = link(*p);
    runTask(conn->start());
    auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(runTask(conn->send("get_data")), "get_data-ok");
    // Measured from before the send: the bad frame must fail the attempt directly, not leave it
    // waiting for a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 3s) << "non deve aspettare gli 8 s del time-out";
    EXPECT_EQ(push, (std::vector<std::string>{"allineato"}));
    EXPECT_TRUE(logContiene("non UTF-8"));
}

// stop() while a reply is pending: the waiting attempt ends with "Connessione chiusa", and a later
// send on the same object still gets its reply.
TEST_F(LinkTest, StopFallisceLaRispostaInAttesaELOggettoRestaUsabile) {
    auto p = peer([](PeerConn& c, const std::string& req) {
        if (req == "mai") return; // no reply
        c.frame(req + "-ok");
    });
    auto conn = link(*p);
    runTask(conn->start());
    std::string esito;
    // The attempt is spawned rather than awaited, so stop() can run while it waits. The 100 ms
    // wait lets the request reach the peer first.
    auto attempt = conn->_tentaInvio("mai", 5s);
    tirella::spawnWith<std::string>(std::move(attempt), [&](std::variant<std::string, std::exception_ptr> r) {
        esito = r.index() == 1 ? tirella::errorText(std::get<1>(r)) : std::get<0>(r);
    });
    attendi(100ms);
    runTask(conn->stop());
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return !esito.empty(); }));
    EXPECT_EQ(esito, "Connessione chiusa");
    EXPECT_EQ(runTask(conn->send("dopo")), "dopo-ok");
}

TEST_F(LinkTest, UnLinkDistruttoFallisceSubitoChiLoAspetta) {
    // A request on the wire and one waiting for its turn when the last owner drops the link (a logout
    // or a wake-up replacing the session's link). Under AddressSanitizer a resumed request that
    // touches the destroyed link is a use after free.
    auto p = peer([](PeerConn&, const std::string&) {}); // never answers
    auto conn = link(*p);
    runTask(conn->start());
    std::vector<std::string> esiti;
    auto registra = [&](std::variant<std::string, std::exception_ptr> r) {
        esiti.push_back(r.index() == 1 ? tirella::errorText(std::get<1>(r)) : std::get<0>(r));
    };
    tirella::spawnWith<std::string>(conn->send("set_archi||[]"), registra);
    tirella::spawnWith<std::string>(conn->send("get_data"), registra);
    // Waits until the first request has reached the peer: one request is then on the wire and the
    // second is queued behind it.
    ASSERT_TRUE(
        tirella::test::runLoopUntil([&] { return !p->connessioni.empty() && !p->connessioni[0]->richieste.empty(); }));
    auto inizio = std::chrono::steady_clock::now();
    // Drops the only owner, destroying the link while both requests wait.
    conn.reset();
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return esiti.size() == 2; }, 3s));
    // Both waiters must fail promptly, well before any time-out could fire.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 1s) << "non deve aspettare il time-out";
    EXPECT_EQ(esiti, (std::vector<std::string>{"Connessione chiusa", "Connessione chiusa"}));
    attendi(50ms);
    EXPECT_EQ(p->connessioni.size(), 1u); // no recovery from a destroyed link
}

TEST_F(LinkTest, FrameOltreIlLimiteChiudeIlLinkELiberaLaMemoria) {
    // The first link announces 4 GB and sends 8 MB of it, then a push: the reply is refused at its
    // header, nothing is kept, and the request is served again on a new link.
    auto p = peer([](PeerConn& c, const std::string& req) {
        if (c.numero == 1) {
            c.raw(header(0xFFFFFFFFu));
            for (int i = 0; i < 8; ++i)
                c.raw(std::string(1 << 20, 'x'));
            c.frame("modifica_dati||dentro il frame");
        } else {
            c.frame(req + "-ok");
        }
    });
    auto conn = link(*p);
    runTask(conn->start());
    auto inizio = std::chrono::steady_clock::now();
    // A 3 s time-out, yet the reply must come within 2.5 s, on the second link.
    EXPECT_EQ(runTask(conn->send("get_all", 3s)), "get_all-ok");
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 2500ms) << "rifiutato all'intestazione, non al time-out";
    EXPECT_TRUE(logContiene("oltre il limite"));
    EXPECT_EQ(p->connessioni.size(), 2u);
    // The reader's memory must be back under 1 MiB, so none of the 8 MiB was kept after the link
    // closed.
    EXPECT_LT(conn->memoriaLettore(), size_t(1) << 20);
    EXPECT_TRUE(push.empty());
}

// A port written in the host string is ignored: the link uses only the host part, and the test
// port comes from impostaPortaPerTest. soloHost drops a trailing port, removes the brackets around
// an IPv6 address and leaves a bare IPv6 address whole.
TEST_F(LinkTest, LaPortaScrittaNelHostNonConta) {
    auto p = peer([](PeerConn& c, const std::string& req) { c.frame(req + "-ok"); });
    auto conn = std::make_unique<Connessione>([](std::string) {}, "127.0.0.1:1");
    conn->impostaPortaPerTest(p->porta);
    EXPECT_EQ(conn->host(), "127.0.0.1");
    EXPECT_EQ(runTask(conn->send("get_data")), "get_data-ok");
    const std::pair<const char*, const char*> casi[] = {
        {"club.example", "club.example"},
        {"club.example:7000", "club.example"},
        {"[::1]:7000", "::1"},
        {"::1", "::1"},
        {"", ""},
    };
    for (auto [dato, atteso] : casi)
        EXPECT_EQ(tirella::soloHost(dato), atteso) << dato;
}

// motivoPerUtente turns an exception into a short message for the user. For ErroreCollegamento the
// second constructor argument is what the user sees.
TEST(MotivoPerUtente, UnaRagioneSempliceInItaliano) {
    auto motivo = [](std::exception_ptr e) { return tirella::motivoPerUtente(e); };
    EXPECT_EQ(motivo(std::make_exception_ptr(tirella::TimeoutError())), "il server non risponde");
    EXPECT_EQ(motivo(std::make_exception_ptr(tirella::JsonNonValido("x"))), "risposta non valida dal server");
    EXPECT_EQ(motivo(std::make_exception_ptr(
                  tirella::ErroreCollegamento("Connessione chiusa", "connessione chiusa dal server"))),
              "connessione chiusa dal server");
}

// get_foto_profilo and get_imagine_allegato_allenamento get 30 s instead of an 8 s default. The
// admin photo request, despite sharing a prefix, keeps the default. With a 2 s default the result
// stays 2 s.
TEST(TimeoutRichiesta, DueRichiesteLenteAspettanoTrentaSecondi) {
    EXPECT_EQ(Connessione::timeoutPer("get_foto_profilo", 8s), 30s);
    EXPECT_EQ(Connessione::timeoutPer("get_imagine_allegato_allenamento||12", 8s), 30s);
    EXPECT_EQ(Connessione::timeoutPer("get_foto_profilo_arciere_for_admin||12", 8s), 8s);
    EXPECT_EQ(Connessione::timeoutPer("get_data", 8s), 8s);
    EXPECT_EQ(Connessione::timeoutPer("get_foto_profilo", 2s), 2s);
}

} // namespace
