/*
 * Checks the training-page rules against small JSON archer records. The rules covered are date
 * parsing with a fallback to a fixed "now", the newest-first list with month headers, type icons,
 * face options per round, creating a training, coach-note previews, reading and writing the
 * detail, score totals and the PDF export address. The helpers build an archer whose "vet" array
 * holds personal trainings at index 1, assigned ones at 2 and the coach note at 3. Every
 * date-dependent call gets the same fixed moment, so results that fall back to today stay
 * deterministic.
 */
#include "app/pagina_allenamenti_regole.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/score_link.h"
#include "app/score_record.h"

using namespace tirella;
using namespace std::chrono;
using Json = nlohmann::ordered_json;

namespace {

// Turns the date into local midnight and then adds ore hours. For example, giorno(2025, 3, 10, 12)
// is noon on 10 March 2025.
MomentoLocale giorno(int a, unsigned m, unsigned g, int ore = 0) {
    return MomentoLocale(local_days(year(a) / month(m) / day(g))) + hours(ore);
}

// Fixed "now" passed to every date-dependent rule. Unreadable dates are expected to come back as
// exactly this moment.
const MomentoLocale ora = giorno(2025, 3, 10, 12);

// Index 0 of "vet" is an empty array that these tests never read. The tests read personal
// trainings through vetPersonali at index 1, assigned ones through vetAssegnati at 2, and the note
// through anteprimaNota at 3.
Json arciereCon(Json personali, Json assegnati = Json::array(), Json nota = "") {
    return Json{{"nome", "Anna"}, {"vet", Json::array({Json::array(), personali, assegnati, nota})}};
}

Json allenamento(const std::string& data, const std::string& tipo = "Indoor", Json score = Json::array()) {
    return Json{{"data", data}, {"tipo", tipo}, {"score", score}};
}

// Inflates the whole stream in one Z_FINISH call into a 64 KiB buffer, then trims the buffer to
// total_out. Output larger than the buffer would not reach Z_STREAM_END and would fail the
// expectation.
std::string gunzip(const std::string& dati) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, 15 + 16), Z_OK); // gzip wrapper only
    std::string r(1 << 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dati.data()));
    s.avail_in = uInt(dati.size());
    s.next_out = reinterpret_cast<Bytef*>(r.data());
    s.avail_out = uInt(r.size());
    int esito = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    EXPECT_EQ(esito, Z_STREAM_END);
    r.resize(s.total_out);
    return r;
}

} // namespace

// Accepted dates are day-month-year with dashes, and each field may have one or two digits. Day 0
// steps back to the last day of the previous month, which is 29 February in the leap year 2024.
// Any other shape gives ora: slashes, a missing or extra field, letters, a trailing space, an
// empty string or a number too large to parse.
TEST(AllenamentiRegole, TrainingDateParsing) {
    struct Caso {
        const char* data;
        MomentoLocale atteso;
    } casi[] = {
        {"05-01-2024", giorno(2024, 1, 5)},
        {"5-1-2024", giorno(2024, 1, 5)},
        {"32-01-2024", giorno(2024, 2, 1)},  // days roll over
        {"01-13-2024", giorno(2025, 1, 1)},  // and months too
        {"00-03-2024", giorno(2024, 2, 29)},
        {"05/01/2024", ora},                 // slashes: today
        {"05-01", ora},
        {"05-01-2024-3", ora},
        {"aa-01-2024", ora},
        {"05--2024", ora},
        {"05-01-2024 ", ora},
        {"", ora},
        {"99999999999999999999-01-2024", ora},
    };
    for (const auto& c : casi) EXPECT_EQ(leggiDataAllenamento(c.data, ora), c.atteso) << c.data;
    // A numeric "data" value or a missing key also falls back to ora instead of throwing.
    EXPECT_EQ(dataAllenamento(Json{{"data", 5012024}}, ora), ora);
    EXPECT_EQ(dataAllenamento(Json{{"tipo", "Indoor"}}, ora), ora);
}

TEST(AllenamentiRegole, ListNewestFirstWithMonthHeaders) {
    // Index 3 has slashes, so it reads as ora (March 2025) and sorts first. Indices 1 and 4 share
    // 20 January 2025, then comes 2 (3 January 2025), then 0 (January 2024).
    auto arciere = arciereCon(Json::array({allenamento("05-01-2024"), allenamento("20-01-2025"),
                                           allenamento("03-01-2025"), allenamento("07/01/2025"),
                                           allenamento("20-01-2025", "Targa")}));
    auto righe = righeListaAllenamenti(arciere, vetPersonali, ora);
    ASSERT_EQ(righe.size(), 5u);
    // A header appears only on a row whose month or year differs from the row above, so same-month
    // rows carry nullopt.
    struct Atteso {
        size_t indice;
        std::optional<std::string> intestazione;
    } attesi[] = {
        {3, "Marzo 2025"}, // the unreadable date groups as today
        {1, "Gennaio 2025"},
        {4, std::nullopt}, // same day: stored order kept
        {2, std::nullopt},
        {0, "Gennaio 2024"}, // same month, another year: a new header
    };
    for (size_t i = 0; i < righe.size(); ++i) {
        EXPECT_EQ(righe[i].indice, attesi[i].indice) << i;
        EXPECT_EQ(righe[i].intestazione, attesi[i].intestazione) << i;
    }
    // Row 2 is stored index 4, so the row carries the training at its own index even though it
    // shares a date with index 1.
    EXPECT_EQ(righe[2].allenamento["tipo"], "Targa");

    // An empty assigned list, a "vet" too short to hold index 1 and a null "vet" all give no rows
    // rather than throwing.
    EXPECT_TRUE(righeListaAllenamenti(arciere, vetAssegnati, ora).empty());
    EXPECT_TRUE(righeListaAllenamenti(Json{{"vet", Json::array({Json::array()})}}, vetPersonali, ora).empty());
    EXPECT_TRUE(righeListaAllenamenti(Json{{"vet", nullptr}}, vetAssegnati, ora).empty());
}

// The upper-case "INDOOR, V.40cm" and "18 m" still map to Casa. 3D and HF map to Foresta, Targa to
// Sole, and anything else, including the empty type, to Bersaglio.
TEST(AllenamentiRegole, IconByType) {
    struct Caso {
        const char* tipo;
        IconaTipo icona;
    } casi[] = {
        {"Indoor", IconaTipo::Casa},          {"INDOOR, V.40cm", IconaTipo::Casa},
        {"18 m", IconaTipo::Casa},            {"3D", IconaTipo::Foresta},
        {"HF, V.HF", IconaTipo::Foresta},     {"Targa, V.122cm", IconaTipo::Sole},
        {"Trofeo Coni", IconaTipo::Bersaglio}, {"", IconaTipo::Bersaglio},
    };
    for (const auto& c : casi) EXPECT_EQ(iconaTipo(c.tipo), c.icona) << c.tipo;
}

TEST(AllenamentiRegole, FaceOptionsFollowTheRoundsCategory) {
    // Expected face list for Clout and the 1440 round: the table sheet, the full 122 cm face and
    // the reduced face, in that order.
    const std::vector<OpzioneVisuale> targa{
        {"Score Classico", "Score", "assets/immagini_visuali/Score/ScoreT.png"},
        {"Visuale Intera", "V.122cm", "assets/immagini_visuali/Visuale40.png"},
        {"Visuale Ridotta", "V.80cmR.", "assets/immagini_visuali/Visuale80Ridotta.png"}};
    EXPECT_EQ(opzioniPerGara("Clout"), targa);
    EXPECT_EQ(opzioniPerGara("1440 Round (FITA)"), targa);
    // Other rounds differ: 25+18 swaps in a reduced 40 cm code third, 24+24 offers two options and
    // 3D offers one.
    EXPECT_EQ(opzioniPerGara("25+18")[2].codice, "V.40cmR.");
    EXPECT_EQ(opzioniPerGara("24+24").size(), 2u);
    EXPECT_EQ(opzioniPerGara("3D").size(), 1u);
    EXPECT_EQ(opzioniPerGara("Trofeo Pinocchio Invernale")[2].titolo, "Visuale Ridotta");
    EXPECT_EQ(opzioniPerGara("Trofeo Coni").back().codice, "V.80cm");
    // Every round offers the table sheet first.
    for (const auto& gara : gareUfficiali()) EXPECT_EQ(opzioniPerGara(gara).at(0).codice, "Score") << gara;
}

TEST(AllenamentiRegole, CreatingATrainingPutsItFirst) {
    // Index 1 starts as null, and creation is expected to replace it with an array.
    Json arciere{{"vet", Json::array({Json::array(), nullptr})}};
    creaAllenamento(arciere, "18 m", "Score", "09-03-2025");
    // The second call returns a reference to the element now at the front, so the newest training
    // sits at index 0.
    const Json& nuovo = creaAllenamento(arciere, "Trofeo Pinocchio Invernale", "V.80cmR.", "10-03-2025");
    const Json& lista = arciere["vet"][1];
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(&nuovo, &lista[0]);
    // The stored type joins a short round name with the face code, and the full round name goes
    // under tipo_gara_ufficiale. Because Json is ordered_json, the dump also fixes the key order.
    EXPECT_EQ(nuovo.dump(), R"({"data":"10-03-2025","cose_da_fare":"","descrizione":"",)"
                            R"("tipo":"Trofeo Pinocchio, V.80cmR.","tipo_gara_ufficiale":"Trofeo Pinocchio Invernale",)"
                            R"("allenamento_privato":false,"score":[]})");
    // "18 m" with the plain "Score" sheet is stored with the type "Indoor".
    EXPECT_EQ(lista[1]["tipo"], "Indoor");
    EXPECT_EQ(percorsoPerTipo(nuovo["tipo"].get<std::string>()), "/ScoreVisuale/ScoreVisuale80Ridotta.php");
    // The label is rebuilt from tipo_gara_ufficiale plus the face title for the stored code.
    EXPECT_EQ(etichettaTipo(nuovo), "Trofeo Pinocchio Invernale (Visuale Ridotta)");

    Json senzaVet{{"nome", "Anna"}};
    // A record with no "vet" gets one built, with the new training at [1][0]. Clout with the 122
    // cm face is stored under "Targa".
    creaAllenamento(senzaVet, "Clout", "V.122cm", "10-03-2025");
    EXPECT_EQ(senzaVet["vet"][1][0]["tipo"], "Targa, V.122cm");
}

// Blank, whitespace-only and null notes give the placeholder. Markdown markers are stripped and
// the text kept, including the space that followed "#".
TEST(AllenamentiRegole, CoachNotePreview) {
    struct Caso {
        Json nota;
        const char* anteprima;
    } casi[] = {
        {"  \n\t ", "Nessuna nota presente."},
        {"", "Nessuna nota presente."},
        {nullptr, "Nessuna nota presente."},
        {"# Tecnica\n**Spalla** _bassa_", " Tecnica\nSpalla bassa"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(anteprimaNota(arciereCon(Json::array(), Json::array(), c.nota)), c.anteprima) << c.nota;
    // A "vet" with only three entries has no note slot at index 3 and still gives the placeholder.
    Json corto{{"vet", Json::array({Json::array(), Json::array(), Json::array()})}};
    EXPECT_EQ(anteprimaNota(corto), "Nessuna nota presente.");
    // Each newline gets two trailing spaces before it, which Markdown renders as a hard line
    // break.
    EXPECT_EQ(notaPerMarkdown("- uno\n- due\n"), "- uno  \n- due  \n");
}

TEST(AllenamentiRegole, DetailSaveKeepsAttachmentIds) {
    // The assigned text ends with a blank line, then an attachment marker and comma-separated ids,
    // which leggiDettaglio separates from the visible text.
    Json assegnato{{"data", "10-03-2025"},
                   {"cose_da_fare", "Lavoro sul rilascio\n\nAllegat_ijd87:12,7,"},
                   {"descrizione", ""},
                   {"tipo", "Indoor"}};
    auto testi = leggiDettaglio(assegnato);
    EXPECT_EQ(testi.coseDaFare, "Lavoro sul rilascio");
    EXPECT_EQ(testi.allegati, (std::vector<std::string>{"12", "7"}));
    EXPECT_FALSE(testi.visibile); // missing switch state
    testi.descrizione = "Fatto, spalla meglio";
    // Only the description changed, and the stored text must still end with the marker and both
    // ids.
    scriviDettaglio(assegnato, testi);
    EXPECT_EQ(assegnato["cose_da_fare"], "Lavoro sul rilascio\n\nAllegat_ijd87:12,7,");
    EXPECT_EQ(assegnato["descrizione"], "Fatto, spalla meglio");
    // The missing switch read as false, and saving writes that false back explicitly.
    EXPECT_EQ(assegnato["allenamento_privato"], false);

    // A personal training with no marker round-trips its whole text, and the switch edit flips the
    // stored flag.
    Json personale{{"cose_da_fare", "vecchio"}, {"allenamento_privato", true}};
    testi = leggiDettaglio(personale);
    EXPECT_TRUE(testi.visibile);
    testi.coseDaFare = "nuovo";
    testi.visibile = false;
    scriviDettaglio(personale, testi);
    EXPECT_EQ(personale["cose_da_fare"], "nuovo");
    EXPECT_EQ(personale["allenamento_privato"], false);
}

TEST(AllenamentiRegole, ScoreTotals) {
    // Only links with a numeric tot count, even when tot follows the "#": 287 + 293 = 580. The
    // link without tot and the one with "abc" add nothing.
    Json all = allenamento("10-03-2025", "Indoor",
                           Json::array({"https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A#frecce=3&d=x&tot=287&comp=1",
                                        "https://s.it/score18.php?nome=A&tessera=1&giorno=10-03-2025",
                                        "https://s.it/score18.php?nome=A&data=&tot=abc",
                                        "https://s.it/score18.php?nome=A&data=&tot=293"}));
    EXPECT_EQ(totaleAllenamento(all), 580);
    EXPECT_EQ(testoTotale(totaleAllenamento(all)), "Tot: 580");
    auto links = linkScore(all);
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(testoStatoScore(links[0]), "Punteggio: 287");
    // A link with no tot, a non-numeric tot and a tot of 0 are all shown as still in progress.
    EXPECT_EQ(testoStatoScore(links[1]), "In corso...");
    EXPECT_EQ(testoStatoScore(links[2]), "In corso...");
    EXPECT_EQ(testoStatoScore("https://s.it/score18.php?tot=0"), "In corso...");
}

TEST(AllenamentiRegole, PdfExportAddressDecodesToTheScoreJson) {
    // Enough varied text that the base64 holds both characters the URL-safe alphabet replaces.
    Json score = Json::array();
    // Forty links with varied numbers and a percent-encoded non-ASCII name give enough bytes for
    // the encoding to use both replaced characters.
    for (int i = 0; i < 40; ++i)
        score.push_back("https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=Rossi%20Àngela#frecce=3&d=" +
                        std::to_string(i * 7919) + "&tot=" + std::to_string(i * 13 % 301));
    Json all = allenamento("10-03-2025", "Indoor", score);
    // The export dumps the score array, gzips it, base64-encodes it with the URL-safe alphabet and
    // padding, and percent-encodes the result after "d=". The test undoes each step in turn.
    auto indirizzo = indirizzoEsportaPdf(all, "https://supporto.example");
    ASSERT_TRUE(indirizzo);
    const std::string prefisso = "https://supporto.example/Score2PDF.php?d=";
    // rfind at position 0 tests that the address starts with the prefix.
    ASSERT_EQ(indirizzo->rfind(prefisso, 0), 0u);
    std::string d = indirizzo->substr(prefisso.size());
    // Only URL-safe base64 characters and percent escapes may appear in the parameter.
    EXPECT_EQ(d.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_%"),
              std::string::npos);
    std::string b64 = percentDecode(d, false);
    EXPECT_EQ(b64.size() % 4, 0u); // padded
    EXPECT_EQ(b64.find_first_of("+/"), std::string::npos);
    std::string gz = base64Decode(b64);
    // The fixture does exercise both swapped characters.
    EXPECT_NE(base64Encode(gz).find('+'), std::string::npos);
    EXPECT_NE(base64Encode(gz).find('/'), std::string::npos);
    ASSERT_GE(gz.size(), 2u);
    // 0x1f 0x8b is the gzip header.
    EXPECT_EQ(uint8_t(gz[0]), 0x1f);
    EXPECT_EQ(uint8_t(gz[1]), 0x8b);
    EXPECT_EQ(gunzip(gz), score.dump());

    // Padding shows up percent-encoded.
    EXPECT_NE(codificaEsportazione("[]").find("%3D"), std::string::npos);
    // A training with an empty score list, or a record with no "score" key, gives no address.
    EXPECT_FALSE(indirizzoEsportaPdf(allenamento("10-03-2025"), "https://s"));
    EXPECT_FALSE(indirizzoEsportaPdf(Json{{"data", "x"}}, "https://s"));
}
