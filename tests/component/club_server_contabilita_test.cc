// The accounting commands of the reference server through the real client link, read back with the
// client's own parsers: roles, years and their carry-forward, movements, fees and the price list,
// receipts (names, the retry after a failed chunk, removal with the year) and the push.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>

#include "app/Contabilita/contabilita_regole.h"
#include "app/attachments/trasferimento_allegati.h"
#include "app/connessione.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using namespace tirella;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Each test gets a fresh demo-seeded server, so years and movements made in one test never reach
// another.
class ContabilitaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        // Keeps the demo passwords by tessera for collega.
        for (auto& a : m_server->seedDemo("https://sito.example")) m_password[a.tessera] = a.password;
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    // Destroys the server explicitly at the end of each test.
    void TearDown() override { m_server.reset(); }

    // When `push` is given, it is handed to collegaAlServer; the tests read that link's pushed
    // messages from it.
    std::unique_ptr<Connessione> collega(const std::string& tessera, std::vector<std::string>* push = nullptr) {
        return tirella::test::collegaAlServer(*m_server, tessera + "||" + m_password[tessera], push);
    }
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }

    // Creates a year with opening cash and bank in cents, and `prec` names the previous year. The
    // reply is read with leggiIdMovimento. A failure marks the test but returns 0, so the test
    // goes on.
    int64_t nuovoAnno(Connessione& c, const std::string& nome, std::optional<int64_t> prec = {}, Centesimi cassa = 0,
                      Centesimi banca = 0) {
        auto r = invia(c, richiestaCreaAnno(nome, prec, cassa, banca));
        auto id = leggiIdMovimento(r);
        EXPECT_TRUE(id) << r;
        return id.value_or(0);
    }
    // Adds a movement in the "Quote" category. The day must parse, because leggiGiorno's result is
    // dereferenced. `tessera` ties the movement to a member.
    int64_t nuovoMovimento(Connessione& c, int64_t anno, const char* giorno, const char* tipo, const char* metodo,
                           Centesimi importo, std::optional<std::string> tessera = {}) {
        DatiMovimento m;
        m.data = *leggiGiorno(giorno);
        m.categoria = "Quote";
        m.importo = importo;
        m.tipo = tipo;
        m.metodo = metodo;
        m.tessera = tessera;
        auto id = leggiIdMovimento(invia(c, richiestaAggiungiMovimento(anno, m)));
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    std::unique_ptr<ClubServer> m_server;
    std::map<std::string, std::string> m_password;
};

// kContabile is used as the account allowed into accounting, and kSocio as a plain member.
const char* kContabile = "100007";
const char* kSocio = "100013";

TEST_F(ContabilitaServerTest, OnlyAccountingRolesAndMalformedFieldsAreRefused) {
    auto socio = collega(kSocio);
    // Every accounting command, valid or not, is refused for a plain member.
    for (const char* r : {"get_anni_contabili", "crea_anno_contabile||X||None||0.0||0.0", "get_movimenti_contabili||1",
                          "get_quote_arcieri||1", "get_listino_quote", "elimina_anno_contabile||1",
                          "aggiungi_movimento||1||2024-01-01||A||||1.0||Entrata||Contanti||None||[]"})
        EXPECT_EQ(invia(*socio, r), "no") << r;
    auto c = collega(kContabile);
    EXPECT_NE(invia(*c, "get_anni_contabili"), "no");
    // Refused even for the accountant: a comma decimal, three decimals, an exponent, an unknown
    // previous year, 30 February, a text amount, an unknown type, a tenth of a cent, and a text
    // amount on a fee.
    for (const char* r : {"crea_anno_contabile||X||None||12,5||0.0", "crea_anno_contabile||X||None||1.234||0.0",
                          "crea_anno_contabile||X||None||1e3||0.0", "crea_anno_contabile||X||99||0.0||0.0",
                          "aggiungi_movimento||1||2024-02-30||A||||1.0||Entrata||Contanti||None||[]",
                          "aggiungi_movimento||1||2024-02-03||A||||abc||Entrata||Contanti||None||[]",
                          "aggiungi_movimento||1||2024-02-03||A||||1.0||Regalo||Contanti||None||[]",
                          "modifica_saldi_iniziali||1||0.001||0.0", "imposta_quota_arciere||1||100013||1||x"})
        EXPECT_EQ(invia(*c, r), "no") << r;
}

TEST_F(ContabilitaServerTest, YearMovementsBalancesAndTheirDeletion) {
    // Collects what the server pushes to a second logged-in user, 100001.
    std::vector<std::string> pushAltro;
    auto c = collega(kContabile);
    auto altro = collega("100001", &pushAltro);
    int64_t anno = nuovoAnno(*c, "Bilancio 2030", {}, 10000, 0);
    // Creating a year pushes "Aggiornamento_contabilita" to the other link. The loop waits up to 3
    // s for it.
    ASSERT_TRUE(tirella::test::runLoopUntil([&] { return !pushAltro.empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(pushAltro.front(), "Aggiornamento_contabilita");

    auto anni = leggiAnni(invia(*c, "get_anni_contabili"));
    auto it = std::find_if(anni.begin(), anni.end(), [&](auto& a) { return a.id == anno; });
    ASSERT_NE(it, anni.end());
    EXPECT_EQ(it->cassaIniziale, 10000);
    EXPECT_FALSE(it->precedente);

    // Cash: 30 in, 10 and 20 out, nets 0. The bank gets 1250. Opening balances are then set to
    // cash 0 and bank 50, replacing the 10000, so the bank ends at 1300.
    nuovoMovimento(*c, anno, "2030-01-10", "Entrata", "Contanti", 30);
    nuovoMovimento(*c, anno, "2030-01-11", "Uscita", "Contanti", 10);
    int64_t terzo = nuovoMovimento(*c, anno, "2030-01-12", "Uscita", "Contanti", 20);
    nuovoMovimento(*c, anno, "2030-01-13", "Entrata", "Telematico", 1250);
    EXPECT_EQ(invia(*c, richiestaSaldiIniziali(anno, 0, 50)), "ok");
    anni = leggiAnni(invia(*c, "get_anni_contabili"));
    it = std::find_if(anni.begin(), anni.end(), [&](auto& a) { return a.id == anno; });
    auto mov = leggiMovimenti(invia(*c, richiestaMovimenti(anno)));
    ASSERT_EQ(mov.size(), 4u);
    // calcolaSaldi adds the year's opening balances to its movements.
    auto s = calcolaSaldi(*it, mov);
    EXPECT_EQ(s.cassa, 0) << "0,30 in, 0,10 and 0,20 out";
    EXPECT_EQ(s.banca, 1300);

    // Only date, category and amount are set, and the edited movement is then checked for the new
    // date and amount.
    DatiMovimento m;
    m.data = {2030, 2, 1};
    m.categoria = "Utenze";
    m.importo = 4000;
    EXPECT_EQ(invia(*c, richiestaModificaMovimento(terzo, m)), "ok");
    mov = leggiMovimenti(invia(*c, richiestaMovimenti(anno)));
    auto t = std::find_if(mov.begin(), mov.end(), [&](auto& x) { return x.id == terzo; });
    EXPECT_EQ(t->data, "2030-02-01");
    EXPECT_EQ(t->importo, 4000);
    EXPECT_EQ(leggiCategorie(invia(*c, "get_categorie_contabili")).size() >= 2, true);
    EXPECT_EQ(invia(*c, richiestaEliminaMovimento(terzo)), "ok");
    EXPECT_EQ(leggiMovimenti(invia(*c, richiestaMovimenti(anno))).size(), 3u);

    // Deleting a year takes its movements with it. A second delete finds no year and is refused.
    EXPECT_EQ(invia(*c, richiestaEliminaAnno(anno)), "ok");
    EXPECT_TRUE(leggiMovimenti(invia(*c, richiestaMovimenti(anno))).empty());
    EXPECT_EQ(invia(*c, richiestaEliminaAnno(anno)), "no");
}

TEST_F(ContabilitaServerTest, FeesPaidTotalsCarryForwardAndImport) {
    auto c = collega(kContabile);
    int64_t anno = nuovoAnno(*c, "Anno A", {}, 5000, 20000);
    // Price-list amounts are in cents: Corso 3010 and Gara 1030, so each member owes 4040.
    ASSERT_EQ(invia(*c, richiestaAggiungiVoce("Corso", 3010)), "ok");
    ASSERT_EQ(invia(*c, richiestaAggiungiVoce("Gara", 1030)), "ok");
    auto listino = leggiListino(invia(*c, "get_listino_quote"));
    // Looks up an item's id by name. The name must be present, because end() would be
    // dereferenced.
    auto voce = [&](const std::string& n) {
        return std::find_if(listino.begin(), listino.end(), [&](auto& v) { return v.nome == n; })->id;
    };
    int64_t corso = voce("Corso"), gara = voce("Gara");
    for (const char* t : {"100013", "100014"}) {
        EXPECT_EQ(invia(*c, richiestaImpostaQuota(anno, t, corso, 3010)), "ok");
        EXPECT_EQ(invia(*c, richiestaImpostaQuota(anno, t, gara, 1030)), "ok");
    }
    // 30,10 + 10,30 paid 40,40 in two movements; the other member paid 10,00.
    nuovoMovimento(*c, anno, "2030-03-01", "Entrata", "Contanti", 4000, "100013");
    nuovoMovimento(*c, anno, "2030-03-02", "Entrata", "Telematico", 40, "100013");
    nuovoMovimento(*c, anno, "2030-03-03", "Entrata", "Contanti", 1000, "100014");
    // An expense tied to 100014 does not count as a payment: resto is 4040 - 1000 = 3040.
    nuovoMovimento(*c, anno, "2030-03-04", "Uscita", "Contanti", 500, "100014");
    auto quote = leggiQuote(invia(*c, richiestaQuote(anno)));
    auto saldato = statoPagamento(quote, "100013");
    EXPECT_EQ(saldato.pagato, 4040);
    EXPECT_TRUE(saldato.saldato());
    EXPECT_EQ(sottotitoloPagamento(saldato), "Pagato: €40,40 su €40,40\nStato: SALDATO");
    auto debito = statoPagamento(quote, "100014");
    EXPECT_EQ(debito.pagato, 1000) << "expenses linked to a member are not payments";
    EXPECT_EQ(debito.resto(), 3040);

    // A discount on one member; the item's new standard amount reaches only fees still at the old one.
    EXPECT_EQ(invia(*c, richiestaModificaQuota("100014", anno, corso, 2500)), "ok");
    EXPECT_EQ(invia(*c, richiestaModificaVoce(corso, "Corso base", 3500, anno)), "ok");
    quote = leggiQuote(invia(*c, richiestaQuote(anno)));
    for (auto& q : quote)
        if (q.listino == corso) {
            EXPECT_EQ(q.dovuto, q.tessera == "100014" ? 2500 : 3500);
            EXPECT_EQ(q.nome, "Corso base");
        }

    // The typed 99900 balances are ignored in favour of the year before: cash 5000+4000+1000-500 =
    // 9500, bank 20000+40.
    int64_t dopo = nuovoAnno(*c, "Anno B", anno, 99900, 99900);
    auto anni = leggiAnni(invia(*c, "get_anni_contabili"));
    auto b = std::find_if(anni.begin(), anni.end(), [&](auto& a) { return a.id == dopo; });
    ASSERT_NE(b, anni.end());
    EXPECT_EQ(b->precedente, anno);
    EXPECT_EQ(b->cassaIniziale, 5000 + 4000 + 1000 - 500) << "the previous year's closing cash, not the typed one";
    EXPECT_EQ(b->bancaIniziale, 20000 + 40);
    quote = leggiQuote(invia(*c, richiestaQuote(dopo)));
    // 100013 owes 3500+1030-4040 = 490, and 100014 owes 2500+1030-1000 = 2530.
    ASSERT_EQ(quote.size(), 2u) << "one carried-forward debt per member who owes";
    EXPECT_EQ(quote[0].nomeMostrato(), "Riporto Contabile");
    EXPECT_FALSE(quote[0].listino);
    EXPECT_EQ(quote[0].tessera, "100013");
    EXPECT_EQ(quote[0].dovuto, 3500 - 3010) << "the raised item left him a rest";
    EXPECT_EQ(quote[1].tessera, "100014");
    EXPECT_EQ(quote[1].dovuto, 2500 + 1030 - 1000);
    AnnoContabile annoB = *b;
    // mostraImportaQuote is true for year B here and false once the import below has run.
    EXPECT_TRUE(mostraImportaQuote(annoB, quote));

    auto gruppi = gruppiImport(leggiQuote(invia(*c, richiestaQuote(anno))));
    ASSERT_EQ(gruppi.size(), 2u);
    // Only Gara is imported, twice. The year then holds the two carried debts and the two Gara
    // fees.
    EXPECT_EQ(invia(*c, richiestaImportaQuote(dopo, anno, {gara})), "ok");
    EXPECT_EQ(invia(*c, richiestaImportaQuote(dopo, anno, {gara})), "ok");
    quote = leggiQuote(invia(*c, richiestaQuote(dopo)));
    EXPECT_EQ(quote.size(), 4u) << "the unticked item stays out and a second import adds nothing";
    EXPECT_FALSE(mostraImportaQuote(annoB, quote));
    // Editing the carried-forward debt goes by item 0.
    EXPECT_EQ(invia(*c, richiestaModificaQuota("100013", dopo, std::nullopt, 100)), "ok");
    EXPECT_EQ(invia(*c, richiestaEliminaQuota("100013", dopo, std::nullopt)), "ok");
    EXPECT_EQ(leggiQuote(invia(*c, richiestaQuote(dopo))).size(), 3u);
    // After the item is deleted, year A's two Gara fees still show the name.
    EXPECT_EQ(invia(*c, richiestaEliminaVoce(gara)), "ok");
    quote = leggiQuote(invia(*c, richiestaQuote(anno)));
    EXPECT_EQ(std::count_if(quote.begin(), quote.end(), [](auto& q) { return q.nome == "Gara"; }), 2)
        << "assigned fees keep their name without the item";
}

TEST_F(ContabilitaServerTest, ReceiptsRetryAfterAFailedChunkAndGoWithTheYear) {
    auto c = collega(kContabile);
    int64_t anno = nuovoAnno(*c, "Anno R");
    int64_t id = nuovoMovimento(*c, anno, "2030-05-01", "Uscita", "Contanti", 1250);
    // A chunk request carries the movement id, the year id, the file name, the chunk number, the
    // chunk count and the data.
    std::string chunk = "||" + std::to_string(anno) + "||";
    // A name with "../" and an unknown movement are both refused.
    EXPECT_EQ(invia(*c, "carica_file_chunk||" + std::to_string(id) + chunk + "../x.png||1||1||QUJD"), "no");
    EXPECT_EQ(invia(*c, "carica_file_chunk||999999" + chunk + "x.png||1||1||QUJD"), "no");

    // Two files, the second failing on its second chunk once.
    int richieste = 0;
    bool fallito = false;
    Connessione* link = c.get();
    // Counts every request, including the failing one, and throws once on b.pdf's chunk 2 of 2.
    InviaRichiesta invio = [&, link](std::string t) -> Task<std::string> {
        ++richieste;
        if (!fallito && t.find("b.pdf") != std::string::npos && t.find("||2||2||") != std::string::npos) {
            fallito = true;
            throw std::runtime_error("collegamento perso");
        }
        co_return co_await link->send(std::move(t));
    };
    // The clock returns a fixed value, so both attempts see the same time.
    auto caricamento = std::make_shared<CaricamentoAllegati>(invio, usoMovimenti(), [] { return int64_t(1700000000000); });
    caricamento->idProprietario = std::vector<std::string>{std::to_string(id), std::to_string(anno)};
    caricamento->voci.push_back({"a.png", "QUJD", false, {}, 0});
    // kDimensioneChunk characters plus four more make b.pdf two chunks long.
    caricamento->voci.push_back({"b.pdf", std::string(kDimensioneChunk, 'A') + "QUJD", false, {}, 0});
    EXPECT_ANY_THROW(runTask(caricamento->carica()));
    EXPECT_TRUE(runTask(caricamento->carica()));
    // The first attempt makes a.png's chunk, b.pdf's first chunk and the failed second chunk
    // (three requests). The retry makes one.
    EXPECT_EQ(richieste, 1 + 2 + 1) << "the retry sent only the missing chunk";

    auto mov = leggiMovimenti(invia(*c, richiestaMovimenti(anno)));
    ASSERT_EQ(mov.size(), 1u) << "one movement";
    auto paths = leggiPathsAllegati(mov[0].pathsAllegati);
    ASSERT_EQ(paths.size(), 2u);
    // The second receipt's file is stored.
    EXPECT_TRUE(m_server->contenutoAllegato(paths[1]));
    // A plain member never reads a receipt.
    auto socio = collega(kSocio);
    // A plain member gets "No"; the accountant gets the data.
    EXPECT_EQ(invia(*socio, "scarica_allegato||" + paths[0]), "No");
    EXPECT_EQ(invia(*c, "scarica_allegato||" + paths[0]), "QUJD");

    // The second delete finds the path already gone and is refused. The file is removed and one
    // path is left.
    EXPECT_EQ(invia(*c, "elimina_foto_movimento||" + std::to_string(id) + "||" + paths[0]), "ok");
    EXPECT_EQ(invia(*c, "elimina_foto_movimento||" + std::to_string(id) + "||" + paths[0]), "no");
    EXPECT_FALSE(m_server->contenutoAllegato(paths[0]));
    EXPECT_EQ(leggiPathsAllegati(leggiMovimenti(invia(*c, richiestaMovimenti(anno)))[0].pathsAllegati).size(), 1u);
    // Deleting the year also removes the receipt still attached.
    EXPECT_EQ(invia(*c, richiestaEliminaAnno(anno)), "ok");
    EXPECT_FALSE(m_server->contenutoAllegato(paths[1])) << "the year's files go with it";
}

} // namespace
