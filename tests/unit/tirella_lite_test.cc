// Lite mode's rules: the federation page, the profile, new trainings, the tools' layout, the row
// texts, the backup format and its refusals, the restore preview, and the trainings file.
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/archivio_lite.h"
#include "app/backup_lite.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/score_link.h"
#include "app/score_tabella.h"
#include "app/score_tabella_tastiera.h"
#include "app/tirella_lite_regole.h"
#include "engine/json_sicuro.h"

using namespace tirella;

namespace {

// Opens in binary mode, so the bytes come back exactly as stored, with no newline translation; the
// tests compare them with what was written or set aside.
std::string leggi(const std::string& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode keeps raw bytes such as \xff and replaces any earlier content of the file, so one
// path can be reused for several damaged texts in turn.
void scrivi(const std::string& percorso, const std::string& testo) {
    std::ofstream out(percorso, std::ios::binary);
    out << testo;
}

// Fixture files live under the TIRELLA_TEST_DATA folder given at build time, in its lite
// subfolder.
std::string dati(const std::string& nome) { return std::string(TIRELLA_TEST_DATA) + "/lite/" + nome; }

// Builds one two-cell table row, with the label in class "l", the value in class "v" and a newline
// between the cells. Most page cases below are made by joining these rows.
std::string riga(const char* etichetta, const char* valore) {
    return std::string("<tr><td class=\"l\">") + etichetta + "</td>\n<td class=\"v\">" + valore + "</td></tr>\n";
}

// A stack GDate has to be cleared before g_date_set_dmy fills it; the day, month and year given
// must form a real date.
GDate giorno(int d, int m, int y) {
    GDate g;
    g_date_clear(&g, 1);
    g_date_set_dmy(&g, GDateDay(d), GDateMonth(m), GDateYear(y));
    return g;
}

// The total key is added only when a value is passed, so tests can tell an entry with no total
// from one whose total is an empty string.
Json voce(const char* data, const char* totale = nullptr) {
    Json v = {{"link", std::string("https://s/scoreT.php?giorno=") + data}, {"type", "scoreT"}, {"date", data}};
    if (totale) v["total"] = totale;
    return v;
}

// A temporary folder per test.
class CartellaLite : public ::testing::Test {
protected:
    // g_dir_make_tmp creates a fresh, uniquely named folder, so tests never share files; its
    // string is copied, then freed with g_free.
    void SetUp() override {
        gchar* d = g_dir_make_tmp("lite-XXXXXX", nullptr);
        m_dir = d;
        g_free(d);
        m_file = m_dir + "/lite_trainings.json";
    }
    // Removes the folder recursively, including any files the loader set aside beside the
    // trainings file.
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // Names are sorted so counts and comparisons do not depend on directory order.
    std::vector<std::string> fileNellaCartella() const {
        std::vector<std::string> r;
        for (auto& e : std::filesystem::directory_iterator(m_dir)) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
    // m_file is the trainings file's usual name; the set-aside copies are named by appending to
    // it.
    std::string m_dir, m_file;
};

} // namespace

// In every case the expected tessera is the "1001" passed in, even when the page's Matricola says
// 7 or 1. The Matricola row only decides whether a profile exists: missing, or blank once tags are
// stripped, gives nullopt. A missing name or società falls back to its constant, and the first
// matching row wins.
TEST(LiteRegole, PaginaAtleta) {
    struct Caso {
        const char* nome;
        std::string html;
        std::optional<ProfiloLite> atteso;
    } casi[] = {
        {"righe semplici",
         riga("Atleta", "ROSSI MARIO") + riga("Società", "08/123 ARCIERI") + riga("Matricola", "1001"),
         ProfiloLite{"1001", "ROSSI MARIO", "08/123 ARCIERI"}},
        {"nome dentro un link e tag annidati",
         riga("Atleta", "<a href=\"/x?a=1\"><b>ROSSI</b> <i>MARIO</i></a>") + riga("Matricola", "<span>1001</span>"),
         ProfiloLite{"1001", "ROSSI MARIO", kSocietaNonDefinita}},
        {"senza Matricola", riga("Atleta", "ROSSI MARIO") + riga("Società", "X"), std::nullopt},
        {"Matricola vuota", riga("Atleta", "ROSSI MARIO") + riga("Matricola", "  <b> </b> "), std::nullopt},
        {"senza nome né società", riga("Matricola", "1001"), ProfiloLite{"1001", kAtletaSconosciuto, kSocietaNonDefinita}},
        {"etichette maiuscole e righe spezzate",
         "<TR><TD>ATLETA</TD>\n\n<TD CLASS=v>\n  VERDI ANNA\n</TD></TR>" + riga("MATRICOLA", "7"),
         ProfiloLite{"1001", "VERDI ANNA", kSocietaNonDefinita}},
        {"riferimenti nella società e nel nome",
         riga("Atleta", "D&#39;ANGELO NICCOL&Ograve;") + riga("Societ&agrave;", "CITT&#xC0; &amp; C.") +
             riga("Matricola", "1"),
         ProfiloLite{"1001", "D'ANGELO NICCOLÒ", "CITTÀ & C."}},
        {"vince la prima",
         riga("Atleta", "PRIMO") + riga("Atleta", "SECONDO") + riga("Matricola", "1") + riga("Matricola", ""),
         ProfiloLite{"1001", "PRIMO", kSocietaNonDefinita}},
        {"un < senza > resta testo", riga("Atleta", "A <B") + riga("Matricola", "1"),
         ProfiloLite{"1001", "A <B", kSocietaNonDefinita}},
    };
    // Each failure message carries the case's name.
    for (auto& c : casi) EXPECT_EQ(leggiPaginaAtleta(c.html, "1001"), c.atteso) << c.nome;
}

TEST(LiteRegole, PaginaInUtf8) {
    // ISO-8859-1 declared in a <meta>, in the header, or not at all; UTF-8 stays as it is.
    std::string latin = "<meta charset=\"iso-8859-1\">" + riga("Atleta", "NICCOL\xd2") + riga("Matricola", "1");
    // \xd2 under the declared ISO-8859-1 becomes Ò in UTF-8.
    EXPECT_EQ(leggiPaginaAtleta(paginaInUtf8(latin, "text/html"), "1")->nome, "NICCOLÒ");
    std::string senza = riga("Atleta", "CITT\xc0 \x93X\x94") + riga("Matricola", "1");
    // With no declaration, \x93 and \x94 become curly quotes, which is the Windows-1252 reading of
    // those bytes.
    EXPECT_EQ(leggiPaginaAtleta(paginaInUtf8(senza, ""), "1")->nome, "CITTÀ “X”"); // Windows-1252
    // The header's ISO-8859-1 gives the same curly quotes, so a declared Latin-1 page is read as
    // Windows-1252 too.
    EXPECT_EQ(leggiPaginaAtleta(paginaInUtf8(senza, "text/html; charset=ISO-8859-1"), "1")->nome, "CITTÀ “X”");
    std::string utf8 = riga("Atleta", "NICCOLÒ") + riga("Matricola", "1");
    // Text that is already valid UTF-8 is returned byte for byte, with or without a charset.
    EXPECT_EQ(paginaInUtf8(utf8, "text/html"), utf8);
    EXPECT_EQ(paginaInUtf8(utf8, "text/html; charset=UTF-8"), utf8);
    // Declared UTF-8 but not: still valid UTF-8 for the JSON writer.
    EXPECT_TRUE(g_utf8_validate(paginaInUtf8("A\xff" "B", "text/html; charset=utf-8").c_str(), -1, nullptr));
    // The cap: only the first 2 MB are read.
    std::string lunga(kMaxPaginaFederazione + 100, 'x');
    // A page 100 bytes over the cap comes back exactly at the cap; the text is plain ASCII, so
    // conversion does not change its length.
    EXPECT_EQ(paginaInUtf8(lunga, "").size(), kMaxPaginaFederazione);
}

// The one-step lookup reads every page as conversion then matching does; a long head of other
// rows before the athlete's is where matching the bytes first differs from matching the text.
TEST(LiteRegole, PaginaFederazioneComeConvertitaIntera) {
    // 200 rows containing the raw Latin-1 byte \xe0 push the athlete's rows far from the start,
    // where byte offsets and converted offsets differ.
    std::string testa;
    for (int i = 0; i < 200; ++i) testa += riga("Gara", "Citt\xe0 di prova");
    // The società value holds raw bytes inside something that looks like a reference. After
    // conversion it reads "&agràààààà;", which is no known name, so it must stay literal.
    std::string righe1252 = riga("Atleta", "D&#39;ANGELO CITT\xc0 \x93X\x94") + riga("Societ\xe0", "08/1 &agr\xe0\xe0\xe0\xe0\xe0\xe0;") +
                            riga("Matricola", "1");
    // The same rows in UTF-8, used where the declaration is wrong or missing.
    std::string righeUtf8 = riga("Atleta", "NICCOLÒ") + riga("Società", "ARCIERI") + riga("Matricola", "1");
    struct Caso {
        const char* nome;
        std::string corpo, tipo;
    } casi[] = {
        {"Windows-1252 senza dichiarazione", testa + righe1252, ""},
        {"ISO-8859-1 nel meta", "<meta charset=\"iso-8859-1\">" + testa + righe1252, "text/html"},
        {"ISO-8859-1 nell'intestazione, etichette maiuscole", testa + "<TR><TD>MATRICOLA</TD><TD>7</TD></TR>",
         "text/html; charset=ISO-8859-1"},
        {"un byte che Windows-1252 non definisce", testa + "\x81" + righe1252, ""},
        {"dichiarata ISO-8859-1 ma UTF-8", testa + righeUtf8, "text/html; charset=iso-8859-1"},
        {"UTF-8 senza dichiarazione", testa + righeUtf8, ""},
        {"UTF-8 dichiarata con byte non validi", testa + "\xff" + righeUtf8, "text/html; charset=utf-8"},
        {"una s lunga prima della società", testa + riga("\xC5\xBFociet\xC3\xA0", "PRIMA") + righeUtf8, ""},
        {"ISO-8859-15", testa + riga("Atleta", "EURO \xa4") + riga("Matricola", "1"), "text/html; charset=iso-8859-15"},
        {"Matricola senza chiusura", testa + "<tr><td>Matricola</td><td>1" + testa, ""},
        {"senza righe", testa, ""},
        {"vuota", "", "text/html"},
    };
    // Each case must give the same result from the one-step lookup as from a full conversion
    // followed by matching, whether a profile or nullopt.
    for (auto& c : casi)
        EXPECT_EQ(leggiPaginaFederazione(c.corpo, c.tipo, "1"), leggiPaginaAtleta(paginaInUtf8(c.corpo, c.tipo), "1"))
            << c.nome;
    // The first case checked by value: the reference &#39; is decoded after conversion, and the
    // quotes come from Windows-1252.
    auto p = leggiPaginaFederazione(casi[0].corpo, "", "1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->nome, "D'ANGELO CITTÀ “X”");
    EXPECT_EQ(p->societa, "08/1 &agràààààà;");
    // The \x81 case gives no profile at all.
    EXPECT_EQ(leggiPaginaFederazione(casi[3].corpo, "", "1"), std::nullopt);
}

// Covers named, decimal and hex references, with either case of x. Decoding is one pass, so
// &amp;lt; yields &lt;. Unknown names and malformed forms stay as written. Code point 0, a
// surrogate and anything past U+10FFFF each become U+FFFD, the three bytes EF BF BD.
TEST(LiteRegole, DecodificaRiferimenti) {
    struct {
        const char* in;
        const char* out;
    } casi[] = {
        {"Societ&agrave;", "Società"},    {"D&#39;ANGELO", "D'ANGELO"},   {"&#x27;&#X27;", "''"},
        {"&amp;lt;", "&lt;"},             {"&nbsp;", "\xc2\xa0"},          {"&sconosciuto;", "&sconosciuto;"},
        {"& amp;", "& amp;"},             {"&#0;&#xD800;&#1114112;", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"&#;&#x;", "&#;&#x;"},           {"senza", "senza"},              {"&", "&"},
    };
    for (auto& c : casi) EXPECT_EQ(decodificaRiferimenti(c.in), c.out) << c.in;
}

TEST(LiteRegole, ProfiloManuale) {
    // Fields that are empty or blank only become the placeholder constants for tessera, athlete
    // and società.
    EXPECT_EQ(profiloManuale("", "", ""), (ProfiloLite{kTesseraSconosciuta, kAtletaSconosciuto, kSocietaNonDefinita}));
    EXPECT_EQ(profiloManuale("  \t", " ", "\n"),
              (ProfiloLite{kTesseraSconosciuta, kAtletaSconosciuto, kSocietaNonDefinita}));
    // Typed text is kept exactly, blanks included.
    EXPECT_EQ(profiloManuale(" Mario ", "12", " A.S.D. "), (ProfiloLite{"12", " Mario ", " A.S.D. "}));
    // Keeps only the digits and drops everything else, letters, spaces and dashes alike.
    EXPECT_EQ(soloCifre("12a 3-4"), "1234");
    EXPECT_EQ(applicaAlias("1001"), "1001"); // the table ships empty
}

// The link is base + "/" + type + ".php" with nome, tessera and giorno. The name is
// percent-encoded as UTF-8: the space becomes %20 and ò becomes %C3%B2, while the apostrophe
// stays. The date is zero-padded as dd/mm/yyyy, and total starts as an empty string.
TEST(LiteRegole, NuovoAllenamento) {
    auto v = nuovoAllenamentoLite("https://s", "scoreT", ProfiloLite{kTesseraSconosciuta, " Niccolò D'Angelo", "X"},
                                  giorno(5, 3, 2026));
    EXPECT_EQ(v["link"], "https://s/scoreT.php?nome=%20Niccol%C3%B2%20D'Angelo&tessera=Tessera%20Sconosciuta"
                         "&giorno=05/03/2026");
    EXPECT_EQ(v["type"], "scoreT");
    EXPECT_EQ(v["date"], "05/03/2026");
    EXPECT_EQ(v["total"], "");
    // Empty name and tessera still appear as empty parameters.
    EXPECT_EQ(nuovoLinkLite("https://s", "score18", "", "", "01/01/2026"), "https://s/score18.php?nome=&tessera=&giorno=01/01/2026");
    // The true flag appends &mode=dark; the tessera is percent-encoded like the name.
    EXPECT_EQ(indirizzoMieGare("https://s", "Tessera Sconosciuta", true),
              "https://s/Fitarco/MieGare.php?tessera=Tessera%20Sconosciuta&mode=dark");
    EXPECT_EQ(indirizzoMieGare("https://s", "1001", false), "https://s/Fitarco/MieGare.php?tessera=1001");
}

// Codes match exactly and are case sensitive: "ScoreT", an empty code and unknown codes all give
// 0, the same number as score18.
TEST(LiteRegole, TipoENumeroTabella) {
    struct {
        const char* codice;
        int numero;
    } casi[] = {{"score18", 0}, {"scoreT", 1}, {"scoreHF", 2}, {"score3D", 3}, {"scorePinocchio", 4},
                {"scoreConi", 5}, {"", 0},    {"ScoreT", 0},  {"scoreX", 0}};
    for (auto& c : casi) EXPECT_EQ(numeroTabellaPerTipo(c.codice), c.numero) << c.codice;
    // Six types, and index 4 is the Pinocchio label, the same position numeroTabellaPerTipo gives
    // scorePinocchio.
    ASSERT_EQ(tipiLite().size(), 6u);
    EXPECT_STREQ(tipiLite()[0].etichetta, "Indoor");
    EXPECT_STREQ(tipiLite()[4].etichetta, "Trofeo Pinocchio");
}

// Below 380 the tools go in a two-row grid; from 380, 500 and 700 there are 4, 5 and 7 per row.
// The expected sides agree with (w − 10·(n−1))/n capped at 110. For example 380 gives (380 − 30)/4
// = 87.5, and 499 gives 117.25, which is capped to 110.
TEST(LiteRegole, LayoutStrumenti) {
    struct {
        double w;
        bool griglia;
        int n;
        double lato;
    } casi[] = {{379, true, 0, 0},     {380, false, 4, 87.5}, {499, false, 4, 110}, {500, false, 5, 92},
                {699, false, 5, 110},  {700, false, 7, 91.43}, {1000, false, 7, 110}};
    for (auto& c : casi) {
        auto l = layoutStrumentiLite(c.w);
        EXPECT_EQ(l.grigliaDueRighe, c.griglia) << c.w;
        // In grid mode perRiga and lato are not checked.
        if (c.griglia) continue;
        EXPECT_EQ(l.perRiga, c.n) << c.w;
        EXPECT_NEAR(l.lato, c.lato, 0.01) << c.w;
    }
    // The home screen's tools, except the F.O.C. address.
    ASSERT_EQ(strumentiLite().size(), strumentiHome().size());
    for (size_t i = 0; i < strumentiLite().size(); ++i) {
        EXPECT_EQ(strumentiLite()[i].titolo, strumentiHome()[i].titolo);
        EXPECT_EQ(strumentiLite()[i].percorso,
                  strumentiHome()[i].titolo == "Calcola F.O.C." ? "/vari/calcolo_FOC.html" : strumentiHome()[i].percorso);
    }
}

TEST(LiteRegole, TestiRiga) {
    // The title is "date - type".
    EXPECT_EQ(titoloRigaLite(voce("01/02/2026")), "01/02/2026 - scoreT");
    EXPECT_EQ(sottotitoloRigaLite(voce("01/02/2026", "612")), "Totale: 612");
    EXPECT_EQ(sottotitoloRigaLite(voce("01/02/2026", "")), "In corso...");
    EXPECT_EQ(sottotitoloRigaLite(voce("01/02/2026")), "In corso...");
    // An empty object gives empty date and type around the separator.
    EXPECT_EQ(titoloRigaLite(Json::object()), " - ");
}

// ---- backup

TEST(LiteBackup, AndataERitorno) {
    // The second entry has no date, an unknown nested key, non-ASCII text and "zeta" placed before
    // "type", so a round trip must keep unknown keys and their order.
    Json lista = Json::array();
    lista.push_back(voce("03/01/2026", "612"));
    lista.push_back(Json{{"link", "https://s/score3D.php?nome=Niccolò"}, {"zeta", Json{{"a", 1}}}, {"type", "score3D"}, {"extra", "città"}});
    lista.push_back(voce("01/01/2026"));
    std::string testo = codificaBackupLite(lista);
    // The encoded backup is a single line, with no CR or LF anywhere.
    EXPECT_EQ(testo.find_first_of("\r\n"), std::string::npos);
    Json indietro = decodificaBackupLite(testo);
    EXPECT_EQ(indietro, lista);
    EXPECT_EQ(scriviJson(indietro), scriviJson(lista)); // keys in their places
    // The decoder ignores blanks, tabs and line breaks anywhere in the Base64.
    EXPECT_EQ(decodificaBackupLite(testo.substr(0, 10) + "\n \r\n\t" + testo.substr(10) + "\n"), lista);
    // The exact format: Base64 of the gzip (level 6) of the list's JSON.
    EXPECT_EQ(testo, base64Encode(gzip(scriviJson(lista), 6)));
    std::string gz = base64Decode(testo);
    ASSERT_GE(gz.size(), 10u);
    // 0x1f 0x8b is the gzip magic number, so the Base64 wraps a gzip stream rather than raw
    // deflate.
    EXPECT_EQ(uint8_t(gz[0]), 0x1f);
    EXPECT_EQ(uint8_t(gz[1]), 0x8b);
    // An empty list encodes the two characters [] and is still a valid backup.
    EXPECT_EQ(codificaBackupLite(Json::array()), base64Encode(gzip("[]", 6)));
}

TEST(LiteBackup, FileDelleVersioniPrecedenti) {
    // Every later version must import these.
    Json atteso = leggiJson(leggi(dati("backup_atteso.json")));
    // Re-encoding the expected list must reproduce the stored file byte by byte, so compression
    // level, key order and JSON spacing cannot change without breaking this.
    EXPECT_EQ(leggiFileBackupLite(dati("Backup_14_12_2026.BKDezozirAravuLite")), atteso);
    EXPECT_EQ(codificaBackupLite(atteso), leggi(dati("Backup_14_12_2026.BKDezozirAravuLite")));
    EXPECT_EQ(decodificaVecchioFormatoLite(leggi(dati("vecchio_formato.txt"))),
              leggiJson(leggi(dati("vecchio_formato_atteso.json"))));
    // A current backup is not an old-format text (it is compressed), nor the reverse.
    EXPECT_THROW(decodificaVecchioFormatoLite(leggi(dati("Backup_14_12_2026.BKDezozirAravuLite"))), std::invalid_argument);
    EXPECT_THROW(decodificaBackupLite(leggi(dati("vecchio_formato.txt"))), std::invalid_argument);
}

// Every case must throw invalid_argument. They cover bad Base64, a truncated gzip stream or bytes
// after it, text that is not gzip, and JSON that is not an array of objects. An entry needs a text
// link; a total, if present, must be text; strings must be valid UTF-8. Expanded text beyond
// kMaxBackupLiteEspanso is also refused.
TEST(LiteBackup, Rifiuti) {
    auto b64gz = [](const std::string& s) { return base64Encode(gzip(s, 6)); };
    std::string buono = codificaBackupLite(Json::array({voce("01/01/2026")}));
    std::string gz = base64Decode(buono);
    // A gzip bomb: 101 MB of blanks, a few hundred KB compressed.
    std::string bomba = base64Encode(gzip(std::string(kMaxBackupLiteEspanso + 1, ' '), 1));
    struct {
        const char* nome;
        std::string testo;
    } casi[] = {
        {"vuoto", ""},
        {"carattere non Base64", buono.substr(0, 8) + "*" + buono.substr(9)},
        {"Base64 troncato", buono.substr(0, buono.size() - 5)},
        {"gzip troncato", base64Encode(gz.substr(0, gz.size() - 6))},
        {"byte dopo il gzip", base64Encode(gz + "xx")},
        {"non gzip", base64Encode("[]")},
        {"non JSON", b64gz("[{\"link\":")},
        {"non una lista", b64gz("{\"link\":\"x\"}")},
        {"lista di numeri", b64gz("[1,2,3]")},
        {"senza link", b64gz("[{\"type\":\"scoreT\"}]")},
        {"link non testo", b64gz("[{\"link\":5}]")},
        {"totale numerico", b64gz("[{\"link\":\"x\",\"total\":612}]")},
        {"UTF-8 non valido", b64gz("[{\"link\":\"\xff\"}]")},
        {"bomba", bomba},
    };
    for (auto& c : casi) EXPECT_THROW(decodificaBackupLite(c.testo), std::invalid_argument) << c.nome;
    // The trainings file's reader refuses text that is not JSON the same way.
    for (const char* t : {"", "[{", "\xff"}) EXPECT_THROW(leggiAllenamentiLite(t), ListaLiteNonValida) << t;
}

TEST_F(CartellaLite, FileDiBackupTroppoGrande) {
    std::string f = m_dir + "/grande.BKDezozirAravuLite";
    // One byte over kMaxFileBackupLite must be refused with invalid_argument.
    scrivi(f, std::string(kMaxFileBackupLite + 1, 'A'));
    EXPECT_THROW(leggiFileBackupLite(f), std::invalid_argument);
    // A missing file throws runtime_error, a different type from the refusal of a bad backup.
    EXPECT_THROW(leggiFileBackupLite(m_dir + "/manca"), std::runtime_error);
}

TEST(LiteBackup, Anteprima) {
    Json lista = Json::array({voce("14/12/2026"), voce("31/02/2026"), voce("01/03/2025"), voce("non una data"),
                              Json{{"link", "x"}}, voce("05/06/2026")});
    // The count includes every entry, even those with an impossible date (31/02), a non-date or no
    // date at all. Only real dates set the range, here 01/03/2025 to 14/12/2026.
    auto a = anteprimaBackup(lista);
    EXPECT_EQ(a.allenamenti, 6u);
    EXPECT_EQ(testoContenutoBackup(a), "Il backup contiene 6 allenamenti (dal 01/03/2025 al 14/12/2026).");
    // One dated training switches to the singular and to "del" with a single date.
    EXPECT_EQ(testoContenutoBackup(anteprimaBackup(Json::array({voce("02/02/2026")}))),
              "Il backup contiene 1 allenamento (del 02/02/2026).");
    // With no valid date the parenthesis is left out.
    EXPECT_EQ(testoContenutoBackup(anteprimaBackup(Json::array({voce("xx"), voce("yy")}))),
              "Il backup contiene 2 allenamenti.");
    EXPECT_EQ(testoContenutoBackup(anteprimaBackup(Json::array())), "Il backup contiene 0 allenamenti.");
    // Nothing is replaced when there are no current trainings, so the text is empty; 1 takes the
    // singular, 8 the plural.
    EXPECT_EQ(testoSostituzione(0, "B"), "");
    EXPECT_EQ(testoSostituzione(1, "B.x"), "L'allenamento attuale sarà sostituito; una copia resta in Documenti come B.x.");
    EXPECT_EQ(testoSostituzione(8, "B.x"), "Gli 8 allenamenti attuali saranno sostituiti; una copia resta in Documenti come B.x.");
    // The local time 2026-03-05 07:08:09 gives dd_mm_yyyy for the backup name; the pre-restore
    // copy adds a zero-padded hhmmss, so two copies on the same day differ.
    GDateTime* t = g_date_time_new_local(2026, 3, 5, 7, 8, 9);
    EXPECT_EQ(nomeBackupLite(t), "Backup_05_03_2026.BKDezozirAravuLite");
    EXPECT_EQ(nomeCopiaPrimaDelRipristino(t), "Backup_prima_del_ripristino_05_03_2026_070809.BKDezozirAravuLite");
    // The GDateTime is reference counted and freed here.
    g_date_time_unref(t);
}

// ---- the trainings file

TEST_F(CartellaLite, FileDanneggiatoMessoDaParte) {
    // Five kinds of damage: truncated JSON, an object instead of a list, a list of numbers,
    // invalid UTF-8 and an empty file.
    for (std::string danno : {std::string("[{\"link\":"), std::string("{\"link\":\"x\"}"), std::string("[1]"),
                              std::string("\xff\xfe"), std::string("")}) {
        scrivi(m_file, danno);
        // Each load takes a fresh write number from prossimoNumeroScrittura.
        auto c = caricaAllenamentiLite(m_file, std::nullopt, prossimoNumeroScrittura());
        // A damaged file still counts as found; it loads as an empty list and is moved aside.
        EXPECT_TRUE(c.trovata);
        EXPECT_TRUE(c.lista.empty());
        ASSERT_TRUE(c.fileAccantonato) << danno;
        // rfind with position 0 checks only that the name starts with the given prefix.
        EXPECT_EQ(c.fileAccantonato->rfind("lite_trainings.json.danneggiato-", 0), 0u);
        // The damaged file is kept untouched, and the place is free for the next save.
        EXPECT_EQ(leggi(m_dir + "/" + *c.fileAccantonato), danno);
        EXPECT_FALSE(g_file_test(m_file.c_str(), G_FILE_TEST_EXISTS));
    }
    // Five damaged files in the same second: none overwrote another.
    EXPECT_EQ(fileNellaCartella().size(), 5u);
}

TEST_F(CartellaLite, FileBuonoOAssente) {
    auto nessuno = caricaAllenamentiLite(m_file, std::nullopt, prossimoNumeroScrittura());
    // A missing file is reported as not found, which is different from a damaged one.
    EXPECT_FALSE(nessuno.trovata);
    Json lista = Json::array({voce("01/01/2026", "600"), voce("02/01/2026")});
    scrivi(m_file, scriviJson(lista));
    auto c = caricaAllenamentiLite(m_file, std::nullopt, prossimoNumeroScrittura());
    EXPECT_TRUE(c.trovata);
    EXPECT_EQ(c.lista, lista);
    // A readable file is loaded as it is, and nothing is set aside.
    EXPECT_FALSE(c.fileAccantonato);
}

TEST_F(CartellaLite, ChiaveVecchiaSpostata) {
    Json vecchia = Json::array({voce("01/01/2020", "500")});
    // The second argument is the old stored key's text. When it parses, it becomes the list and is
    // written to the file; removal of the key is asked for only after that write.
    auto c = caricaAllenamentiLite(m_file, scriviJson(vecchia), prossimoNumeroScrittura());
    EXPECT_TRUE(c.rimuoviChiave);
    EXPECT_EQ(c.lista, vecchia);
    EXPECT_EQ(leggiJson(leggi(m_file)), vecchia);
}

TEST_F(CartellaLite, ChiaveVecchiaIlleggibileNonToccaIlFile) {
    Json nelFile = Json::array({voce("01/01/2026", "600")});
    scrivi(m_file, scriviJson(nelFile));
    // Unreadable key text is saved in a side file, while the existing trainings file is loaded and
    // left unchanged.
    auto c = caricaAllenamentiLite(m_file, std::string("[{rotto"), prossimoNumeroScrittura());
    EXPECT_TRUE(c.rimuoviChiave); // its text is safe beside the file
    ASSERT_TRUE(c.chiaveAccantonata);
    EXPECT_EQ(leggi(m_dir + "/" + *c.chiaveAccantonata), "[{rotto");
    EXPECT_EQ(c.lista, nelFile);
    EXPECT_EQ(leggiJson(leggi(m_file)), nelFile);
}

TEST_F(CartellaLite, ChiaveRestaSeIlFileNonSiScrive) {
    std::string nonScrivibile = m_dir + "/manca/lite_trainings.json";
    Json vecchia = Json::array({voce("01/01/2020", "500")});
    // The file's folder does not exist, so the write fails. The key must then stay, because its
    // text is the only copy, yet the list still comes from it.
    auto c = caricaAllenamentiLite(nonScrivibile, scriviJson(vecchia), prossimoNumeroScrittura());
    EXPECT_FALSE(c.rimuoviChiave);
    EXPECT_EQ(c.lista, vecchia);
}

// Writes carry increasing numbers from prossimoNumeroScrittura. One numbered lower than the last
// accepted write returns false and changes nothing, whether it comes from the list writer or from
// scriviLiteInOrdine.
TEST_F(CartellaLite, ScrittureInOrdineConIlFoglio) {
    Json lista = Json::array({voce("02/01/2026"), voce("01/01/2026")});
    uint64_t prima = prossimoNumeroScrittura();
    uint64_t dopo = prossimoNumeroScrittura();
    EXPECT_TRUE(scriviAllenamentiLite(m_file, lista, dopo));
    // An older write that arrives late is dropped, whoever made it.
    EXPECT_FALSE(scriviAllenamentiLite(m_file, Json::array(), prima));
    EXPECT_FALSE(scriviLiteInOrdine(m_file, prima, 0, "vecchio", 1));
    EXPECT_EQ(leggiJson(leggi(m_file)), lista);
    // The sheet writes into the file the list wrote, by position.
    EXPECT_TRUE(scriviLiteInOrdine(m_file, prossimoNumeroScrittura(), 1, "https://s/nuovo", 612));
    auto letta = rileggiAllenamentiLite(m_file);
    EXPECT_EQ(letta[1]["link"], "https://s/nuovo");
    EXPECT_EQ(letta[1]["total"], "612");
    EXPECT_EQ(letta[0], lista[0]);
    // A failed write throws, and the file keeps what it had.
    EXPECT_THROW(scriviAllenamentiLite(m_dir + "/manca/x.json", lista, prossimoNumeroScrittura()), std::exception);
    EXPECT_THROW(scriviAllenamentiLite(m_file, Json::array({1}), prossimoNumeroScrittura()), std::invalid_argument);
    EXPECT_EQ(rileggiAllenamentiLite(m_file), letta);
    eliminaFileLite(m_file);
    EXPECT_FALSE(g_file_test(m_file.c_str(), G_FILE_TEST_EXISTS));
    // Deleting a file that is already gone does not throw.
    EXPECT_NO_THROW(eliminaFileLite(m_file));
}
