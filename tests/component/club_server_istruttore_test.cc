// The coach's commands of the reference server through the real client link: the library of
// sheets with its pictures, the assigned trainings and the note, each with its refusals.
#include <glib.h>
#include <gtest/gtest.h>

#include "app/admin/allenamenti_admin_regole.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/connessione.h"
#include "server/club_server.h"
#include "tests/component/opzioni_prova.h"
#include "tests/component/test_certs.h"
#include "tests/support/loop.h"

using tirella::Connessione;
using tirella::Json;
using tirella::server::ClubServer;
using tirella::test::CertificatiTest;
using tirella::test::runTask;

namespace {

// Each test gets a fresh server with a base account, an administrator, two coaches under
// Istruttori and a member whose vet starts with two empty lists.
class IstruttoreServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CertificatiTest::fidati();
        auto& c = CertificatiTest::get();
        m_server = std::make_unique<ClubServer>(":memory:", tirella::test::opzioniServerProva());
        m_server->creaArciere("000000", "base", "base", "", Json{{"tessera", "000000"}});
        m_server->creaArciere("100", "Mario", "Rossi", "pw-admin-1", Json{{"tessera", "100"}});
        m_server->creaArciere("200", "Giulia", "Bianchi", "pw-coach-1", Json{{"tessera", "200"}});
        m_server->creaArciere("210", "Sara", "Costa", "pw-coach-2", Json{{"tessera", "210"}});
        m_server->creaArciere("300", "Elena", "Ricci", "pw-socio-1",
                              Json{{"tessera", "300"}, {"vet", Json::array({Json::array(), Json::array()})}});
        auto ruoli = m_server->ruoliJson();
        ruoli["Admin"] = Json::array({"100"});
        ruoli["Istruttori"] = Json::array({"200", "210"});
        m_server->salvaRuoli(ruoli);
        m_server->start("127.0.0.1", 0, c.serverCert, c.serverKey);
    }
    std::unique_ptr<Connessione> collega(const std::string& login) {
        return tirella::test::collegaAlServer(*m_server, login);
    }
    static std::string invia(Connessione& c, const std::string& testo) { return runTask(c.send(testo)); }

    std::unique_ptr<ClubServer> m_server;
};

TEST_F(IstruttoreServerTest, LibreriaDiSchedeConImmaginiEPermessi) {
    auto coach = collega("200||pw-coach-1");
    auto altroCoach = collega("210||pw-coach-2");
    auto admin = collega("100||pw-admin-1");
    auto socio = collega("300||pw-socio-1");
    // Pictures travel as base64 text, so these two encodings also serve as the expected replies.
    std::string b1 = tirella::codificaBase64("prima"), b2 = tirella::codificaBase64("seconda");

    EXPECT_EQ(invia(*coach, "get_allegati_allenamenti_propri"), "[]");
    // The fields are title, description and a JSON list of base64 pictures; the reply is the new
    // sheet's id.
    std::string id = invia(*coach, "aggiungi_allegato_allenamento||Postura||Piedi||[\"" + b1 + "\",\"" + b2 + "\"]");
    ASSERT_NE(id, "no");
    auto lista = Json::parse(invia(*coach, "get_allegati_allenamenti_propri"));
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["titolo"], "Postura");
    EXPECT_EQ(invia(*altroCoach, "get_allegati_allenamenti_propri"), "[]") << "only the author's sheets";
    // Pictures are indexed from 0: index 1 is the second picture, and index 2 is past the end and
    // refused.
    EXPECT_EQ(invia(*coach, "get_imagine_allegato_allenamento||" + id + "||1"), b2);
    EXPECT_EQ(invia(*coach, "get_imagine_allegato_allenamento||" + id + "||2"), "no");
    // An id with text after it is refused, not read as part of a query.
    EXPECT_EQ(invia(*coach, "get_imagine_allegato_allenamento||" + id + " OR 1||0"), "no");

    // A member reads pictures only of a sheet on his own assigned training.
    EXPECT_EQ(invia(*socio, "get_imagine_allegato_allenamento||" + id + "||0"), "no");
    // A member cannot add sheets.
    EXPECT_EQ(invia(*socio, "aggiungi_allegato_allenamento||X||||[]"), "no");
    // Assigning a training that lists the sheet's id is what opens the sheet's pictures to that
    // member.
    Json assegnati = Json::array({tirella::allenamentoAssegnato("01-02-2025", "18 m", "Score", "Tira", {id})});
    EXPECT_NE(invia(*coach, tirella::richiestaSetAllenamenti("300", assegnati)), "no");
    EXPECT_EQ(invia(*socio, "get_imagine_allegato_allenamento||" + id + "||0"), b1);

    // Only the author or an administrator changes or deletes it.
    EXPECT_EQ(invia(*altroCoach, "modifica_dettagli_allegato_allenamento||" + id + "||Mio||||[]"), "no");
    EXPECT_EQ(invia(*altroCoach, "elimina_allegato_allenamento||" + id), "no");
    // An edit replaces the whole picture list, so two pictures become one.
    EXPECT_EQ(invia(*coach, "modifica_dettagli_allegato_allenamento||" + id + "||Postura 2||D||[\"" + b2 + "\"]"),
              "ok");
    auto dati = Json::parse(invia(*coach, "get_dati_allegato_allenamento||" + id));
    EXPECT_EQ(dati["titolo"], "Postura 2");
    EXPECT_EQ(dati["immagini"].size(), 1u);
    EXPECT_EQ(invia(*coach, "get_imagine_allegato_allenamento||" + id + "||0"), b2);
    // A picture that is not base64 makes the whole edit fail.
    EXPECT_EQ(invia(*coach, "modifica_dettagli_allegato_allenamento||" + id + "||T||D||[\"non base64!\"]"), "no");
    // The administrator may delete another's sheet; after that its data is gone.
    EXPECT_EQ(invia(*admin, "elimina_allegato_allenamento||" + id), "ok");
    EXPECT_EQ(invia(*coach, "get_dati_allegato_allenamento||" + id), "no");
}

TEST_F(IstruttoreServerTest, AllenamentiAssegnatiENotaRestanoDellIstruttore) {
    auto coach = collega("200||pw-coach-1");
    auto socio = collega("300||pw-socio-1");
    auto admin = collega("100||pw-admin-1");
    // Before any assignment the list is "[]".
    EXPECT_EQ(invia(*coach, "get_allenamenti||300"), "[]");
    EXPECT_EQ(invia(*coach, "get_allenamenti||000000"), "no") << "never the base account";
    // The athlete can neither read nor write his own list through these commands.
    EXPECT_EQ(invia(*socio, "get_allenamenti||300"), "no");
    EXPECT_EQ(invia(*socio, "set_allenamenti||300||[]"), "no");
    // Refused: an object instead of a list, and a card with no account.
    EXPECT_EQ(invia(*coach, "set_allenamenti||300||{\"a\":1}"), "no");
    EXPECT_EQ(invia(*coach, "set_allenamenti||999||[]"), "no");

    Json lista = Json::array({tirella::allenamentoAssegnato("01-02-2025", "Clout", "V.122cm", "Piano", {})});
    // get_data returns a stamp that changes when the athlete's record changes.
    std::string stampPrima = invia(*socio, "get_data");
    EXPECT_NE(invia(*coach, tirella::richiestaSetAllenamenti("300", lista)), "no");
    EXPECT_NE(invia(*socio, "get_data"), stampPrima) << "a new stamp for the athlete";
    // The administrator reads the same list the coach stored.
    EXPECT_EQ(Json::parse(invia(*admin, "get_allenamenti||300")), lista);

    // The note: base64 of UTF-8 both ways, at position 3 of the athlete's record.
    std::string nota = "**Bene**: è più calmo";
    // With no note, the reply is an empty string.
    EXPECT_EQ(invia(*coach, "get_note_dell_istruttore||300"), "");
    EXPECT_EQ(invia(*socio, "set_note_dell_istruttore||300||" + tirella::codificaNota("io")), "no");
    EXPECT_EQ(invia(*coach, "set_note_dell_istruttore||300||/w=="), "no") << "not UTF-8";
    // codificaNota and decodificaNota are the client's pair, so the round trip checks that both
    // sides agree.
    EXPECT_EQ(invia(*coach, "set_note_dell_istruttore||300||" + tirella::codificaNota(nota)), "ok");
    EXPECT_EQ(tirella::decodificaNota(invia(*coach, "get_note_dell_istruttore||300")), nota);
    auto rec = Json::parse(invia(*socio, "get_all"));
    EXPECT_EQ(rec["vet"][3], nota);
    EXPECT_EQ(rec["vet"][2], lista);

    // The athlete's own write of his list reverts neither.
    Json vet = rec["vet"];
    vet[3] = "cancellata";
    vet[2] = Json::array();
    EXPECT_NE(invia(*socio, "set_vet||" + vet.dump()), "no");
    rec = Json::parse(invia(*socio, "get_all"));
    EXPECT_EQ(rec["vet"][3], nota);
    // The assigned training is still there despite the empty list the athlete sent.
    EXPECT_EQ(rec["vet"][2].size(), 1u);
}

} // namespace
