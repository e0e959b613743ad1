/*
 * Tests the attachment rules. They cover the names sent to the server and shown to users,
 * extensions and how each kind opens, and cutting base64 into chunks with the requests that carry
 * them. They also cover progress texts, parsing of path lists and chunk totals, names for saved
 * local copies, the piecewise base64 decoder, case-insensitive file filters, and reading chosen
 * files into upload entries.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "app/attachments/allegati_regole.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/attachments/trasferimento_allegati.h"

namespace tirella {
namespace {

// nomeFileServer puts the time and "_" before the base name and turns spaces and each "||" into
// "_". "|||.pdf" becomes "_|.pdf": the first pair is replaced and the lone "|" left stays.
// nomeVisualizzato drops the prefix and shows each "_" as a space.
TEST(AllegatiRegole, NomiScelti) {
    struct Caso {
        const char* scelto;
        const char* server;   // after the time prefix 1700000000000
        const char* mostrato; // display name of the stored name
    } casi[] = {
        {"/home/a/scontrino marzo.pdf", "scontrino_marzo.pdf", "scontrino marzo.pdf"},
        {"a_b.txt", "a_b.txt", "a b.txt"},
        {"a||b.pdf", "a_b.pdf", "a b.pdf"}, // "||" would split the request
        {"x|", "x_", "x "},                 // so would a final "|" before the next field
        {"a|b.pdf", "a|b.pdf", "a|b.pdf"},
        {"|||.pdf", "_|.pdf", " |.pdf"},
        {"relazione.DOCX", "relazione.DOCX", "relazione.DOCX"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.scelto);
        std::string server = nomeFileServer(1700000000000, c.scelto);
        EXPECT_EQ(server, std::string("1700000000000_") + c.server);
        EXPECT_EQ(server.find("||"), std::string::npos);
        EXPECT_NE(server.back(), '|');
        // The name goes through a stored path and back: nomeMemorizzato keeps what follows the
        // last separator.
        EXPECT_EQ(nomeVisualizzato(nomeMemorizzato("bacheca/7/" + server)), c.mostrato);
    }
    // Both "/" and "\\" count as separators, even mixed in one path.
    EXPECT_EQ(nomeMemorizzato("C:\\dati\\x\\123_a.pdf"), "123_a.pdf");
    EXPECT_EQ(nomeMemorizzato("dir/sub\\123_b.pdf"), "123_b.pdf");
    EXPECT_EQ(nomeMemorizzato("nome"), "nome");
    EXPECT_EQ(nomeVisualizzato("senzaprefisso.pdf"), "senzaprefisso.pdf");
    EXPECT_EQ(nomeVisualizzato("1767261600000_regolamento_campo.pdf"), "regolamento campo.pdf");
}

TEST(AllegatiRegole, EstensioniETipiDiApertura) {
    struct Caso {
        const char* nome;
        const char* ext;
        TipoApertura tipo;
    } casi[] = {
        {"1_foto.JPG", "jpg", TipoApertura::Immagine},
        {"1_foto.jpeg", "jpeg", TipoApertura::Immagine},
        {"1_a.png", "png", TipoApertura::Immagine},
        {"1_a.Pdf", "pdf", TipoApertura::Pdf},
        {"1_leggimi.txt", "txt", TipoApertura::Testo},
        {"1_relazione.DOCX", "docx", TipoApertura::Documento},
        {"1_tabella.ods", "ods", TipoApertura::Documento},
        {"1_dati.csv", "csv", TipoApertura::Documento},
        {"1_avvio.sh", "sh", TipoApertura::DaSalvare},
        {"1_gioco.desktop", "desktop", TipoApertura::DaSalvare},
        {"1_setup.exe", "exe", TipoApertura::DaSalvare},
        {"1_Makefile", "1_makefile", TipoApertura::DaSalvare}, // no extension: the whole name
        {"1_doc.pdf.sh", "sh", TipoApertura::DaSalvare},
    };
    // estensione lowercases the part after the last dot, or the whole name if there is none.
    // "1_doc.pdf.sh" counts as "sh", so it must be saved, not opened.
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(estensione(c.nome), c.ext);
        EXPECT_EQ(tipoApertura(c.nome), c.tipo);
    }
}

// numeroChunk is the length divided by 262144, rounded up. 27962028 / 262144 is about 106.7,
// giving 107. Chunk indices start at 1, and index 0 or an index past the end gives "".
TEST(AllegatiRegole, Chunk) {
    EXPECT_EQ(numeroChunk(0), 0u);
    EXPECT_EQ(numeroChunk(1), 1u);
    EXPECT_EQ(numeroChunk(262144), 1u);
    EXPECT_EQ(numeroChunk(262145), 2u);
    EXPECT_EQ(numeroChunk(27962028), 107u); // 20,971,520 bytes as base64
    std::string t(262145, 'A');
    t.back() = 'B';
    EXPECT_EQ(chunk(t, 1).size(), 262144u);
    EXPECT_EQ(chunk(t, 2), "B");
    EXPECT_EQ(chunk(t, 3), "");
    EXPECT_EQ(chunk(t, 0), "");
    // Fields are joined with "||": the operation for the use, that use's keys, the name, the chunk
    // index, the total and the data.
    EXPECT_EQ(richiestaChunk(usoMovimenti(), {"12", "2025"}, "1_a.pdf", 2, 3, "QUJD"),
              "carica_file_chunk||12||2025||1_a.pdf||2||3||QUJD");
    EXPECT_EQ(richiestaChunk(usoBacheca(), {"7"}, "1_a.pdf", 1, 1, "QQ=="),
              "carica_file_chunk_bacheca||7||1_a.pdf||1||1||QQ==");
}

// Upload texts say "file" or "foto" by use, and a total of 0 drops the "n di m" part. Download
// percent is rounded, so 2/3 shows 67%. progressoDownload(done, total) gives 0 for a zero total
// and is capped at 1 (5 of 1).
TEST(AllegatiRegole, TestiDiProgresso) {
    EXPECT_EQ(testoProgressoCaricamento(usoBacheca(), 1, 2, 3, 5), "Caricamento file 1 di 2...\n(Pacchetto 3 di 5)");
    EXPECT_EQ(testoProgressoCaricamento(usoMagazzino(), 2, 2, 1, 1), "Caricamento foto 2 di 2...\n(Pacchetto 1 di 1)");
    EXPECT_EQ(testoProgressoCaricamento(usoMovimenti(), 1, 0, 1, 2), "Caricamento foto...\n(Pacchetto 1 di 2)");
    EXPECT_EQ(testoProgressoDownload(0), "Scaricamento in corso...\n0% completato");
    EXPECT_EQ(testoProgressoDownload(2.0 / 3), "Scaricamento in corso...\n67% completato");
    EXPECT_DOUBLE_EQ(progressoDownload(3, 0), 0);
    EXPECT_DOUBLE_EQ(progressoDownload(5, 1), 1);
    EXPECT_DOUBLE_EQ(progressoDownload(1, 4), 0.25);
    struct {
        const char* risposta;
        long long totale;
    } totali[] = {{"5", 5},   {"0", 0},  {"No", 1},  {"", 1},
                  {"3.5", 1}, {" 4", 1}, {"-2", -2}, {"99999999999999999999", 1}};
    // A plain integer is taken as it is, even a negative one. A leading space, a decimal, text or
    // an overflowing number gives 1.
    for (auto& t : totali)
        EXPECT_EQ(leggiTotaleChunks(t.risposta), t.totale) << t.risposta;
}

// Only the string items of a JSON array are kept; empty, null, an object or truncated text all
// give an empty list.
TEST(AllegatiRegole, PathsAllegati) {
    using V = std::vector<std::string>;
    EXPECT_EQ(leggiPathsAllegati(R"(["bacheca/1/a.pdf","b.jpg"])"), (V{"bacheca/1/a.pdf", "b.jpg"}));
    EXPECT_EQ(leggiPathsAllegati(""), V{});
    EXPECT_EQ(leggiPathsAllegati("null"), V{});
    EXPECT_EQ(leggiPathsAllegati("[]"), V{});
    EXPECT_EQ(leggiPathsAllegati(R"({"a":1})"), V{});
    EXPECT_EQ(leggiPathsAllegati(R"(["a", 3, null, ["b"], "c"])"), (V{"a", "c"}));
    EXPECT_EQ(leggiPathsAllegati("[\"a\""), V{});
}

TEST(AllegatiRegole, NomeFileLocale) {
    struct Caso {
        std::string mostrato, locale;
    } casi[] = {
        {"relazione finale.docx", "relazione finale.docx"},
        {"../../.bashrc", "bashrc"},
        {".desktop", "desktop"},
        {"a/b\\c.odt", "abc.odt"},
        {std::string("ri\nga\x01\x7f.csv"), "riga.csv"},
        {"...", "allegato"},
        {".docx", "docx"},
        {"", "allegato"},
        {std::string(300, 'x') + ".xlsx", std::string(115, 'x') + ".xlsx"},
        {std::string(200, 'x'), std::string(120, 'x')},
        {"città è.odt", "città è.odt"},
    };
    // Separators, control bytes and leading dots are removed, and a name left empty becomes
    // "allegato". Names are capped at 120 bytes with the extension kept: 300 "x" plus ".xlsx"
    // becomes 115 + 5.
    for (const auto& c : casi)
        EXPECT_EQ(nomeFileLocale(c.mostrato), c.locale) << c.mostrato;
    // Cut at a character boundary: 119 ASCII then "è" (two bytes) gives 119 bytes, valid UTF-8.
    std::string lungo = std::string(119, 'a') + "èèè";
    std::string r = nomeFileLocale(lungo);
    EXPECT_EQ(r.size(), 119u);
    EXPECT_TRUE(g_utf8_validate(r.data(), r.size(), nullptr));
    // Invalid UTF-8 input still comes out as valid UTF-8.
    EXPECT_TRUE(g_utf8_validate(nomeFileLocale("\xff\xfe.odt").c_str(), -1, nullptr));
}

TEST(AllegatiRegole, DecodificatoreAPezzi) {
    std::string testo = "Il regolamento del campo, in pezzi di ogni lunghezza.";
    std::string b64 = codificaBase64(testo);
    // The same base64 fed in slices of any size, including 1 and sizes that split 4-character
    // groups, must decode to the same text.
    for (std::size_t passo : {1u, 2u, 3u, 4u, 5u, 7u, 100u}) {
        DecodificatoreBase64 d;
        for (std::size_t i = 0; i < b64.size(); i += passo)
            d.aggiungi(std::string_view(b64).substr(i, passo));
        auto b = d.concludi();
        EXPECT_EQ(std::string(b.begin(), b.end()), testo) << passo;
    }
    // Padding in the middle, a stray character, a short end: all refused.
    for (std::vector<std::string> pezzi :
         std::vector<std::vector<std::string>>{{"Zg==", "Zg=="}, {"Zg", "==Zm9v"}, {"Zm9v", "*AAA"}, {"Zm9vY"}}) {
        DecodificatoreBase64 d;
        EXPECT_THROW(
            {
                for (auto& p : pezzi)
                    d.aggiungi(p);
                d.concludi();
            },
            Base64NonValido)
            << pezzi[0];
    }
}

} // namespace
} // namespace tirella

#include <fnmatch.h>

#include "engine/ui/services.h"

namespace tirella {
namespace {

TEST(AllegatiRegole, FiltriSenzaMaiuscole) {
    struct Caso {
        const char* modello;
        const char* nome;
        bool passa;
    } casi[] = {
        {"*.jpg", "IMG_0001.JPG", true},  {"*.jpg", "foto.jpg", true},     {"*.jpeg", "Foto.JpEg", true},
        {"*.pdf", "relazione.PDF", true}, {"*.jpg", "foto.jpg.sh", false}, {"*.docx", "a.doc", false},
    };
    // patternAnyCase turns each letter into a bracket holding both cases, so fnmatch with no flags
    // matches any case. The pattern still has to match the whole name, which is why "foto.jpg.sh"
    // fails.
    for (const auto& c : casi)
        EXPECT_EQ(fnmatch(patternAnyCase(c.modello).c_str(), c.nome, 0) == 0, c.passa) << c.modello << " " << c.nome;
    EXPECT_EQ(patternAnyCase("*.jpg"), "*.[jJ][pP][gG]");
}

} // namespace
} // namespace tirella

#include <glib/gstdio.h>

namespace tirella {
namespace {

TEST(AllegatiRegole, VociDaiFileScelti) {
    gchar* dir = g_dir_make_tmp("voci-XXXXXX", nullptr);
    std::string d = dir;
    g_free(dir);
    auto scrivi = [&](const std::string& nome, const std::string& bytes) {
        std::string p = d + "/" + nome;
        g_file_set_contents(p.c_str(), bytes.data(), gssize(bytes.size()), nullptr);
        return p;
    };
    // Exactly the limit passes; one byte more is refused, only where the page checks.
    auto alLimite = leggiVoceDaFile(scrivi("limite.bin", std::string(kDimensioneMassimaFile, 'a')), true, false);
    EXPECT_EQ(alLimite.esito, EsitoLettura::Pronta);
    // Base64 of exactly the size limit is 27962028 characters, the 107-chunk case of the chunk
    // test.
    EXPECT_EQ(alLimite.voce.b64.size(), 27962028u);
    std::string oltre = scrivi("oltre.pdf", std::string(kDimensioneMassimaFile + 1, 'a'));
    EXPECT_EQ(leggiVoceDaFile(oltre, true, false).esito, EsitoLettura::TroppoGrande);
    EXPECT_EQ(leggiVoceDaFile(oltre, false, false).esito, EsitoLettura::Pronta);
    g_remove(oltre.c_str());
    g_remove((d + "/limite.bin").c_str());

    // A ".jpg" that is no picture goes as it is; a text never passes through image preparation.
    auto finta = leggiVoceDaFile(scrivi("foto finta.jpg", "solo testo"), true, false);
    EXPECT_EQ(finta.esito, EsitoLettura::Pronta);
    EXPECT_EQ(finta.voce.nome, "foto finta.jpg");
    EXPECT_EQ(finta.voce.b64, codificaBase64(std::string("solo testo")));
    EXPECT_EQ(leggiVoceDaFile(scrivi("a.txt", "ciao"), true, false).voce.b64, "Y2lhbw==");
    // An empty file is still ready, and its entry needs zero chunks.
    auto vuoto = leggiVoceDaFile(scrivi("vuoto.txt", ""), true, false);
    EXPECT_EQ(vuoto.esito, EsitoLettura::Pronta);
    EXPECT_EQ(numeroChunk(vuoto.voce.b64.size()), 0u) << "nessun chunk per un file vuoto";
    // Both a missing path and a directory come back unreadable.
    EXPECT_EQ(leggiVoceDaFile(d + "/manca.pdf", true, false).esito, EsitoLettura::Illeggibile);
    EXPECT_EQ(leggiVoceDaFile(d, true, false).esito, EsitoLettura::Illeggibile);
    // Removes the temporary folder together with the files still in it.
    std::string cmd = "rm -rf '" + d + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
} // namespace tirella
