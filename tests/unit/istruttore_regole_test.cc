// Rules of the coach's pages: sheets, assigned trainings, shared trainings and the note.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/admin/allegati_allenamento_regole.h"
#include "app/admin/allenamenti_admin_regole.h"
#include "app/score_record.h"
#include "engine/json_sicuro.h"
#include "tests/support/loop.h"

namespace tirella {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// A fixed now, 10 March 2025 local time, so sorting and month headings do not depend on the day
// the test runs.
const MomentoLocale ora = MomentoLocale(local_days(year(2025) / month(3) / day(10)));

// Decodes the list on each call and dereferences the optional unchecked, so the literal must stay
// decodable. The 000000 entry named "base" checks that it stays hidden even when its name is
// typed.
std::vector<VoceArciere> atleti() {
    return *decodificaTessere(R"([["100014","Francesca","CONTI"],["000000","base","base"],
                                  ["200333","Luca","Bianchi"],["100013","Luigi","Bruno"]])");
}

TEST(IstruttoreRegole, FiltroAtleti) {
    struct Caso {
        const char* testo;
        std::vector<std::string> tessere;
    } casi[] = {
        {"", {"100014", "200333", "100013"}}, // "base" never shows
        {"conti", {"100014"}},                // lower case finds upper case
        {"  BRU ", {"100013"}},               // trimmed, any case
        {"333", {"200333"}},                  // card number
        {"lu", {"200333", "100013"}},
        {"base", {}},
        {"zzz", {}},
    };
    // Search covers first name, surname and card number, and results keep the order of the decoded
    // list, as the "lu" row shows; only the card numbers are compared.
    for (auto& c : casi) {
        std::vector<std::string> trovate;
        for (auto& v : filtraArcieri(atleti(), c.testo))
            trovate.push_back(v.tessera);
        EXPECT_EQ(trovate, c.tessere) << c.testo;
    }
    // "no" and empty text give an empty list, while malformed JSON throws.
    EXPECT_TRUE(leggiArcieriPicker("no").empty());
    EXPECT_TRUE(leggiArcieriPicker("").empty());
    EXPECT_THROW(leggiArcieriPicker("{rotto"), std::runtime_error);
}

// The official race type leads, and the face code after the comma in tipo follows in brackets.
// With no face code only the official type shows. With no official type, tipo shows as it stands.
TEST(IstruttoreRegole, TestoTipo) {
    struct Caso {
        const char* record;
        const char* atteso;
    } casi[] = {
        {R"({"tipo":"Indoor, V.40cmR.","tipo_gara_ufficiale":"18 m"})", "18 m (V.40cmR.)"},
        {R"({"tipo":"Targa, V.122cm","tipo_gara_ufficiale":"Clout"})", "Clout (V.122cm)"},
        {R"({"tipo":"Indoor","tipo_gara_ufficiale":"18 m"})", "18 m"},
        {R"({"tipo":"Indoor, V.40cm"})", "Indoor, V.40cm"},
        {R"({"tipo_gara_ufficiale":"25 m"})", "25 m"},
    };
    for (auto& c : casi)
        EXPECT_EQ(testoTipoAdmin(leggiJson(c.record)), c.atteso) << c.record;
}

TEST(IstruttoreRegole, RecordAssegnato) {
    // Keys come out in insertion order. The instructions are trimmed, Clout with face V.122cm
    // becomes the type "Targa, V.122cm", and the record is marked private with an empty score
    // list.
    Json r = allenamentoAssegnato("05-03-2025", "Clout", "V.122cm", "  Tira piano \n", {});
    EXPECT_EQ(scriviJson(r), R"({"data":"05-03-2025","cose_da_fare":"Tira piano","descrizione":"","tipo":"Targa, V.122cm",)"
                             R"("tipo_gara_ufficiale":"Clout","allenamento_privato":true,"score":[]})");
    // Attachment ids are added after a blank line as the "Allegat_ijd87:" marker, each id followed
    // by a comma. Choosing "Score" as the face for 18 m leaves tipo as plain Indoor.
    Json s = allenamentoAssegnato("05-03-2025", "18 m", "Score", "Fai", {"12", "15"});
    EXPECT_EQ(s["tipo"], "Indoor");
    EXPECT_EQ(s["cose_da_fare"], "Fai\n\nAllegat_ijd87:12,15,");
    // The face options of this page, their labels and codes.
    auto& targa = opzioniAssegnazione("Targa");
    ASSERT_EQ(targa.size(), 3u);
    EXPECT_EQ(targa[1].etichetta, "Visuale 122cm");
    EXPECT_EQ(targa[1].codice, "V.122cm");
    EXPECT_EQ(opzioniAssegnazione("3D").size(), 1u);
}

TEST(IstruttoreRegole, IstruzioniEdEliminazione) {
    Json lista = leggiJson(R"([{"data":"01-01-2025","cose_da_fare":"Vecchio\n\nAllegat_ijd87:3,"},
                               {"data":"01-12-2024","cose_da_fare":"Senza"}])");
    // The text before the attachment marker is replaced while the marker and its ids are kept. A
    // record with no marker simply takes the new text, and an index past the end throws
    // std::out_of_range.
    Json a = conIstruzioni(lista, 0, "Nuovo");
    EXPECT_EQ(a[0]["cose_da_fare"], "Nuovo\n\nAllegat_ijd87:3,");
    Json b = conIstruzioni(lista, 1, "Solo testo");
    EXPECT_EQ(b[1]["cose_da_fare"], "Solo testo");
    EXPECT_EQ(lista[0]["cose_da_fare"], "Vecchio\n\nAllegat_ijd87:3,"); // the caller's copy stays
    EXPECT_THROW(conIstruzioni(lista, 2, "x"), std::out_of_range);

    Json unico = leggiJson(R"([{"data":"01-01-2025"}])");
    // Removing the only record leaves an empty array, sent as []. Removing index 0 moves the next
    // record to the front.
    EXPECT_EQ(richiestaSetAllenamenti("100014", senzaAllenamento(unico, 0)), "set_allenamenti||100014||[]");
    EXPECT_EQ(senzaAllenamento(lista, 0)[0]["data"], "01-12-2024");
    // Typed text never splits the request.
    EXPECT_EQ(richiestaSetAllenamenti("1", leggiJson(R"([{"cose_da_fare":"a||b"}])")),
              R"(set_allenamenti||1||[{"cose_da_fare":"a b"}])");
}

// Rows come newest first by their dd-mm-yyyy date, and a record with no tipo is still listed. Only
// the first row of each month and year gets a heading, so January 2024 gets its own heading after
// two January 2025 rows.
TEST(IstruttoreRegole, ListaAssegnatiOrdinataConMesi) {
    auto lista = leggiAllenamentiAssegnati(
        R"([{"data":"10-01-2024","tipo":"Indoor"},{"data":"20-01-2025","tipo":"Indoor"},{"data":"05-01-2025"}])", ora);
    ASSERT_TRUE(lista);
    auto righe = righeAssegnati(*lista, ora);
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_EQ(righe[0].data, "20-01-2025");
    EXPECT_EQ(righe[0].intestazione, std::optional<std::string>("Gennaio 2025"));
    EXPECT_EQ(righe[1].intestazione, std::nullopt);
    EXPECT_EQ(righe[2].intestazione, std::optional<std::string>("Gennaio 2024")); // same month, other year
    // nullopt for "no" and empty text keeps an absent list distinct from an empty one. Text that
    // is not an array throws. The shared-trainings reader instead treats "no" as empty.
    EXPECT_EQ(leggiAllenamentiAssegnati("no", ora), std::nullopt);
    EXPECT_EQ(leggiAllenamentiAssegnati("", ora), std::nullopt);
    EXPECT_THROW(leggiAllenamentiAssegnati("{}", ora), std::runtime_error);
    EXPECT_THROW(leggiAllenamentiCondivisi("[1"), std::runtime_error);
    EXPECT_TRUE(leggiAllenamentiCondivisi("no").empty());
}

// The note round-trips through base64, so Markdown, accents and newlines survive and the encoded
// form never contains the || separator. "no" and empty text mean no note. Text that is not base64,
// or that decodes to bytes that are not UTF-8, throws.
TEST(IstruttoreRegole, Nota) {
    std::string nota = "**Attenzione**: è già più calmo\n- perché";
    EXPECT_EQ(decodificaNota(codificaNota(nota)), nota);
    EXPECT_EQ(codificaNota(nota).find("||"), std::string::npos);
    EXPECT_EQ(decodificaNota("no"), "");
    EXPECT_EQ(decodificaNota(""), "");
    EXPECT_THROW(decodificaNota("non base64!"), std::exception);
    EXPECT_THROW(decodificaNota("/w=="), std::exception); // 0xFF: not UTF-8
}

// The prefix and suffix wrap the selection, or are inserted at the cursor, and positions count
// characters. A reversed selection is put in order, and a missing or out-of-range cursor means the
// end. After wrapping a selection the cursor sits after the suffix (12 for "ciao *bello*");
// otherwise it sits just after the prefix.
TEST(IstruttoreRegole, PulsantiFormato) {
    struct Caso {
        const char* testo;
        std::optional<Selezione> sel;
        std::optional<int> cursore;
        const char *p, *s;
        const char* atteso;
        int cursoreAtteso;
    } casi[] = {
        {"", std::nullopt, 0, "**", "**", "****", 2},
        {"ciao bello", Selezione{5, 10}, 10, "*", "*", "ciao *bello*", 12},
        {"ciao bello", Selezione{10, 5}, 5, "**", "**", "ciao **bello**", 14},
        {"riga", std::nullopt, 4, "\n- ", "", "riga\n- ", 7},
        {"abc", std::nullopt, std::nullopt, "*", "*", "abc**", 4}, // no cursor: at the end
        {"abc", Selezione{1, 1}, 1, "*", "*", "a**bc", 2},          // empty selection
        {"è già", Selezione{2, 5}, 5, "**", "**", "è **già**", 9},  // characters, not bytes
        {"abc", std::nullopt, 99, "*", "*", "abc**", 4},
    };
    for (auto& c : casi) {
        auto r = applicaFormato(c.testo, c.sel, c.cursore, c.p, c.s);
        EXPECT_EQ(r.testo, c.atteso) << c.testo;
        EXPECT_EQ(r.cursore, c.cursoreAtteso) << c.testo;
    }
}

// Returns the state to save on leaving the editor, or nothing. Whitespace at the ends of the title
// and description is ignored, and dropping an image is a change. With the flag true and an empty
// loaded state, a blank attachment with no images is not saved, while one with images but no title
// is named "Allegato Senza Titolo".
TEST(IstruttoreRegole, EditorAllegatoCosaSalvare) {
    StatoEditorAllegato caricato{"Postura", "Desc", {"AAA", "BBB"}};
    EXPECT_FALSE(daSalvareUscendo(false, {" Postura ", "Desc\n", {"AAA", "BBB"}}, caricato));
    EXPECT_FALSE(daSalvareUscendo(true, {"  ", "", {}}, {}));
    auto meno = daSalvareUscendo(false, {"Postura", "Desc", {"AAA"}}, caricato);
    ASSERT_TRUE(meno);
    EXPECT_EQ(meno->immagini, std::vector<std::string>{"AAA"});
    auto senzaTitolo = daSalvareUscendo(true, {"", "", {"AAA"}}, {});
    ASSERT_TRUE(senzaTitolo);
    EXPECT_EQ(senzaTitolo->titolo, "Allegato Senza Titolo");
    // Without an id the request adds an attachment; with one it edits the details. A || in typed
    // text becomes a space, an empty description leaves an empty field between separators, and the
    // images go as a JSON array.
    EXPECT_EQ(richiestaSalvaAllegato(std::nullopt, "T||x", "D", {"QUJD"}),
              R"(aggiungi_allegato_allenamento||T x||D||["QUJD"])");
    EXPECT_EQ(richiestaSalvaAllegato(std::string("7"), "T", "", {}), "modifica_dettagli_allegato_allenamento||7||T||||[]");
}

// A picture reply may be raw text or a JSON string with a trailing newline, and both give the same
// value. "no", empty text and an empty JSON string give nothing.
TEST(IstruttoreRegole, RispostePictureEEstensioni) {
    EXPECT_EQ(leggiImmagineAllegato("QUJD"), std::optional<std::string>("QUJD"));
    EXPECT_EQ(leggiImmagineAllegato("\"QUJD\"\n"), std::optional<std::string>("QUJD"));
    EXPECT_EQ(leggiImmagineAllegato("no"), std::nullopt);
    EXPECT_EQ(leggiImmagineAllegato(""), std::nullopt);
    EXPECT_EQ(leggiImmagineAllegato("\"\""), std::nullopt);
    struct Caso {
        const char* file;
        const char* ext;
        bool ammessa;
    } casi[] = {{"/a/IMG_1.JPG", "jpg", true}, {"b.jpeg", "jpeg", true}, {"c.Png", "png", true},
                {"d.HEIC", "heic", false},     {"e.webp", "webp", false}, {"/x.y/senza", "", false}};
    // The extension is lower-cased and taken from the file name only, so the dot in "/x.y" does
    // not count. Only jpg, jpeg and png are accepted.
    for (auto& c : casi) {
        EXPECT_EQ(estensioneFileImmagine(c.file), c.ext) << c.file;
        EXPECT_EQ(estensioneAllegatoAmmessa(estensioneFileImmagine(c.file)), c.ammessa) << c.file;
    }
    EXPECT_EQ(messaggioFormatoNonSupportato("heic"), "Formato non supportato (heic). Usa JPG o PNG.");
    EXPECT_THROW(leggiAllegatiPropri("[rotto"), std::runtime_error);
    EXPECT_TRUE(leggiAllegatiPropri("no").empty());
    // Non-object entries are skipped and a numeric id is read as text. An object without titolo is
    // kept, with haTitolo false.
    auto l = leggiAllegatiPropri(R"([{"id":12,"titolo":"A"},{"id":"x"},3])");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].id, "12");
    EXPECT_FALSE(l[1].haTitolo);
}

// Names are the id and the picture index. Letters, digits, - and _ pass, while an empty id or one
// containing ., /, a space or a newline gives nothing, so "../x" cannot name a file outside the
// folder.
TEST(IstruttoreRegole, NomiCache) {
    EXPECT_EQ(baseCacheAllegato("12", 0), std::optional<std::string>("allegato_12_0"));
    EXPECT_EQ(baseCacheAllegato("a-B_9", 3), std::optional<std::string>("allegato_a-B_9_3"));
    for (const char* id : {"", "../x", "a/b", "a b", "a.b", "1\n"})
        EXPECT_EQ(baseCacheAllegato(id, 0), std::nullopt) << id;
}

// A coroutine that finishes at once with r, so the fake server replies without waiting.
Task<std::string> pronta(std::string r) {
    co_return r;
}

// The viewer's loading against a fake server: cached pictures stay, a changed fingerprint
// downloads that picture only, a wrapped reply decodes as a plain one, a missing one is skipped.
TEST(IstruttoreRegole, CacheScaricaSoloIlCambiato) {
    // A folder per process under the temp path keeps parallel runs apart. It is removed first so
    // stale files from an earlier run cannot count as cached.
    auto cartella = std::filesystem::temp_directory_path() / ("cache_allegati_" + std::to_string(getpid()));
    std::filesystem::remove_all(cartella);
    CacheAllegati cache(cartella.string());
    // Three pictures with fingerprints h0 to h2. The fake server picks its reply by the index at
    // the end of each request, and index 1 answers as a quoted JSON string.
    AllegatoAllenamento a{"7", "T", true, "", {"h0", "h1", "h2"}};
    std::vector<std::string> richieste;
    std::map<size_t, std::string> mostrate;
    // Each load clears what was shown, so the later size check counts pictures shown from the
    // cache as well as those downloaded.
    auto carica = [&](AllegatoAllenamento al) {
        mostrate.clear();
        CaricamentoImmagini az;
        az.invia = [&](std::string r) {
            richieste.push_back(r);
            if (r.ends_with("||1")) return pronta("\"QkJC\""); // "BBB", quoted
            return pronta(r.ends_with("||0") ? "QUFB" : "Q0ND");
        };
        az.mostra = [&](size_t i, std::string b) { mostrate[i] = b; };
        test::runTask(caricaImmaginiAllegato(cache, al, az));
    };
    carica(a);
    // First load with an empty cache: one request for each picture.
    EXPECT_EQ(richieste.size(), 3u);
    EXPECT_EQ(mostrate[0], "AAA");
    EXPECT_EQ(mostrate[1], "BBB");
    richieste.clear();
    // A changed fingerprint triggers a download for that index only; the other two come from the
    // cache, and the new fingerprint is stored beside the picture in a .hash file.
    a.immagini[2] = "h2-nuovo";
    carica(a);
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(richieste[0], "get_imagine_allegato_allenamento||7||2");
    EXPECT_EQ(mostrate.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(cartella / "allegato_7_2.hash"));
    // An id that cannot name a file is shown but never cached.
    richieste.clear();
    a.id = "../7";
    // With an id that cannot be a cache name, both loads download all three pictures: 3 + 3 = 6
    // requests.
    carica(a);
    carica(a);
    EXPECT_EQ(richieste.size(), 6u);
    std::filesystem::remove_all(cartella);
}

} // namespace
} // namespace tirella
