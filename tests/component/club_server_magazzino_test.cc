// The reference server's warehouse commands through the real client link, over the demo club's
// articles and loans, read back with the pages' own readers.
#include <gtest/gtest.h>

#include <map>

#include "app/admin/magazzino_regole.h"
#include "app/attachments/allegati_regole.h"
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

// Each test seeds the demo club, keeps every demo account's password by card and logs in as card
// 100006, whose warehouse rights the tests below rely on.
class MagazzinoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        for (auto& a : m_server->seedDemo("https://sito.example"))
            m_password[a.tessera] = a.password;
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
        m_gestore = tirella::test::collegaAlServer(*m_server, "100006||" + m_password["100006"]);
    }

    std::string invia(const std::string& testo) { return runTask(m_gestore->send(testo)); }
    // The reply is parsed with the page's own reader, so the server's format is checked against
    // what the app reads.
    std::vector<ArticoloMagazzino> inventario() { return leggiInventario(invia("get_inventario")); }
    // Searches a fresh inventory on each call. A missing id records a failure and returns an empty
    // article, so the test can go on.
    ArticoloMagazzino articolo(int64_t id) {
        for (auto& a : inventario())
            if (a.id == id) return a;
        ADD_FAILURE() << "no article " << id;
        return {};
    }
    // Returns the article's loan history, newest first as the checks below show.
    std::vector<PrestitoMagazzino> storico(int64_t id) {
        return leggiPrestitiMagazzino(invia("get_storico_articolo||" + std::to_string(id)));
    }

    std::unique_ptr<ClubServer> m_server;
    std::map<std::string, std::string> m_password;
    std::unique_ptr<Connessione> m_gestore;
};

TEST_F(MagazzinoServerTest, DemoInventoryCountsTheOpenLoans) {
    auto v = inventario();
    ASSERT_EQ(v.size(), 10u);
    // inPrestito sums the pieces of open loans: 1 + 2 = 3.
    EXPECT_EQ(articolo(1).inPrestito, 3) << "two open loans of 1 and 2 pieces";
    EXPECT_EQ(articolo(3).inPrestito, 0) << "its only loan was returned";
    EXPECT_FALSE(articolo(5).prestabile()) << "all lent";
    // categoria tests false when the article has none.
    EXPECT_FALSE(articolo(6).categoria) << "one without category";
    auto prestiti = leggiPrestitiMagazzino(invia("get_prestiti_magazzino"));
    ASSERT_GE(prestiti.size(), 6u);
    bool senzaScadenza = false, restituito = false;
    for (auto& p : prestiti) {
        // Scans every loan for an open one without a due date and for a returned one; the demo has
        // both.
        senzaScadenza |= p.aperto() && p.dataScadenza.empty();
        restituito |= !p.aperto();
        EXPECT_FALSE(p.nomeArciere.empty());
    }
    EXPECT_TRUE(senzaScadenza);
    EXPECT_TRUE(restituito);
    // Article 7 carries two photos in the demo.
    EXPECT_EQ(leggiPathsAllegati(invia("get_paths_immagini_articolo||7")).size(), 2u);
}

TEST_F(MagazzinoServerTest, OnlyWarehouseOfficersAndAdministrators) {
    auto socio = tirella::test::collegaAlServer(*m_server, "100013||" + m_password["100013"]);
    auto gare = tirella::test::collegaAlServer(*m_server, "100003||" + m_password["100003"]);
    auto admin = tirella::test::collegaAlServer(*m_server, "100001||" + m_password["100001"]);
    // Accounts 100013 and 100003 get "no" for every warehouse command, reading ones included.
    for (auto* c : {socio.get(), gare.get()})
        for (const char* r : {"get_inventario", "get_prestiti_magazzino", "crea_prestito||6||100013||1||None",
                              "aggiungi_articolo_magazzino||X||||||1", "elimina_articolo_magazzino||6",
                              "get_paths_immagini_articolo||7"})
            EXPECT_EQ(runTask(c->send(r)), "no") << r;
    // An administrator reads the same 10 articles.
    EXPECT_EQ(leggiInventario(runTask(admin->send("get_inventario"))).size(), 10u);
    // The refused crea_prestito on article 6 left it with no piece out.
    EXPECT_EQ(articolo(6).inPrestito, 0);
}

TEST_F(MagazzinoServerTest, LoansRefusedAboveWhatIsFreeOrToAnUnknownCard) {
    // Article 1: 6 pieces, 3 out.
    struct Caso {
        const char* richiesta;
        const char* risposta;
    } casi[] = {{"crea_prestito||1||100013||4||None", "no"}, // above the 3 free
                {"crea_prestito||1||999999||1||None", "no"}, // unknown card
                {"crea_prestito||1||000000||1||None", "no"}, // the base account
                {"crea_prestito||1||100013||0||None", "no"},
                {"crea_prestito||1||100013||1||2026-02-30", "no"}, // not a day
                {"crea_prestito||1 OR 1=1||100013||1||None", "no"},
                {"crea_prestito||999||100013||1||None", "no"}, // no such article
                {"crea_prestito||1||100013||1", "no"},
                {"crea_prestito||1||100014||2||2099-12-31", "ok"},
                {"crea_prestito||1||100013||1||None", "ok"},
                {"crea_prestito||1||100013||1||None", "no"}}; // now none is free
    for (auto& c : casi)
        EXPECT_EQ(invia(c.richiesta), c.risposta) << c.richiesta;
    // Nothing is left available once all 6 pieces are out.
    EXPECT_EQ(articolo(1).disponibili(), 0);
    auto s = storico(1);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].dataScadenza, "") << "newest first, \"None\" stored as null";
    EXPECT_EQ(s[1].dataScadenza, "2099-12-31");
}

TEST_F(MagazzinoServerTest, PartialReturnKeepsTheRestOnLoan) {
    // Two pieces of article 8 are lent to card 100014.
    ASSERT_EQ(invia("crea_prestito||8||100014||2||None"), "ok");
    auto s = storico(8);
    ASSERT_EQ(s.size(), 1u);
    const std::string id = std::to_string(s[0].id);
    // Closing takes the number of pieces returned: more than the 2 lent, or zero, is refused.
    EXPECT_EQ(invia("chiudi_prestito||" + id + "||3"), "no") << "more than lent";
    EXPECT_EQ(invia("chiudi_prestito||" + id + "||0"), "no");
    // Returning 1 of 2 leaves the original loan open with 1 piece and adds a closed record, so the
    // history grows to two.
    EXPECT_EQ(invia(richiestaChiudiPrestito(s[0].id, 1)), "ok");
    EXPECT_EQ(articolo(8).inPrestito, 1) << "one piece back, one still out";
    s = storico(8);
    ASSERT_EQ(s.size(), 2u);
    int aperti = 0;
    int64_t aperto = 0;
    for (auto& p : s)
        if (p.aperto()) {
            ++aperti;
            aperto = p.id;
            EXPECT_EQ(p.quantita, 1);
            EXPECT_EQ(p.nomeArciere, "Conti Francesca");
        }
    EXPECT_EQ(aperti, 1);
    EXPECT_EQ(aperto, std::stoll(id)) << "the rest stays on the original loan";
    EXPECT_EQ(invia(richiestaChiudiPrestito(aperto, 1)), "ok");
    EXPECT_EQ(articolo(8).inPrestito, 0);
    // Every record, the split-off one and the original, now refuses any further return.
    for (auto& p : storico(8))
        EXPECT_EQ(invia(richiestaChiudiPrestito(p.id, 1)), "no") << "a closed loan stays closed";
}

TEST_F(MagazzinoServerTest, ArticleCreatedChangedAndDeletedWithItsLoansAndPhotos) {
    // Invalid article fields are answered with "Errore", not "no": an empty name, a zero or
    // non-numeric quantity, or a missing field.
    for (const char* r : {"aggiungi_articolo_magazzino||||d||c||1", "aggiungi_articolo_magazzino||X||d||c||0",
                          "aggiungi_articolo_magazzino||X||d||c||abc", "aggiungi_articolo_magazzino||X||d||c"})
        EXPECT_EQ(invia(r), "Errore") << r;
    // With only a name given, the category defaults to "Varie", the total to 1 and the code to
    // "VAR-0" plus the id, e.g. "VAR-011" for id 11.
    auto id = idArticoloCreato(invia(richiestaAggiungiArticolo(*campiArticolo("Telo", "", "", ""))));
    ASSERT_TRUE(id);
    auto a = articolo(*id);
    EXPECT_EQ(a.categoria, "Varie");
    EXPECT_EQ(a.totale, 1);
    EXPECT_EQ(a.codice, "VAR-0" + std::to_string(*id));
    // The same fields again yield a distinct code.
    auto altro = idArticoloCreato(invia(richiestaAggiungiArticolo(*campiArticolo("Telo", "", "", ""))));
    ASSERT_TRUE(altro);
    EXPECT_NE(articolo(*altro).codice, a.codice) << "codes stay unique";

    // Article 1 has 3 pieces out: a total of 2 is refused and the old total stays.
    EXPECT_EQ(invia(richiestaModificaArticolo(1, *campiArticolo("Arco", "Archi", "2", ""))), "Errore_Quantita");
    EXPECT_EQ(articolo(1).totale, 6);
    // A total of 3 equals the pieces out, and it is accepted.
    EXPECT_EQ(invia(richiestaModificaArticolo(1, *campiArticolo("Arco nuovo", "Archi", "3", "x"))), "ok");
    EXPECT_EQ(articolo(1).totale, 3);
    EXPECT_EQ(articolo(1).nome, "Arco nuovo");

    // A photo of the new article, whole in one chunk.
    std::string nome = nomeFileServer(1767261600000, "foto.jpg");
    // Chunk 1 of 1 carries the whole file; the target article must exist.
    EXPECT_EQ(invia(richiestaChunk(usoMagazzino(), {"999"}, nome, 1, 1, "QUJD")), "no") << "no such article";
    EXPECT_EQ(invia(richiestaChunk(usoMagazzino(), {std::to_string(*id)}, nome, 1, 1, "QUJD")), "ok");
    auto paths = leggiPathsAllegati(invia("get_paths_immagini_articolo||" + std::to_string(*id)));
    ASSERT_EQ(paths.size(), 1u);
    // The download returns the stored content as it was sent.
    EXPECT_EQ(invia("scarica_allegato||" + paths[0]), "QUJD");
    // A photo path can be deleted only through the article that owns it.
    EXPECT_EQ(invia("elimina_foto_magazzino||7||" + paths[0]), "no") << "another article's photo";
    EXPECT_EQ(invia("elimina_foto_magazzino||" + std::to_string(*id) + "||" + paths[0]), "ok");
    EXPECT_EQ(invia("get_paths_immagini_articolo||" + std::to_string(*id)), "[]");

    // Article 7 goes with its loans and photos.
    auto foto7 = leggiPathsAllegati(invia("get_paths_immagini_articolo||7"));
    ASSERT_EQ(invia("crea_prestito||7||100013||1||None"), "ok");
    // The delete goes through even with an open loan.
    EXPECT_EQ(invia("elimina_articolo_magazzino||7"), "ok");
    for (auto& a2 : inventario())
        EXPECT_NE(a2.id, 7);
    EXPECT_TRUE(storico(7).empty());
    // The photo file is gone too: the download answers "No".
    EXPECT_EQ(invia("scarica_allegato||" + foto7[0]), "No");
    for (auto& p : leggiPrestitiMagazzino(invia("get_prestiti_magazzino")))
        EXPECT_NE(p.nomeArticolo, "Arco compound scuola");
}

} // namespace
