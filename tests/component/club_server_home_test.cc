// The reference server's home-screen commands through the real client link: bulletin preview and
// its pushes, profile photo, password change, Telegram link, and the request log.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/connessione.h"
#include "server/club_server.h"
#include "server/sito.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace std::chrono_literals;
using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Each test gets a fresh in-memory server with three accounts: "100" holds Admin, "300" holds
// Gestore_bacheca and "200" holds no role.
class HomeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        m_server->creaArciere("100", "Mario", "Rossi", "pw-admin-1", Json{{"tessera", "100"}});
        m_server->creaArciere("200", "Elena", "Ricci", "pw-socio-1", Json{{"tessera", "200"}});
        m_server->creaArciere("300", "Luca", "Gallo", "pw-bacheca", Json{{"tessera", "300"}});
        auto ruoli = m_server->ruoliJson();
        ruoli["Admin"] = Json::array({"100"});
        ruoli["Gestore_bacheca"] = Json::array({"300"});
        m_server->salvaRuoli(ruoli);
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }

    std::unique_ptr<Connessione> collega(const std::string& login, std::vector<std::string>* push = nullptr) {
        return tirella::test::collegaAlServer(*m_server, login, push);
    }
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }

    std::unique_ptr<ClubServer> m_server;
};

TEST_F(HomeServerTest, BachecaDalPiuRecenteConLimiteScartoERicerca) {
    auto c = collega("200||pw-socio-1");
    // The request fields are limit, offset and search text, where "None" means no search; an empty
    // bulletin answers "[]".
    EXPECT_EQ(invia(*c, "get_messaggi_bacheca||2||0||None"), "[]");
    // Message 3 is the only one whose text holds "%" and "_", and message 4 is the only one with
    // an attachment.
    for (int i = 1; i <= 5; ++i)
        m_server->aggiungiMessaggio("Titolo " + std::to_string(i), i == 3 ? "sconto 50% al 100_esimo" : "testo",
                                    i == 4 ? Json::array({"bacheca/a.pdf"}) : Json::array());
    // Results come newest first: a limit of 2 from offset 0 gives messages 5 and 4.
    auto due = Json::parse(invia(*c, "get_messaggi_bacheca||2||0||None"));
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0]["titolo"], "Titolo 5");
    EXPECT_EQ(due[1]["titolo"], "Titolo 4");
    // paths_allegati comes as a string holding JSON, so it is parsed a second time.
    EXPECT_EQ(Json::parse(due[1]["paths_allegati"].get<std::string>()), Json::array({"bacheca/a.pdf"}));
    EXPECT_EQ(due[0]["paths_allegati"], "[]");
    EXPECT_TRUE(due[0]["id_messaggio"].is_number_integer());
    EXPECT_FALSE(due[0]["data_creazione"].get<std::string>().empty());

    // Offset 4 skips messages 5 to 2, leaving only message 1.
    auto pagina2 = Json::parse(invia(*c, "get_messaggi_bacheca||2||4||None"));
    ASSERT_EQ(pagina2.size(), 1u);
    EXPECT_EQ(pagina2[0]["titolo"], "Titolo 1");
    // The search's own wildcards are plain characters, and quotes change nothing in the query.
    EXPECT_EQ(Json::parse(invia(*c, "get_messaggi_bacheca||25||0||50%")).size(), 1u);
    // The underscore is matched literally, so nothing matches, although every title has a digit in
    // that place.
    EXPECT_EQ(invia(*c, "get_messaggi_bacheca||25||0||Titolo_"), "[]");
    // A lone "%" matches only message 3, the one text holding that character.
    EXPECT_EQ(Json::parse(invia(*c, "get_messaggi_bacheca||25||0||%")).size(), 1u);
    EXPECT_EQ(invia(*c, "get_messaggi_bacheca||25||0||' OR 1=1 --"), "[]");
    // Lowercase "titolo" finds all five, so the search ignores case.
    EXPECT_EQ(Json::parse(invia(*c, "get_messaggi_bacheca||25||0||titolo")).size(), 5u) << "senza maiuscole";
    // A negative limit, a non-numeric limit and a missing search field are all refused.
    for (const char* rotta :
         {"get_messaggi_bacheca||-1||0||None", "get_messaggi_bacheca||due||0||None", "get_messaggi_bacheca||2||0"})
        EXPECT_EQ(invia(*c, rotta), "no") << rotta;
}

TEST_F(HomeServerTest, LeModificheDellaBachecaAvvisanoTuttiISoci) {
    std::vector<std::string> pushAutore, pushSocio, pushAdmin, pushAnonimo;
    auto autore = collega("300||pw-bacheca", &pushAutore);
    auto socio = collega("200||pw-socio-1", &pushSocio);
    auto admin = collega("100||pw-admin-1", &pushAdmin);
    auto anonimo = collega("", &pushAnonimo); // connected, never logged in

    // A member without the bulletin role cannot post.
    EXPECT_EQ(invia(*socio, "aggiungi_messaggio_bacheca||Furto||Testo||[]"), "no") << "un socio non scrive";
    // A successful post answers with the new message's numeric id.
    std::string id = invia(*autore, "aggiungi_messaggio_bacheca||Nuovo||Testo||[]");
    ASSERT_GT(std::stoll(id), 0);
    // Both the member and the administrator hear of the new post.
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return !pushSocio.empty() && !pushAdmin.empty(); }, 3s));
    EXPECT_EQ(pushSocio, std::vector<std::string>{"Aggiornamento_bacheca"});

    EXPECT_EQ(invia(*admin, "modifica_messaggio_bacheca||" + id + "||Titolo nuovo||Testo nuovo"), "ok");
    EXPECT_EQ(Json::parse(invia(*socio, "get_messaggi_bacheca||2||0||None"))[0]["titolo"], "Titolo nuovo");
    EXPECT_EQ(invia(*admin, "elimina_messaggio_bacheca||" + id), "ok");
    // The second delete of the same id fails and sends no push, which the count of 3 below relies
    // on.
    EXPECT_EQ(invia(*admin, "elimina_messaggio_bacheca||" + id), "no") << "già eliminato: nessun avviso";
    // The member's three pushes come from the post, the edit and the delete.
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return pushSocio.size() == 3u; }, 3s));
    invia(*anonimo, "get_data"); // any push to the others has arrived by now
    EXPECT_EQ(pushSocio.size(), 3u);
    EXPECT_EQ(pushAutore.size(), 2u) << "l'autore non riceve l'avviso del proprio messaggio";
    EXPECT_TRUE(pushAnonimo.empty());

    // Accounting changes use the same path with their own payload.
    m_server->notificaTutti(ClubServer::kPushContabilita);
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return pushSocio.size() == 4u; }, 3s));
    EXPECT_EQ(pushSocio.back(), "Aggiornamento_contabilita");
}

TEST_F(HomeServerTest, FotoProfiloConHashCheCambiaConLaFoto) {
    auto c = collega("200||pw-socio-1");
    // Before any photo is stored, both the hash and the photo answer "No".
    EXPECT_EQ(invia(*c, "get_hash_foto_profilo"), "No");
    EXPECT_EQ(invia(*c, "get_foto_profilo"), "No");
    std::string jpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);
    m_server->salvaFoto("200", jpeg);
    // The hash is treated as an opaque string; only whether it changes is checked.
    std::string h1 = invia(*c, "get_hash_foto_profilo");
    EXPECT_NE(h1, "No");
    gsize n = 0;
    // The photo travels as base64; g_base64_decode allocates the bytes, which g_free releases
    // below.
    guchar* dati = g_base64_decode(invia(*c, "get_foto_profilo").c_str(), &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dati), n), jpeg);
    g_free(dati);
    // One extra byte is enough to change the hash.
    m_server->salvaFoto("200", jpeg + "x");
    EXPECT_NE(invia(*c, "get_hash_foto_profilo"), h1);
    auto altro = collega("300||pw-bacheca");
    EXPECT_EQ(invia(*altro, "get_foto_profilo"), "No") << "la foto è del socio connesso";
}

TEST_F(HomeServerTest, CambioPassword) {
    auto c = collega("200||pw-socio-1");
    struct Caso {
        const char* richiesta;
        const char* risposta;
    };
    // Refused in turn: a wrong old password, a new one too short, one of blanks only, one holding
    // "|", and a missing new one. Only the last case succeeds.
    for (Caso k : {Caso{"change_pass||sbagliata||nuova-password", "no"},
                   Caso{"change_pass||pw-socio-1||corta", "no"}, // the client's rules hold here too
                   Caso{"change_pass||pw-socio-1||        ", "no"}, Caso{"change_pass||pw-socio-1||abc&|&defgh", "no"},
                   Caso{"change_pass||pw-socio-1", "no"}, Caso{"change_pass||pw-socio-1||nuova-password", "ok"}})
        EXPECT_EQ(invia(*c, k.richiesta), k.risposta) << k.richiesta;
    auto dopo = collega("");
    // After the change, the old password no longer logs in and the new one does.
    EXPECT_EQ(invia(*dopo, "login_v2||200||pw-socio-1"), "no");
    EXPECT_EQ(invia(*dopo, "login_v2||200||nuova-password"), "U_");

    // An officer in assistance cannot change the assisted member's password.
    auto admin = collega("100||pw-admin-1");
    // login_admin lets the administrator act as card 300, answering as that member's own login
    // would.
    EXPECT_EQ(invia(*admin, "login_admin||300"), "Gb_");
    // The change is refused in assistance even with the right old password, and 300's password
    // still works below.
    EXPECT_EQ(invia(*admin, "change_pass||pw-bacheca||presa-in-giro"), "no");
    auto luca = collega("");
    EXPECT_EQ(invia(*luca, "login_v2||300||pw-bacheca"), "Gb_");

    // Guessing the old password is throttled like a login.
    for (int i = 0; i < ClubServer::kMaxTentativi; ++i)
        invia(*c, "change_pass||tentativo" + std::to_string(i) + "||altra-password");
    EXPECT_NE(invia(*c, "change_pass||nuova-password||altra-password").find("Troppi"), std::string::npos);
}

TEST_F(HomeServerTest, IdTelegram) {
    auto c = collega("200||pw-socio-1");
    EXPECT_EQ(invia(*c, "get_idTelegram"), "No");
    // A numeric id is stored and read back as given.
    EXPECT_EQ(invia(*c, "set_idTelegram||123456789"), "ok");
    EXPECT_EQ(invia(*c, "get_idTelegram"), "123456789");
    // A non-numeric value is refused and the stored id stays.
    EXPECT_EQ(invia(*c, "set_idTelegram||12; DROP TABLE telegram"), "no");
    EXPECT_EQ(invia(*c, "get_idTelegram"), "123456789");
    // "NULL" clears the id, so the read answers "No" again.
    EXPECT_EQ(invia(*c, "set_idTelegram||NULL"), "ok");
    EXPECT_EQ(invia(*c, "get_idTelegram"), "No");
}

TEST_F(HomeServerTest, IlRegistroRichiesteHaSoloLeParoleDiComando) {
    // g_dir_make_tmp makes a fresh directory from the template; the directory and its file are
    // removed at the end.
    gchar* dir = g_dir_make_tmp("tirella-log-XXXXXX", nullptr);
    std::string percorso = std::string(dir) + "/richieste.log";
    // Logging starts before the connection, so the login that collega sends is recorded too.
    m_server->registraRichiesteIn(percorso);
    auto c = collega("200||pw-socio-1");
    invia(*c, "change_pass||pw-socio-1||segreta-nuova");
    invia(*c, "pw-socio-1"); // a stray text is no command word: it must not reach the log
    invia(*c, "get_data");
    std::ifstream f(percorso);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string log = ss.str();
    // Each request is logged as its command word between spaces; the stray text shows as "?", and
    // no password or other argument appears.
    EXPECT_NE(log.find(" login_v2 "), std::string::npos);
    EXPECT_NE(log.find(" change_pass "), std::string::npos);
    EXPECT_NE(log.find(" ? "), std::string::npos);
    EXPECT_NE(log.find(" get_data "), std::string::npos);
    EXPECT_EQ(log.find("pw-socio"), std::string::npos);
    EXPECT_EQ(log.find("segreta"), std::string::npos);
    g_unlink(percorso.c_str());
    g_rmdir(dir);
    g_free(dir);
}

TEST(SitoDemo, IlFileDiConfigurazioneSostituisceLeOpzioni) {
    gchar* dir = g_dir_make_tmp("tirella-sito-XXXXXX", nullptr);
    std::string file = std::string(dir) + "/app_config.json";
    // The options give the host, maintenance off, a version and the message text used when the
    // file is absent.
    tirella::server::OpzioniSito o{"127.0.0.9", false, "1.0.0", "Assemblea"};
    auto scrivi = [&](const char* testo) { std::ofstream(file) << testo; };

    EXPECT_EQ(configurazioneRemota(o, file)["messaggio"]["testo"], "Assemblea") << "nessun file: le opzioni";
    // Fields of the right type override the options. A null messaggio drops the key, while host,
    // absent from the file, keeps the option's value.
    scrivi(R"({"manutenzione": true, "versione_minima": "4.0.4", "messaggio": null})");
    auto c = configurazioneRemota(o, file);
    EXPECT_EQ(c["manutenzione"], true);
    EXPECT_EQ(c["versione_minima"], "4.0.4");
    EXPECT_EQ(c["host"], "127.0.0.9");
    EXPECT_FALSE(c.contains("messaggio"));
    // A file that does not parse falls back to the options.
    scrivi(R"({"manutenzione": tr)"); // caught half written
    EXPECT_EQ(configurazioneRemota(o, file)["manutenzione"], false);
    // Fields are checked one by one: the string host is taken, while the string manutenzione is
    // ignored and the option's false stays.
    scrivi(R"({"host": "manutenzione", "manutenzione": "sì"})"); // a wrong type is ignored
    c = configurazioneRemota(o, file);
    EXPECT_EQ(c["host"], "manutenzione");
    EXPECT_EQ(c["manutenzione"], false);
    g_unlink(file.c_str());
    g_rmdir(dir);
    g_free(dir);
}

TEST(SeedDemo, FotoEMessaggiDelClubDimostrativo) {
    ClubServer demo(":memory:", tirella::test::opzioniServerProva());
    // seedDemo returns the demo accounts; here only the stored data is checked.
    auto account = demo.seedDemo("https://127.0.0.1:9443");
    // testo yields an optional, so a missing row fails the check.
    EXPECT_TRUE(demo.db().testo("SELECT hash FROM foto_profilo WHERE tessera = ?", {std::string("100001")}));
    // Counts the messages whose attachment list is not "[]"; at least one must have attachments.
    auto conAllegati = demo.db().testo("SELECT count(*) FROM messaggi WHERE paths_allegati <> '[]'");
    EXPECT_NE(conAllegati.value_or("0"), "0");
}

} // namespace
