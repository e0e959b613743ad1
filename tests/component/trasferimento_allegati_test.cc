// The attachment transfer through the real client link against the reference server: a 20 MB file
// up and down, a link cut under the upload, the server gone and back (the retry sends only what is
// missing), cancelling, a file that vanishes or a link that fails under the download, and the file
// written for the desktop's default application.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "app/attachments/preparazione_immagini.h"
#include "app/attachments/trasferimento_allegati.h"
#include "app/connessione.h"
#include "server/club_server.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace std::chrono_literals;

namespace tirella {
namespace {

using server::ClubServer;
using test::CertificatiTest;
using test::runTask;

// A TCP relay between the client and the server whose connections the test can cut at any moment,
// as a dropped network would.
class Relay {
public:
    // Binding port 0 lets the system pick a free port, which comes back through `effettivo` and
    // becomes the port the client is pointed at. The listener accepts only on the loopback
    // address, so every relayed connection stays local to the test.
    explicit Relay(uint16_t destinazione) : m_destinazione(destinazione) {
        m_service = g_socket_service_new();
        GInetAddress* ia = g_inet_address_new_from_string("127.0.0.1");
        GSocketAddress* sa = g_inet_socket_address_new(ia, 0);
        GSocketAddress* effettivo = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), sa, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                      nullptr, &effettivo, nullptr);
        m_porta = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effettivo));
        g_object_unref(effettivo);
        g_object_unref(sa);
        g_object_unref(ia);
        g_signal_connect(m_service, "incoming", G_CALLBACK(&Relay::suIngresso), this);
        g_socket_service_start(m_service);
    }
    // The live connections are cut before the service stops, so no splice is left pumping bytes
    // into a listener that no longer exists.
    ~Relay() {
        taglia();
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_object_unref(m_service);
    }
    uint16_t porta() const { return m_porta; }
    // Every open connection ends at once, both ways.
    void taglia() {
        // Each entry holds one reference, taken when the pair was relayed. Shutting the socket
        // down in both directions is what the client sees as a dropped network; the reference is
        // then released. The list is emptied so a later call, or the destructor, finds nothing
        // left to cut.
        for (auto* c : m_aperte) {
            g_socket_shutdown(g_socket_connection_get_socket(c), TRUE, TRUE, nullptr);
            g_object_unref(c);
        }
        m_aperte.clear();
    }

private:
    // The server side is reached with a blocking connect inside the incoming handler. Both ends
    // are then handed to a GIO splice that copies bytes in each direction until one side closes.
    static gboolean suIngresso(GSocketService*, GSocketConnection* in, GObject*, gpointer self) {
        auto* r = static_cast<Relay*>(self);
        GSocketClient* client = g_socket_client_new();
        GSocketConnection* out =
            g_socket_client_connect_to_host(client, "127.0.0.1", r->m_destinazione, nullptr, nullptr);
        g_object_unref(client);
        // If the server cannot be reached, the incoming connection is not kept and no relay is set
        // up. Returning FALSE leaves it to the service.
        if (!out) return FALSE;
        // The service drops its own reference to `in` after the handler returns, so the relay
        // takes one to keep it reachable by `taglia`. `out` is already owned by the relay.
        r->m_aperte.push_back(G_SOCKET_CONNECTION(g_object_ref(in)));
        r->m_aperte.push_back(out);
        // The splice has no completion callback and no flags. The streams are ended by `taglia`,
        // not by the splice finishing.
        g_io_stream_splice_async(G_IO_STREAM(in), G_IO_STREAM(out), G_IO_STREAM_SPLICE_NONE, G_PRIORITY_DEFAULT,
                                 nullptr, nullptr, nullptr);
        return TRUE;
    }
    uint16_t m_destinazione;
    uint16_t m_porta = 0;
    GSocketService* m_service = nullptr;
    std::vector<GSocketConnection*> m_aperte;
};

// The bytes are deterministic for a given seed, so each test uploads the same content on every
// run. Each generator output is truncated to one char.
std::string casuali(std::size_t n, unsigned seme) {
    std::mt19937 g(seme);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(g());
    return s;
}

class TrasferimentoTest : public ::testing::Test {
protected:
    // Member "300" gets the Gestore_bacheca role and may upload to the bulletin; member "200" is a
    // plain member who may only read. The request log is what `richiesteNelRegistro` counts later.
    // Port 0 lets the server choose its port, which is read back through `porta()`. The message
    // starts with an empty attachment array, so any path found later came from an upload.
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_dir = g_dir_make_tmp("allegati-XXXXXX", nullptr);
        m_log = m_dir + "/richieste.log";
        m_server = std::make_unique<ClubServer>(":memory:");
        m_server->creaArciere("300", "Luca", "Gallo", "pw-bacheca", Json{{"tessera", "300"}});
        m_server->creaArciere("200", "Elena", "Ricci", "pw-socio-1", Json{{"tessera", "200"}});
        auto ruoli = m_server->ruoliJson();
        ruoli["Gestore_bacheca"] = Json::array({"300"});
        m_server->salvaRuoli(ruoli);
        m_server->registraRichiesteIn(m_log);
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
        m_idMessaggio = std::to_string(m_server->aggiungiMessaggio("Con allegati", "Testo", Json::array()));
    }
    void TearDown() override {
        // The link is destroyed before the server, so it closes its connection while the server is
        // still there to see it. Then the temporary folder is removed with everything the test
        // wrote into it.
        m_link.reset();
        m_server.reset();
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void riavviaServer() {
        auto& c = CertificatiTest::get();
        // The server restarts on the port it had, with the same in-memory database. A link already
        // pointed at that port, directly or through a relay, can therefore reach it again.
        m_server->start("127.0.0.1", m_server->porta(), c.serverCert, c.serverKey);
    }

    Connessione& collega(const std::string& tessera, const std::string& password, uint16_t porta = 0) {
        // Each call replaces the previous link, which is destroyed. A nonzero `porta` sends the
        // link through a relay instead of straight to the server.
        m_link = std::make_unique<Connessione>([](std::string) {}, "127.0.0.1");
        m_link->impostaPortaPerTest(porta ? porta : m_server->porta());
        m_link->username = tessera;
        m_link->password = password;
        runTask(m_link->start());
        EXPECT_NE(runTask(m_link->send("login_v2||" + tessera + "||" + password)), "no");
        return *m_link;
    }

    // Sends through the link, letting the test act just before request number n of a given word.
    InviaRichiesta invia(std::function<void(const std::string& parola, int n)> prima = {}) {
        // The per-word counts live behind a shared pointer, so every copy of the returned function
        // adds to the same counts. A retry of the same upload keeps numbering where the first
        // attempt stopped.
        auto conteggi = std::make_shared<std::map<std::string, int>>();
        Connessione* link = m_link.get();
        // The hook runs before the request is sent. A hook that stops the server or cancels the
        // transfer therefore acts on request number `n` itself, not on the one after it.
        return [link, prima, conteggi](std::string testo) -> Task<std::string> {
            std::string parola = testo.substr(0, testo.find("||"));
            int n = ++(*conteggi)[parola];
            if (prima) prima(parola, n);
            return link->send(std::move(testo), 20s);
        };
    }

    // Each log line starts with a number and then the request word. A line such as "7
    // carica_file_chunk_bacheca ..." adds one for that word. Requests the server never received
    // are not counted.
    int richiesteNelRegistro(const std::string& parola) {
        std::ifstream f(m_log);
        std::string riga;
        int n = 0;
        while (std::getline(f, riga)) {
            std::istringstream s(riga);
            std::string numero, p;
            s >> numero >> p;
            n += p == parola;
        }
        return n;
    }

    // Reads the attachment list stored on the test message and splits it into stored paths.
    std::vector<std::string> pathsDelMessaggio() {
        auto r = m_server->db().testo("SELECT paths_allegati FROM messaggi WHERE id_messaggio = ?",
                                      {std::stoll(m_idMessaggio)});
        return leggiPathsAllegati(r.value_or(""));
    }

    // The clock is fixed, so the server-side name gets the same time prefix in every run. The file
    // is attached to the test's message and sent as base64, in a single entry.
    std::shared_ptr<CaricamentoAllegati> caricamento(InviaRichiesta inv, std::string nome, std::string bytes) {
        auto c =
            std::make_shared<CaricamentoAllegati>(std::move(inv), usoBacheca(), [] { return int64_t(1700000000000); });
        c->idProprietario = std::vector<std::string>{m_idMessaggio};
        c->voci.emplace_back();
        c->voci.back().nome = std::move(nome);
        c->voci.back().b64 = codificaBase64(bytes);
        return c;
    }

    std::string m_dir, m_log, m_idMessaggio;
    std::unique_ptr<ClubServer> m_server;
    std::unique_ptr<Connessione> m_link;
};

TEST_F(TrasferimentoTest, VentiMegaSuEGiuIdentici) {
    collega("300", "pw-bacheca");
    // The file is exactly the maximum size the client allows. The test asserts that it splits into
    // 107 upload chunks.
    const std::string file = casuali(kDimensioneMassimaFile, 1);
    auto su = caricamento(invia(), "/home/luca/video gara.mp4", file);
    std::vector<Progresso> visti;
    su->onProgresso = [&](const Progresso& p) { visti.push_back(p); };
    EXPECT_TRUE(runTask(su->carica(), 60s));
    EXPECT_EQ(richiesteNelRegistro("carica_file_chunk_bacheca"), 107);
    ASSERT_EQ(visti.size(), 107u);
    // Progress is reported once per chunk, so `visti[2]` is the third packet.
    EXPECT_EQ(visti[2].testo, "Caricamento file 1 di 1...\n(Pacchetto 3 di 107)");
    EXPECT_DOUBLE_EQ(visti.back().frazione, 1.0);
    auto paths = pathsDelMessaggio();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(nomeVisualizzato(nomeMemorizzato(paths[0])), "video gara.mp4");

    // Any member reads a bulletin file.
    collega("200", "pw-socio-1");
    // A fresh link logs in as the plain member, so the download also checks that reading is open
    // to any member.
    auto giu = std::make_shared<ScaricamentoAllegato>(invia());
    std::vector<Progresso> progressi;
    giu->onProgresso = [&](const Progresso& p) { progressi.push_back(p); };
    ASSERT_EQ(runTask(giu->scarica(paths[0]), 60s), EsitoDownload::Completato) << giu->errore;
    ASSERT_EQ(giu->contenuto.size(), file.size());
    EXPECT_TRUE(std::string(giu->contenuto.begin(), giu->contenuto.end()) == file) << "byte per byte";
    EXPECT_EQ(progressi.front().testo, "Calcolo dimensione...");
    EXPECT_EQ(progressi[1].testo, "Scaricamento in corso...\n0% completato");
    EXPECT_EQ(progressi.back().testo, "Apertura in corso...");
    EXPECT_EQ(richiesteNelRegistro("scarica_allegato_chunk"), 108); // 107 chunks and "EOF"
}

TEST_F(TrasferimentoTest, CollegamentoTagliatoDuranteIlCaricamento) {
    // The link goes through the relay, so the test can cut the network without touching the
    // server.
    Relay relay(m_server->porta());
    collega("300", "pw-bacheca", relay.porta());
    // A chunk carries 196608 raw bytes, which become 262144 base64 characters. Five full chunks
    // less 100 bytes gives four full chunks and a short fifth.
    const std::string file = casuali(5 * 196608 - 100, 2); // five chunks
    auto su = caricamento(invia([&](const std::string& parola, int n) {
                              // Cut while chunk 3 is on its way: the link reconnects and resends it.
                              if (parola == "carica_file_chunk_bacheca" && n == 3)
                                  g_timeout_add(
                                      1,
                                      +[](gpointer r) {
                                          // The 1 ms timeout runs once the event loop turns again,
                                          // after the chunk's send has begun, so the cut lands on
                                          // a request in flight rather than before it.
                                          static_cast<Relay*>(r)->taglia();
                                          return G_SOURCE_REMOVE;
                                      },
                                      &relay);
                          }),
                          "relazione.pdf", file);
    EXPECT_TRUE(runTask(su->carica(), 30s));
    auto paths = pathsDelMessaggio();
    ASSERT_EQ(paths.size(), 1u);
    // The stored content equals the whole file's base64, which shows that the resent chunk was
    // neither lost nor stored twice.
    EXPECT_EQ(m_server->contenutoAllegato(paths[0]), codificaBase64(file));
}

TEST_F(TrasferimentoTest, ServerCadutoERitornatoRiprendeDalChunkMancante) {
    collega("300", "pw-bacheca");
    const std::string file = casuali(5 * 196608 - 100, 3);
    auto su = caricamento(invia([&](const std::string& parola, int n) {
                              // The server stops before chunk 4 is sent, so chunks 1 to 3 are
                              // confirmed and chunk 4 never reaches the log.
                              if (parola == "carica_file_chunk_bacheca" && n == 4) m_server->stop();
                          }),
                          "relazione gara.pdf", file);
    EXPECT_THROW(runTask(su->carica(), 30s), std::exception);
    EXPECT_EQ(su->voci[0].chunkConfermati, 3u);
    std::string nome = su->voci[0].nomeServer;
    // An incomplete file is not listed on the message.
    EXPECT_TRUE(pathsDelMessaggio().empty());

    riavviaServer();
    // The hook's count continues from the first attempt: the retried chunks are requests 5 and 6,
    // so the hook does not stop the server again.
    EXPECT_TRUE(runTask(su->carica(), 30s));
    EXPECT_EQ(su->voci[0].nomeServer, nome);
    // The log count of 5 is three chunks from the first attempt plus chunks 4 and 5 from the
    // retry.
    EXPECT_EQ(richiesteNelRegistro("carica_file_chunk_bacheca"), 5) << "solo i chunk 4 e 5 inviati di nuovo";
    auto paths = pathsDelMessaggio();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(nomeMemorizzato(paths[0]), nome);
    EXPECT_EQ(m_server->contenutoAllegato(paths[0]), codificaBase64(file));
    // Resending the last chunk changes nothing: still one file, listed once.
    runTask(m_link->send(richiestaChunk(usoBacheca(), {m_idMessaggio}, nome, 5, 5, chunk(su->voci[0].b64, 5))));
    EXPECT_EQ(pathsDelMessaggio().size(), 1u);
}

TEST_F(TrasferimentoTest, AnnullaDuranteIlTerzoDiCinque) {
    collega("300", "pw-bacheca");
    std::shared_ptr<CaricamentoAllegati> su;
    su = caricamento(invia([&](const std::string& parola, int n) {
                         // `su` is captured by reference and only assigned after the lambda is
                         // built. This works because the hook runs only inside `carica`, when `su`
                         // is already set.
                         if (parola == "carica_file_chunk_bacheca" && n == 3) su->annulla();
                     }),
                     "a.pdf", casuali(5 * 196608 - 100, 4));
    // A cancelled upload returns false rather than throwing.
    EXPECT_FALSE(runTask(su->carica()));
    EXPECT_EQ(su->voci[0].chunkConfermati, 3u) << "il chunk in viaggio si completa";
    EXPECT_EQ(richiesteNelRegistro("carica_file_chunk_bacheca"), 3);
    EXPECT_TRUE(pathsDelMessaggio().empty());
}

TEST_F(TrasferimentoTest, DownloadInterrotto) {
    collega("300", "pw-bacheca");
    const std::string file = casuali(5 * 196608 - 100, 5);
    // The returned path is the stored path used for every download below.
    std::string path =
        m_server->salvaFileAllegato("bacheca", m_idMessaggio, "1700000000000_relazione.pdf", codificaBase64(file));

    // The file vanishes after three chunks: "No" is a failed download, not a short file.
    auto giu = std::make_shared<ScaricamentoAllegato>(invia([&](const std::string& parola, int n) {
        // Rows are removed just before the fourth chunk request, after three chunks have arrived.
        if (parola == "scarica_allegato_chunk" && n == 4) m_server->db().esegui("DELETE FROM file_allegati");
    }));
    EXPECT_EQ(runTask(giu->scarica(path)), EsitoDownload::Errore);
    EXPECT_TRUE(giu->contenuto.empty());

    // The link fails under the second chunk, its own retry fails too.
    m_server->salvaFileAllegato("bacheca", m_idMessaggio, "1700000000000_relazione.pdf", codificaBase64(file));
    giu = std::make_shared<ScaricamentoAllegato>(invia([&](const std::string& parola, int n) {
        if (parola == "scarica_allegato_chunk" && n == 2) m_server->stop();
    }));
    // The 30 s limit covers the link's own retry against a stopped server.
    EXPECT_EQ(runTask(giu->scarica(path), 30s), EsitoDownload::Errore);
    EXPECT_TRUE(giu->contenuto.empty());

    // Cancelled while a chunk is in flight: its reply is dropped, nothing kept.
    riavviaServer();
    // A new link is made after the restart, so the third case starts on a fresh connection.
    collega("300", "pw-bacheca");
    // `giu` is captured by reference, so the hook reaches the download being run, which is
    // assigned right after this lambda is made.
    giu = std::make_shared<ScaricamentoAllegato>(invia([&giu](const std::string& parola, int n) {
        if (parola == "scarica_allegato_chunk" && n == 2) giu->annulla();
    }));
    EXPECT_EQ(runTask(giu->scarica(path)), EsitoDownload::Annullato);
    EXPECT_TRUE(giu->contenuto.empty());
}

TEST_F(TrasferimentoTest, RegoleDelServer) {
    auto& socio = collega("200", "pw-socio-1");
    // Fields in order: message id, file name, chunk number counted from 1, chunk total, base64
    // text.
    auto chunkDi = [&](const std::string& nome, const std::string& k, const std::string& tot, const std::string& t) {
        return "carica_file_chunk_bacheca||" + m_idMessaggio + "||" + nome + "||" + k + "||" + tot + "||" + t;
    };
    // Both the bulletin upload and the other upload word are refused for a plain member.
    EXPECT_EQ(runTask(socio.send(chunkDi("1_a.txt", "1", "1", "QUJD"))), "no") << "un socio non carica";
    EXPECT_EQ(runTask(socio.send("carica_file_chunk||1||2025||1_a.txt||1||1||QUJD")), "no");
    auto& gestore = collega("300", "pw-bacheca");
    // Refused in turn: an empty name, a name leaving the folder, a newline in the name, chunk 0, a
    // chunk beyond the total, a total of 129, 262145 characters (one over the 262144 accepted
    // below), a space in the base64, an unknown message and a non-numeric message id.
    const std::string rifiutate[] = {
        chunkDi("", "1", "1", "QUJD"),
        chunkDi("../x.txt", "1", "1", "QUJD"),
        chunkDi("a\nb.txt", "1", "1", "QUJD"),
        chunkDi("a.txt", "0", "1", "QUJD"),
        chunkDi("a.txt", "2", "1", "QUJD"),
        chunkDi("a.txt", "1", "129", "QUJD"),
        chunkDi("a.txt", "1", "1", std::string(262145, 'A')),
        chunkDi("a.txt", "1", "1", "QU JD"),
        "carica_file_chunk_bacheca||999||a.txt||1||1||QUJD",
        "carica_file_chunk_bacheca||x||a.txt||1||1||QUJD",
    };
    for (const auto& r : rifiutate)
        EXPECT_EQ(runTask(gestore.send(r)), "no") << r.substr(0, 80);
    // A single chunk of exactly 262144 characters completes a one-chunk file, so the message now
    // lists it.
    EXPECT_EQ(runTask(gestore.send(chunkDi("1_a.txt", "1", "1", std::string(262144, 'A')))), "ok");
    auto paths = pathsDelMessaggio();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(runTask(gestore.send("get_totale_chunks||" + paths[0])), "1");
    // Download chunks count from 0: index 1 of a one-chunk file is already past the end and
    // answers "EOF". A non-numeric index answers "No".
    EXPECT_EQ(runTask(gestore.send("scarica_allegato_chunk||" + paths[0] + "||1")), "EOF");
    EXPECT_EQ(runTask(gestore.send("scarica_allegato_chunk||" + paths[0] + "||x")), "No");
    // Files are found by their stored path only.
    for (const char* p : {"bacheca/../../etc/passwd", "/etc/passwd", "bacheca/1/nessuno.pdf"}) {
        EXPECT_EQ(runTask(gestore.send(std::string("scarica_allegato||") + p)), "No") << p;
        EXPECT_EQ(runTask(gestore.send(std::string("scarica_allegato_chunk||") + p + "||0")), "No") << p;
    }
    // Movement and article files are for their officers only.
    m_server->salvaFileAllegato("movimenti", "4", "1_ricevuta.pdf", "QUJD");
    // The bulletin manager is refused a movements file, even though it exists.
    EXPECT_EQ(runTask(gestore.send("scarica_allegato||movimenti/4/1_ricevuta.pdf")), "No");
}

// Full-size chunks are stored as the file's pieces without being joined; the padding rule still
// holds across them: "=" before the last chunk refuses the file, at the end it is the file's.
TEST_F(TrasferimentoTest, ChunkPieniPaddingSoloInFondo) {
    auto& gestore = collega("300", "pw-bacheca");
    // 262144 'A' characters is a full chunk of valid base64 with no padding.
    const std::string pieno(262144, 'A');
    struct Caso {
        const char* nome;
        std::string primo, secondo;
        const char* esito;
    } casi[] = {
        {"1_mezzo.bin", pieno.substr(0, 262140) + "QQ==", "QUJD", "no"},
        {"1_fondo.bin", pieno, "QUI=", "ok"},
    };
    for (const auto& c : casi) {
        const std::string base = "carica_file_chunk_bacheca||" + m_idMessaggio + "||" + c.nome + "||";
        // The first chunk is accepted even when it carries padding; the refusal comes with the
        // chunk that completes the file.
        EXPECT_EQ(runTask(gestore.send(base + "1||2||" + c.primo)), "ok") << c.nome;
        EXPECT_EQ(runTask(gestore.send(base + "2||2||" + c.secondo)), c.esito) << c.nome;
    }
    // The last chunk before the middle one: the file completes on a chunk that is not the last,
    // and its length still counts the short last chunk.
    const std::string base = "carica_file_chunk_bacheca||" + m_idMessaggio + "||1_rovescio.bin||";
    // The chunks arrive as 1, 3, 2, so the file completes on chunk 2.
    EXPECT_EQ(runTask(gestore.send(base + "1||3||" + pieno)), "ok");
    EXPECT_EQ(runTask(gestore.send(base + "3||3||QUI=")), "ok");
    EXPECT_EQ(runTask(gestore.send(base + "2||3||" + pieno)), "ok");
    auto paths = pathsDelMessaggio();
    // The padded-middle file was refused, so only two files are listed. The loop takes the first
    // as the two-chunk file and the second as the three-chunk one, in the order the message lists
    // them.
    ASSERT_EQ(paths.size(), 2u);
    for (size_t f = 0; f < paths.size(); ++f) {
        const std::string& path = paths[f];
        const size_t pezzi = f == 0 ? 2 : 3;
        EXPECT_EQ(runTask(gestore.send("get_totale_chunks||" + path)), std::to_string(pezzi)) << path;
        // Every piece but the last is a full chunk; the last is the short padded one; one index
        // further answers "EOF".
        for (size_t i = 0; i + 1 < pezzi; ++i)
            EXPECT_EQ(runTask(gestore.send("scarica_allegato_chunk||" + path + "||" + std::to_string(i))), pieno)
                << path;
        EXPECT_EQ(runTask(gestore.send("scarica_allegato_chunk||" + path + "||" + std::to_string(pezzi - 1))), "QUI=")
            << path;
        EXPECT_EQ(runTask(gestore.send("scarica_allegato_chunk||" + path + "||" + std::to_string(pezzi))), "EOF")
            << path;
    }
}

TEST_F(TrasferimentoTest, FilePerLApplicazionePredefinita) {
    // The private folder lives under XDG_RUNTIME_DIR; a stale file and a planted link are cleared at
    // the first use, and a link planted later under the very name is replaced, its target untouched.
    std::string runtime = m_dir + "/run";
    // The runtime folder is created with mode 0700. The attachments folder below it is first made
    // with 0755 and a stale file, to show that first use resets both.
    g_mkdir(runtime.c_str(), 0700);
    g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    std::string cartella = runtime + "/tirella-allegati";
    std::string bersaglio = m_dir + "/bersaglio";
    g_file_set_contents(bersaglio.c_str(), "intatto", -1, nullptr);
    g_mkdir(cartella.c_str(), 0755);
    g_file_set_contents((cartella + "/vecchio.docx").c_str(), "x", -1, nullptr);
    ASSERT_EQ(cartellaPrivataAllegati(), cartella);
    EXPECT_FALSE(g_file_test((cartella + "/vecchio.docx").c_str(), G_FILE_TEST_EXISTS));
    struct stat st {};
    // `lstat` reads the folder itself, without following any link.
    ASSERT_EQ(lstat(cartella.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The link is planted under the exact name about to be written, pointing at a file outside the
    // folder.
    ASSERT_EQ(symlink(bersaglio.c_str(), (cartella + "/relazione finale.docx").c_str()), 0);
    std::vector<unsigned char> bytes = {'P', 'K', 3, 4};
    std::string scritto = scriviFilePrivato("relazione finale.docx", bytes);
    EXPECT_EQ(scritto, cartella + "/relazione finale.docx");
    // `lstat` shows a regular file with mode 0600 where the link was, so the write replaced the
    // link instead of writing through it.
    ASSERT_EQ(lstat(scritto.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    gchar* c = nullptr;
    g_file_get_contents(bersaglio.c_str(), &c, nullptr, nullptr);
    EXPECT_STREQ(c, "intatto");
    g_free(c);
    // Names that would leave the folder or hide the file stay inside it.
    EXPECT_EQ(scriviFilePrivato("../../fuori.odt", bytes), cartella + "/fuori.odt");
    // The leading dot is dropped, so the file is not hidden.
    EXPECT_EQ(scriviFilePrivato(".profile", bytes), cartella + "/profile");
}

} // namespace
} // namespace tirella

namespace tirella {
namespace {

TEST(SeedAllegati, FileVeriConNomiConPrefissoOrario) {
    ClubServer demo(":memory:");
    // The demo seed stores real files on the bulletin messages; the test decodes each one and
    // checks its content against its extension.
    demo.seedDemo("https://127.0.0.1:9443");
    std::vector<std::string> nomi;
    long long chunkPdf = 0;
    for (auto& r : demo.db().interroga("SELECT paths_allegati FROM messaggi"))
        for (auto& path : leggiPathsAllegati(server::comeTesto(r[0]))) {
            auto b64 = demo.contenutoAllegato(path);
            ASSERT_TRUE(b64.has_value()) << path;
            auto bytes = decodificaBase64Immagine(*b64);
            std::string nome = nomeMemorizzato(path);
            nomi.push_back(nomeVisualizzato(nome));
            // Every stored name carries the same time prefix followed by an underscore.
            EXPECT_EQ(nome.rfind("1767261600000_", 0), 0u) << nome;
            if (estensione(nome) == "pdf") {
                // Counts the chunks of the PDF's base64 text. If there are several PDFs, the last
                // one seen is the one checked below.
                chunkPdf = (long long)numeroChunk(b64->size());
                EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
            }
            if (estensione(nome) == "jpg") EXPECT_TRUE(dimensioniImmagine(bytes).has_value());
            if (estensione(nome) == "docx") EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "PK");
        }
    // The demo board holds more messages with files; these five are the ones the journeys open.
    std::sort(nomi.begin(), nomi.end());
    // `std::includes` needs both ranges sorted: `nomi` is sorted above and this list is already in
    // alphabetical order.
    const std::vector<std::string> attesi{"aggiorna classifica.sh", "locandina gara sociale.jpg",
                                          "modulo iscrizione.docx", "norme di sicurezza.txt", "regolamento campo.pdf"};
    EXPECT_TRUE(std::includes(nomi.begin(), nomi.end(), attesi.begin(), attesi.end()))
        << testing::PrintToString(nomi);
    EXPECT_GE(chunkPdf, 2) << "un PDF di più chunk";
}

} // namespace
} // namespace tirella
