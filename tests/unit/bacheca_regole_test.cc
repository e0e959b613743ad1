// The bulletin board's rules: paging, decoding, request texts, the officers' selection.
#include <gtest/gtest.h>

#include "app/admin/gestione_bacheca_admin_regole.h"
#include "app/bacheca_regole.h"

namespace tirella {
namespace {

// Builds the JSON text of an array of n board records with consecutive ids from primo, each with
// placeholder title, text and date and no paths field; a comma goes before every element but the
// first, so messaggi(2, 5) gives ids 5 and 6.
std::string messaggi(int n, int primo = 1) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += R"({"id_messaggio":)" + std::to_string(primo + i) + R"(,"titolo":"t","testo":"x","data_creazione":"d"})";
    }
    return out + "]";
}

// One row of the first-page table: the reply text, then the expected message count, whether more
// pages stay available, the offset after the reply, and whether the load error flag is raised.
struct CasoPagina {
    const char* nome;
    std::string risposta; // "!" stands for a failed request
    std::size_t messaggi;
    bool altri;
    int64_t offset;
    bool errore; // "Impossibile caricare la bacheca."
};

class PaginaBacheca : public ::testing::TestWithParam<CasoPagina> {};

// inizia(true) asks page size 25 from offset 0 with no search, sent as "None", and sets
// caricamento; both applica and fallita must clear it again, so every row checks the flag before
// and after.
TEST_P(PaginaBacheca, PrimaPagina) {
    const auto& c = GetParam();
    PaginazioneBacheca p;
    auto r = p.inizia(true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->testo, "get_messaggi_bacheca||25||0||None");
    EXPECT_TRUE(p.caricamento);
    // Both calls return true here because the reply answers the request that is still current; a
    // superseded one returns false.
    EXPECT_TRUE(c.risposta == "!" ? p.fallita(*r) : p.applica(*r, c.risposta));
    EXPECT_FALSE(p.caricamento);
    EXPECT_EQ(p.messaggi.size(), c.messaggi);
    EXPECT_EQ(p.altriDisponibili, c.altri);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(p.erroreCaricamento, c.errore);
}

// With 25 messages the page is full and more stay available; with 24 the board ends, yet the
// offset still moves to 25. An empty list, the text "no" or an empty reply end the board without
// error and leave the offset at 0, while non-JSON text or an object that is not a list counts like
// a failed request. The last argument names each instance after nome.
INSTANTIATE_TEST_SUITE_P(
    Casi, PaginaBacheca,
    ::testing::Values(CasoPagina{"Venticinque", messaggi(25), 25, true, 25, false},
                      CasoPagina{"Ventiquattro", messaggi(24), 24, false, 25, false},
                      CasoPagina{"ListaVuota", "[]", 0, false, 0, false}, CasoPagina{"No", "no", 0, false, 0, false},
                      CasoPagina{"Vuota", "", 0, false, 0, false},
                      // A failed load keeps more available: the next scroll retries.
                      CasoPagina{"RichiestaFallita", "!", 0, true, 0, true},
                      CasoPagina{"NonJson", "<html>", 0, true, 0, true},
                      CasoPagina{"NonUnaLista", R"({"titolo":"x"})", 0, true, 0, true}),
    [](const auto& info) { return std::string(info.param.nome); });

// After a full first page the next request starts at offset 25; an empty reply keeps the 25
// already shown, ends the board, and from then on inizia(false) gives no request.
TEST(PaginaBacheca, VenticinqueEPoiListaVuotaFinisce) {
    PaginazioneBacheca p;
    p.applica(*p.inizia(true), messaggi(25));
    auto r = p.inizia(false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->testo, "get_messaggi_bacheca||25||25||None");
    p.applica(*r, "[]");
    EXPECT_EQ(p.messaggi.size(), 25u);
    EXPECT_FALSE(p.altriDisponibili);
    EXPECT_FALSE(p.inizia(false)); // nothing more is asked
}

// A failure after a loaded page keeps the 25 messages and more available, raises no error flag,
// and the retry asks the same offset 25 again.
TEST(PaginaBacheca, ErroreDopoUnaPaginaNonSvuotaNeSegnala) {
    PaginazioneBacheca p;
    p.applica(*p.inizia(true), messaggi(25));
    auto r = p.inizia(false);
    p.fallita(*r);
    EXPECT_EQ(p.messaggi.size(), 25u);
    EXPECT_TRUE(p.altriDisponibili);
    EXPECT_FALSE(p.erroreCaricamento);
    EXPECT_EQ(p.inizia(false)->testo, "get_messaggi_bacheca||25||25||None");
}

// A reply to a load that a refresh or a new search superseded changes nothing.
TEST(PaginaBacheca, RispostaSuperataScartata) {
    PaginazioneBacheca p;
    auto vecchia = p.inizia(true);
    // cerca trims the query and turns "||" into a space, since "||" separates the request fields,
    // and restarts from offset 0, which supersedes vecchia.
    auto nuova = p.cerca("  gara||sociale ");
    EXPECT_EQ(nuova->testo, "get_messaggi_bacheca||25||0||gara sociale");
    EXPECT_FALSE(p.applica(*vecchia, messaggi(25, 100)));
    EXPECT_FALSE(p.fallita(*vecchia));
    EXPECT_TRUE(p.messaggi.empty());
    EXPECT_TRUE(p.caricamento); // the new search is still out
    EXPECT_TRUE(p.applica(*nuova, messaggi(3)));
    ASSERT_EQ(p.messaggi.size(), 3u);
    // The ids come from the new reply (1 to 3), not from the stale one that began at 100.
    EXPECT_EQ(p.messaggi[0].id, 1);
    EXPECT_FALSE(p.caricamento);
}

// A query of only blanks and tabs is sent as "None", like no search; richiestaMessaggiBacheca also
// maps an empty query to "None" and takes any page size.
TEST(PaginaBacheca, RicercaDiSoliSpaziVaComeNone) {
    PaginazioneBacheca p;
    EXPECT_EQ(p.cerca(" \t ")->testo, "get_messaggi_bacheca||25||0||None");
    EXPECT_EQ(richiestaMessaggiBacheca(200, 0, ""), "get_messaggi_bacheca||200||0||None");
}

TEST(PaginaBacheca, VicinoAllaFine) {
    // At 800 of 1000 another page is asked and at 799 it is not; at the very end, a third argument
    // of true or a fourth of false still asks nothing.
    EXPECT_TRUE(PaginazioneBacheca::serveAltro(800, 1000, false, true));
    EXPECT_FALSE(PaginazioneBacheca::serveAltro(799, 1000, false, true));
    EXPECT_FALSE(PaginazioneBacheca::serveAltro(1000, 1000, true, true));
    EXPECT_FALSE(PaginazioneBacheca::serveAltro(1000, 1000, false, false));
}

// An id sent as the string "8" is read as a number; paths_allegati may be a JSON text holding a
// list or a real list, while null or undecodable text count no attachments. The bare element 3 is
// skipped, so five entries give four messages, and a missing title shows as "Senza Titolo".
TEST(MessaggiBacheca, Decodifica) {
    auto m = leggiMessaggiBacheca(
        R"([{"id_messaggio":7,"titolo":"Gara","testo":"a\nb","data_creazione":"2025-03-01","paths_allegati":"[\"bacheca/7/1_a.pdf\",\"bacheca/7/1_b.png\"]"},
            {"id_messaggio":"8","paths_allegati":"non json"},
            {"id_messaggio":9,"paths_allegati":["x/1_c.txt"]},
            {"id_messaggio":10,"paths_allegati":null},
            3])");
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].id, 7);
    EXPECT_EQ(m[0].testo, "a\nb");
    EXPECT_EQ(m[0].numeroAllegati(), 2);
    EXPECT_EQ(m[1].id, 8);
    EXPECT_EQ(m[1].titoloMostrato(), "Senza Titolo");
    EXPECT_EQ(m[1].numeroAllegati(), 0); // undecodable paths count none
    EXPECT_EQ(m[2].numeroAllegati(), 1); // a list sent as a list
    EXPECT_EQ(m[3].numeroAllegati(), 0);
}

// The title is trimmed with "||" turned into a space; the text loses its trailing newline but
// keeps inner ones. A new message ends with an empty "[]" list, an edit with an empty field;
// testiPubblicabili refuses a blank title or a text made only of "||".
TEST(RichiesteBacheca, Testi) {
    EXPECT_EQ(richiestaAggiungiMessaggio(" Gara||sociale ", "Domenica\nal campo\n"),
              "aggiungi_messaggio_bacheca||Gara sociale||Domenica\nal campo||[]");
    EXPECT_EQ(richiestaModificaMessaggio(7, "a||b", ""), "modifica_messaggio_bacheca||7||a b||");
    EXPECT_EQ(richiestaEliminaMessaggio(7), "elimina_messaggio_bacheca||7");
    EXPECT_EQ(richiestaEliminaAllegato(7, "bacheca/7/1_a.pdf"), "elimina_allegato_bacheca||7||bacheca/7/1_a.pdf");
    EXPECT_FALSE(testiPubblicabili("  ", "testo"));
    EXPECT_FALSE(testiPubblicabili("titolo", "||"));
    EXPECT_TRUE(testiPubblicabili("t", "x"));
}

// leggiIdCreato accepts a trailing newline and negative numbers, and gives 0 for anything it
// cannot read whole, trailing letters included.
TEST(RichiesteBacheca, IdCreato) {
    for (auto [r, id] : std::vector<std::pair<const char*, int64_t>>{
             {"42", 42}, {"42\n", 42}, {"0", 0}, {"-3", -3}, {"no", 0}, {"", 0}, {"12abc", 0}})
        EXPECT_EQ(leggiIdCreato(r), id) << r;
}

// pathsSenza removes every copy of the path, both "a" here, and gives "[]" for unreadable input;
// pathsDopoCaricamento returns the paths of the message with that id, or nothing when the id is
// absent or the reply is not JSON.
TEST(RichiesteBacheca, PathsDopoRimozioneECaricamento) {
    EXPECT_EQ(pathsSenza(R"(["a","b","a"])", "a"), R"(["b"])");
    EXPECT_EQ(pathsSenza(R"(["a"])", "a"), "[]");
    EXPECT_EQ(pathsSenza("rotto", "a"), "[]");
    EXPECT_EQ(pathsDopoCaricamento(R"([{"id_messaggio":3,"paths_allegati":"[\"x\"]"}])", 3), R"(["x"])");
    EXPECT_EQ(pathsDopoCaricamento(R"([{"id_messaggio":4}])", 3), std::nullopt);
    EXPECT_EQ(pathsDopoCaricamento("no", 3), std::nullopt);
}

// alterna on an unselected id starts the mode, and ids() keeps selection order, so 5 comes before
// 2; termina leaves no mode and no ids.
TEST(SelezioneMessaggi, ModoEOrdine) {
    SelezioneMessaggi s;
    s.alterna(5); // long press
    s.seleziona(2);
    s.seleziona(5);
    EXPECT_TRUE(s.attiva());
    EXPECT_EQ(s.ids(), (std::vector<int64_t>{5, 2})); // order of selection
    s.deseleziona(5);
    EXPECT_TRUE(s.attiva());
    s.alterna(2); // deselecting the only one left ends the mode
    EXPECT_FALSE(s.attiva());
    s.seleziona(1);
    s.termina();
    EXPECT_FALSE(s.attiva());
    EXPECT_TRUE(s.ids().empty());
}

} // namespace
} // namespace tirella
