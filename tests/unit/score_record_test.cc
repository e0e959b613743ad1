/*
 * Unit tests for the member's training record and its saving. The record keeps its lists in a
 * "vet" array: assigned trainings, personal trainings and an instructor note, each at a fixed
 * position. Helpers read those positions, create them when missing, store score links, build new
 * training records and split attachments from the to-do text. They also map round names to
 * categories and labels. The saving tests drive `salvaVet` with a fake session that logs each
 * service call. That log checks the order of send, stamp, local save and counter. It also checks
 * which of these steps a failure or a non-member record skips.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dati_globali.h"
#include "app/score_record.h"
#include "engine/log.h"
#include "tests/support/loop.h"

using namespace tirella;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

TEST(ListaScore, ReadingPositions) {
    // Position 0 is an empty list, position 1 (personal) is null, position 2 (assigned) holds one
    // record and position 3 is the note, so each reader is checked against a different shape.
    Json arciere = {{"nome", "A"}, {"vet", {Json::array(), nullptr, Json::array({{{"data", "x"}}}), "nota"}}};
    EXPECT_EQ(allenamentiIn(arciere, vetPersonali), Json::array()); // null counts as empty
    EXPECT_EQ(allenamentiIn(arciere, vetAssegnati).size(), 1u);
    EXPECT_EQ(notaIstruttore(arciere), "nota");

    // Three records lack the assigned list: no "vet" key, a null "vet", and a "vet" of one
    // element. Each must read as an empty list and an empty note, not throw.
    for (Json senza : {Json{{"nome", "A"}}, Json{{"vet", nullptr}}, Json{{"vet", Json::array({Json::array()})}}}) {
        EXPECT_EQ(allenamentiIn(senza, vetAssegnati), Json::array()) << senza;
        EXPECT_EQ(notaIstruttore(senza), "") << senza;
    }
}

// `assicuraLista` returns a reference into the record, so a push on its result lands in the stored
// list.
TEST(ListaScore, AddingTheFirstPersonalTraining) {
    // Personal list null at position 1: after the call it is a real array holding the pushed
    // record.
    Json nullo = {{"vet", {Json::array(), nullptr}}};
    assicuraLista(nullo, vetPersonali).push_back(nuovoAllenamento("05-03-2026", "", "", "Indoor", "18 m", false));
    EXPECT_EQ(nullo["vet"][1].size(), 1u);

    // With no "vet" at all, asking for the assigned list pads every position up to 2 with empty
    // arrays.
    Json senza = {{"nome", "A"}};
    assicuraLista(senza, vetAssegnati);
    EXPECT_EQ(senza["vet"], Json::parse("[[],[],[]]"));

    // A note at position 3 is never touched.
    Json conNota = {{"vet", {nullptr, nullptr, nullptr, "nota"}}};
    // Only positions up to the requested list are filled: the personal list at 1 turns nulls 0 and
    // 1 into arrays and leaves null 2 alone.
    assicuraLista(conNota, vetPersonali);
    EXPECT_EQ(conNota["vet"], Json::parse(R"([[],[],null,"nota"])"));
}

// `impostaLinkScore(record, list, training, score, link)` writes only when all three indices exist
// and returns false otherwise, without changing the record.
TEST(ListaScore, StoringALinkChecksEveryIndex) {
    Json arciere = {{"vet", {Json::array(), Json::array({{{"score", {"a", "b"}}}})}}};
    EXPECT_TRUE(impostaLinkScore(arciere, 1, 0, 1, "nuovo"));
    EXPECT_EQ(arciere["vet"][1][0]["score"], Json::array({"a", "nuovo"}));
    // Score index 2 is past the two links of training 0.
    EXPECT_FALSE(impostaLinkScore(arciere, 1, 0, 2, "x"));
    // Training 1 does not exist in the personal list.
    EXPECT_FALSE(impostaLinkScore(arciere, 1, 1, 0, "x"));
    // List 2 does not exist because "vet" has only two elements.
    EXPECT_FALSE(impostaLinkScore(arciere, 2, 0, 0, "x"));
    EXPECT_EQ(arciere["vet"][1][0]["score"], Json::array({"a", "nuovo"}));
}

// `ordered_json` keeps insertion order, so the dump fixes the key order of a new record, ending
// with an empty score list.
TEST(RecordAllenamento, NewRecordKeysInOrder) {
    auto r = nuovoAllenamento("05-03-2026", "fare", "desc", "Indoor, V.40cmR.", "18 m", true);
    EXPECT_EQ(r.dump(), R"({"data":"05-03-2026","cose_da_fare":"fare","descrizione":"desc","tipo":"Indoor, V.40cmR.",)"
                        R"("tipo_gara_ufficiale":"18 m","allenamento_privato":true,"score":[]})");
}

TEST(RecordAllenamento, AttachmentMarker) {
    // The marker line splits the text from a comma list of attachment ids. Blank and empty entries
    // are dropped from `allegati`, so "12,34, ,56," gives three ids.
    auto c = dividiCoseDaFare("Tira 60 frecce\n\nAllegat_ijd87:12,34, ,56,");
    EXPECT_EQ(c.testo, "Tira 60 frecce");
    EXPECT_EQ(c.allegati, (std::vector<std::string>{"12", "34", "56"}));
    // Editing keeps the attachments exactly as they were stored.
    EXPECT_EQ(ricomponiCoseDaFare("Tira 90 frecce", c), "Tira 90 frecce\n\nAllegat_ijd87:12,34, ,56,");

    // A prefix of the marker is plain text, so nothing is split, and recomposing without
    // attachments writes only the new text.
    auto senza = dividiCoseDaFare("solo testo\n\nAllegat");
    EXPECT_EQ(senza.testo, "solo testo\n\nAllegat");
    EXPECT_TRUE(senza.allegati.empty());
    EXPECT_EQ(ricomponiCoseDaFare("nuovo", senza), "nuovo");

    // Every id is followed by a comma, and an empty id list writes no marker at all.
    EXPECT_EQ(coseDaFareConAllegati("x", {"1", "2"}), "x\n\nAllegat_ijd87:1,2,");
    EXPECT_EQ(coseDaFareConAllegati("x", {}), "x");
    // Round trip with an empty text still finds the attachment.
    EXPECT_EQ(dividiCoseDaFare(coseDaFareConAllegati("", {"9"})).allegati, std::vector<std::string>{"9"});
}

// The 23 official rounds in list order, each with the category it must map to.
TEST(RecordAllenamento, MacroCategoryOfEveryRound) {
    const auto& gare = gareUfficiali();
    ASSERT_EQ(gare.size(), 23u);
    EXPECT_EQ(gare.front(), "18 m");
    std::vector<std::string> attese{"Indoor",
                                    "Indoor",
                                    "Indoor",
                                    "Indoor",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "Targa",
                                    "HF",
                                    "HF",
                                    "HF",
                                    "3D",
                                    "Trofeo Pinocchio",
                                    "Trofeo Pinocchio",
                                    "Trofeo Coni"};
    // Each round is checked in list order, so a reorder of `gareUfficiali` fails here with the
    // round name in the message.
    for (size_t i = 0; i < gare.size(); ++i)
        EXPECT_EQ(macroCategoria(gare[i]), attese[i]) << gare[i];
    // A name that only starts with "3D" falls to "Targa".
    EXPECT_EQ(macroCategoria("3D Round"), "Targa"); // "3D" only when exact
    // "Coppa Coni" is not in the round list yet still maps to "Trofeo Coni".
    EXPECT_EQ(macroCategoria("Coppa Coni"), "Trofeo Coni");
}

// Every category offers "Score" first, then its target-face variant codes.
TEST(RecordAllenamento, VariantCodesAndTypes) {
    using V = std::vector<std::string>;
    EXPECT_EQ(codiciVariante("Indoor"), (V{"Score", "V.40cm", "V.40cmR."}));
    EXPECT_EQ(codiciVariante("Targa"), (V{"Score", "V.122cm", "V.80cmR."}));
    EXPECT_EQ(codiciVariante("HF"), (V{"Score", "V.HF"}));
    EXPECT_EQ(codiciVariante("3D"), (V{"Score"}));
    EXPECT_EQ(codiciVariante("Trofeo Pinocchio"), (V{"Score", "V.80cm", "V.80cmR."}));
    EXPECT_EQ(codiciVariante("Trofeo Coni"), (V{"Score", "V.80cm"}));
    // Choosing "Score" stores the category alone, and any other code is stored as "category,
    // code".
    EXPECT_EQ(tipoDaScelta("Indoor", "Score"), "Indoor");
    EXPECT_EQ(tipoDaScelta("Indoor", "V.40cmR."), "Indoor, V.40cmR.");
}

// The label is the official round followed by the variant's face name in brackets. Both 80 cm and
// 122 cm full faces read "Visuale Intera".
TEST(RecordAllenamento, TypeLabel) {
    struct {
        Json record;
        const char* etichetta;
    } casi[] = {
        {{{"tipo", "Indoor, V.40cmR."}, {"tipo_gara_ufficiale", "18 m"}}, "18 m (Visuale Ridotta (Tripla))"},
        {{{"tipo", "Targa, V.80cmR."}, {"tipo_gara_ufficiale", "900 round"}}, "900 round (Visuale Ridotta)"},
        {{{"tipo", "HF, V.HF"}, {"tipo_gara_ufficiale", "24+24"}}, "24+24 (Visuale HF)"},
        {{{"tipo", "Targa, V.122cm"}, {"tipo_gara_ufficiale", "Clout"}}, "Clout (Visuale Intera)"},
        {{{"tipo", "Trofeo Coni, V.80cm"}, {"tipo_gara_ufficiale", "Trofeo Coni"}}, "Trofeo Coni (Visuale Intera)"},
        {{{"tipo", "Targa"}, {"tipo_gara_ufficiale", "Clout"}}, "Clout"},
        {{{"tipo", "Indoor, V.40cm"}}, "Indoor, V.40cm"}, // records written before the round existed
    };
    // A record whose type has no variant gets the round alone, and one with no round shows its
    // stored type as it is.
    for (const auto& c : casi)
        EXPECT_EQ(etichettaTipo(c.record), c.etichetta) << c.record;
}

// Only the shape is checked (ten characters, dashes at 2 and 5), matching dates such as
// "05-03-2026", since the day itself changes.
TEST(RecordAllenamento, DayOfToday) {
    auto g = giornoOggi();
    ASSERT_EQ(g.size(), 10u);
    EXPECT_EQ(g[2], '-');
    EXPECT_EQ(g[5], '-');
}

// The fake session: records what the save did, in order.
struct Sessione {
    // Every service call appends one entry here, so tests compare the whole sequence.
    std::vector<std::string> eventi;
    bool inviaFallisce = false;
    // The fake stamp store. It starts at "vecchio", so a test can see whether the save stamped it.
    std::string ultimaModifica = "vecchio";

    // Fake send. After a 1 ms delay it logs the request and then either throws like a dropped
    // socket or returns the server time used as the stamp.
    static Task<std::string> rispondi(Sessione* s, std::string richiesta) {
        co_await delay(1ms);
        s->eventi.push_back("invia " + richiesta);
        if (s->inviaFallisce) throw std::runtime_error("SocketException: connessione chiusa");
        co_return std::string("2026-03-05 10:00:00");
    }
    // Fake local save, also delayed, so the save must await it before the counter runs.
    static Task<void> locale(Sessione* s) {
        co_await delay(1ms);
        s->eventi.push_back("locale");
    }
    // The lambdas capture `this`, so the `Sessione` must outlive the task. Leaving `invia` empty
    // is how the save is told there is no link.
    ServiziSalvataggioVet servizi(bool connesso) {
        ServiziSalvataggioVet sv;
        if (connesso) sv.invia = [this](std::string r) { return rispondi(this, std::move(r)); };
        sv.impostaUltimaModifica = [this](std::string m) {
            ultimaModifica = m;
            eventi.push_back("stamp " + m);
        };
        sv.salvaLocale = [this] { return locale(this); };
        sv.incrementaContatore = [this] { eventi.push_back("contatore"); };
        return sv;
    }
};

// The saves below hold the member's own record, as after a login.
class SalvataggioLista : public ::testing::Test {
protected:
    // A record with a text card, as after a login, lets the save pass its member check.
    void SetUp() override {
        DatiGlobali::arciere = {{"tessera", "1001"}, {"vet", Json::array()}};
    }
    // Resetting to an empty object keeps the member record from leaking into later tests.
    void TearDown() override { DatiGlobali::arciere = Json::object(); }
};

// Order on success: send, stamp with the time the server returned, local save, then counter. The
// save returns true.
TEST_F(SalvataggioLista, ConnectedSendsStampsSavesAndCounts) {
    Sessione s;
    // The description contains "||", which the request uses between command and payload.
    Json vet = Json::parse(R"([[],[{"descrizione":"a||b","score":[]}]])");
    EXPECT_TRUE(test::runTask(salvaVet(s.servizi(true), vet)));
    // Typed "||" would split the request.
    EXPECT_EQ(s.eventi, (std::vector<std::string>{R"(invia set_vet||[[],[{"descrizione":"a b","score":[]}]])",
                                                  "stamp 2026-03-05 10:00:00", "locale", "contatore"}));
}

// With no sender the save returns false, still saves locally and counts, and never stamps.
TEST_F(SalvataggioLista, WithoutALinkOnlyLocal) {
    Sessione s;
    EXPECT_FALSE(test::runTask(salvaVet(s.servizi(false), Json::array())));
    EXPECT_EQ(s.eventi, (std::vector<std::string>{"locale", "contatore"}));
    EXPECT_EQ(s.ultimaModifica, "vecchio");
}

// A thrown send is caught: the stamp is skipped, but the local save and counter still run and one
// log line is written.
TEST_F(SalvataggioLista, AFailedSendStillKeepsTheChangeLocally) {
    Sessione s;
    s.inviaFallisce = true;
    std::vector<std::string> righe;
    // `setLogSink` returns the previous sink, which is put back right after the run so later tests
    // log normally.
    auto prima = setLogSink([&](const std::string& r) { righe.push_back(r); });
    bool inviato = test::runTask(salvaVet(s.servizi(true), Json::array()));
    setLogSink(prima);
    EXPECT_FALSE(inviato);
    EXPECT_EQ(s.eventi, (std::vector<std::string>{"invia set_vet||[]", "locale", "contatore"}));
    EXPECT_EQ(s.ultimaModifica, "vecchio"); // the stamp stays: the server still has the old list
    EXPECT_EQ(righe, std::vector<std::string>{"Errore salvataggio score: SocketException: connessione chiusa"});
}

// A record that was never downloaded ("{}" at start, a reply refused): a list built over it would replace the member's whole list on the server, so nothing leaves or is cached.
TEST_F(SalvataggioLista, ARecordThatIsNotTheMembersIsNeitherSentNorSaved) {
    // Each case is a current record the save must refuse before any service call.
    struct Caso {
        Json arciere;
        const char* perche;
    };
    for (const auto& c : std::vector<Caso>{{Json::object(), "empty record"},
                                           {{{"nome", "Nome"}, {"vet", Json::array()}}, "no card"},
                                           {{{"tessera", nullptr}}, "card not a text"}}) {
        // Each case replaces the fixture's record, so the loop needs no reset between cases.
        DatiGlobali::arciere = c.arciere;
        Sessione s;
        std::vector<std::string> righe;
        auto prima = setLogSink([&](const std::string& r) { righe.push_back(r); });
        bool inviato = test::runTask(salvaVet(s.servizi(true), Json::array({Json::array(), Json::array()})));
        setLogSink(prima);
        EXPECT_FALSE(inviato) << c.perche;
        EXPECT_EQ(s.eventi, std::vector<std::string>{}) << c.perche;
        // The refusal is logged once with the save error prefix and `kRecordNonDelSocio`.
        EXPECT_EQ(righe, std::vector<std::string>{std::string("Errore salvataggio score: ") + kRecordNonDelSocio})
            << c.perche;
    }
    // The same card written as a number passes.
    DatiGlobali::arciere = {{"tessera", 1001}};
    Sessione s;
    EXPECT_TRUE(test::runTask(salvaVet(s.servizi(true), Json::array())));
}

} // namespace
