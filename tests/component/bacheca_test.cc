// The bulletin board against the in-process server: publishing (a refused creation, a retry after
// a failed upload that makes one message), removing one file, who may do what.
#include <gtest/gtest.h>

#include "app/admin/gestione_bacheca_admin_regole.h"
#include "app/attachments/preparazione_immagini.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"

using namespace std::chrono_literals;

namespace tirella {
namespace {

using server::ClubServer;
using test::runTask;

class BachecaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::CertificatiTest::fidati();
        auto& c = test::CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", test::opzioniServerProva());
        m_server->creaArciere("300", "Luca", "Gallo", "pw-bacheca", Json{{"tessera", "300"}});
        m_server->creaArciere("301", "Sara", "Conti", "pw-gare", Json{{"tessera", "301"}});
        m_server->creaArciere("200", "Elena", "Ricci", "pw-socio", Json{{"tessera", "200"}});
        auto ruoli = m_server->ruoliJson();
        ruoli["Gestore_bacheca"] = Json::array({"300"});
        ruoli["Gestore_gare"] = Json::array({"301"});
        m_server->salvaRuoli(ruoli);
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }

    // Through the link; `guasto` may throw in place of sending, as a dropped link would.
    InviaRichiesta invia(Connessione& link, std::function<void(const std::string&)> guasto = {}) {
        auto inviate = m_inviate;
        return [&link, guasto, inviate](std::string testo) -> Task<std::string> {
            if (guasto) guasto(testo);
            inviate->push_back(testo.substr(0, testo.find("||")));
            return link.send(std::move(testo), 20s);
        };
    }
    int inviate(const std::string& parola) const { return int(std::count(m_inviate->begin(), m_inviate->end(), parola)); }
    int64_t messaggi() { return std::stoll(m_server->db().testo("SELECT COUNT(*) FROM messaggi", {}).value_or("0")); }
    std::vector<std::string> paths(int64_t id) {
        return leggiPathsAllegati(
            m_server->db().testo("SELECT paths_allegati FROM messaggi WHERE id_messaggio = ?", {id}).value_or(""));
    }
    static VoceCaricamento voce(std::string nome, std::size_t byte) {
        VoceCaricamento v;
        v.nome = std::move(nome);
        v.b64 = codificaBase64(std::string(byte, 'x'));
        return v;
    }

    std::unique_ptr<ClubServer> m_server;
    std::shared_ptr<std::vector<std::string>> m_inviate = std::make_shared<std::vector<std::string>>();
};

// A creation the server refuses (reply below 1) is a failure: nothing is uploaded, the files stay.
TEST_F(BachecaServerTest, CreazioneRifiutataNonPubblica) {
    auto link = test::collegaAlServer(*m_server, "301||pw-gare"); // no bulletin role: "no"
    PubblicazioneMessaggio p(invia(*link));
    p.voci().push_back(voce("verbale.pdf", 1000));
    EXPECT_THROW(runTask(p.pubblica("Gara", "Domenica")), ErroreSalvataggioBacheca);
    EXPECT_FALSE(p.id());
    EXPECT_EQ(p.voci().size(), 1u);
    EXPECT_EQ(inviate("carica_file_chunk_bacheca"), 0);
    EXPECT_EQ(messaggi(), 0);
}

// The upload fails on its second file; "Pubblica" again makes no second message, sends the changed
// title as a change and only the file the server lacks.
TEST_F(BachecaServerTest, RitentativoUnSoloMessaggio) {
    auto link = test::collegaAlServer(*m_server, "300||pw-bacheca");
    int chunk = 0;
    bool rotto = true;
    PubblicazioneMessaggio p(invia(*link, [&](const std::string& t) {
        if (t.rfind("carica_file_chunk_bacheca", 0) == 0 && ++chunk == 2 && rotto)
            throw std::runtime_error("collegamento interrotto");
    }));
    p.voci().push_back(voce("verbale.pdf", 1000));
    p.voci().push_back(voce("foto campo.png", 300000)); // two chunks
    EXPECT_THROW(runTask(p.pubblica("Gara||sociale", "Domenica")), std::runtime_error);
    ASSERT_TRUE(p.id());
    const int64_t id = *p.id();
    EXPECT_EQ(paths(id).size(), 1u);

    rotto = false;
    EXPECT_EQ(runTask(p.pubblica("Gara sociale di primavera", "Domenica")), EsitoPubblicazione::Pubblicato);
    EXPECT_EQ(messaggi(), 1);
    EXPECT_EQ(inviate("aggiungi_messaggio_bacheca"), 1);
    EXPECT_EQ(inviate("modifica_messaggio_bacheca"), 1);
    EXPECT_EQ(inviate("carica_file_chunk_bacheca"), 1 + 2); // the first file once, then the second whole
    EXPECT_EQ(paths(id).size(), 2u);
    EXPECT_EQ(m_server->db().testo("SELECT titolo FROM messaggi WHERE id_messaggio = ?", {id}),
              "Gara sociale di primavera");

    // Once more with nothing changed: no request at all.
    const auto prima = m_inviate->size();
    EXPECT_EQ(runTask(p.pubblica("Gara sociale di primavera", "Domenica")), EsitoPubblicazione::Pubblicato);
    EXPECT_EQ(m_inviate->size(), prima);
}

TEST_F(BachecaServerTest, TitoloConSeparatoreSalvatoPulito) {
    auto link = test::collegaAlServer(*m_server, "300||pw-bacheca");
    PubblicazioneMessaggio p(invia(*link));
    EXPECT_EQ(runTask(p.pubblica("Gara||sociale", " Testo ")), EsitoPubblicazione::Pubblicato);
    EXPECT_EQ(inviate("carica_file_chunk_bacheca"), 0);
    EXPECT_EQ(m_server->db().testo("SELECT titolo || '|' || testo FROM messaggi", {}), "Gara sociale|Testo");
}

// Removing a file: only the bulletin's officers and administrators, only a path the message lists.
TEST_F(BachecaServerTest, EliminaAllegatoSoloDelMessaggio) {
    const int64_t a = m_server->aggiungiMessaggio("A", "a", Json::array());
    const int64_t b = m_server->aggiungiMessaggio("B", "b", Json::array());
    const std::string pa = m_server->salvaFileAllegato("bacheca", std::to_string(a), "1_a.pdf", "QUFB");
    const std::string pb = m_server->salvaFileAllegato("bacheca", std::to_string(b), "1_b.pdf", "QkJC");
    auto socio = test::collegaAlServer(*m_server, "200||pw-socio");
    auto gare = test::collegaAlServer(*m_server, "301||pw-gare");
    auto officer = test::collegaAlServer(*m_server, "300||pw-bacheca");
    const std::string chiedi = "elimina_allegato_bacheca||" + std::to_string(a) + "||";
    EXPECT_EQ(runTask(socio->send(chiedi + pa)), "no");
    EXPECT_EQ(runTask(gare->send(chiedi + pa)), "no");
    EXPECT_EQ(runTask(officer->send(chiedi + pb)), "no"); // another message's file
    EXPECT_EQ(runTask(officer->send(chiedi + "../../etc/passwd")), "no");
    EXPECT_EQ(runTask(officer->send("elimina_allegato_bacheca||x||" + pa)), "no");
    EXPECT_EQ(paths(a).size(), 1u);
    EXPECT_EQ(runTask(officer->send(chiedi + pa)), "ok");
    EXPECT_TRUE(paths(a).empty());
    EXPECT_EQ(paths(b).size(), 1u);
    EXPECT_EQ(runTask(socio->send("scarica_allegato||" + pa)), "No");
    EXPECT_EQ(runTask(socio->send("scarica_allegato||" + pb)), "QkJC");
}

// Chunk 1 starts a file anew: an attempt abandoned halfway does not spoil the next one.
TEST_F(BachecaServerTest, PrimoChunkRicomincia) {
    const std::string id = std::to_string(m_server->aggiungiMessaggio("A", "a", Json::array()));
    auto officer = test::collegaAlServer(*m_server, "300||pw-bacheca");
    const std::string base = "carica_file_chunk_bacheca||" + id + "||1_n.txt||";
    EXPECT_EQ(runTask(officer->send(base + "1||3||QUFB")), "ok");
    EXPECT_EQ(runTask(officer->send(base + "1||2||QkJC")), "ok"); // a new attempt, another count
    EXPECT_EQ(runTask(officer->send(base + "2||2||Q0ND")), "ok");
    auto p = paths(std::stoll(id));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(runTask(officer->send("scarica_allegato||" + p[0])), "QkJCQ0ND");
}

} // namespace
} // namespace tirella
