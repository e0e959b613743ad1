/*
 * Tests the score-link helpers: splitting an address into its parts, reading its parameters and
 * total, choosing the page for a new score, and writing links after a visual or table score is
 * saved. ParametriScore reads the fragment when there is one and the query otherwise. totaleLink
 * and the read-back of saved links go through that reading, so every written link is parsed again
 * with it. The base64, percent and thousandths codecs are also checked on their own.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/score_link.h"

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

TEST(ScoreLink, AddressPieces) {
    // The host keeps its port, and query and fragment are held without their ? and #. haQuery and
    // haFrammento tell a missing part from an empty one.
    auto a = IndirizzoScore::parse("https://sito.it:8443/ScoreVisuale/ScoreVisuale40.php?nome=A%20B&x=1#frecce=3&d=");
    EXPECT_EQ(a.schema, "https");
    EXPECT_EQ(a.host, "sito.it:8443");
    EXPECT_EQ(a.percorso, "/ScoreVisuale/ScoreVisuale40.php");
    EXPECT_EQ(a.query, "nome=A%20B&x=1");
    EXPECT_TRUE(a.haFrammento);
    EXPECT_EQ(a.frammento, "frecce=3&d=");

    auto b = IndirizzoScore::parse("https://sito.it/score18.php");
    EXPECT_FALSE(b.haQuery);
    EXPECT_FALSE(b.haFrammento);
    EXPECT_EQ(b.percorso, "/score18.php");

    // A space in the scheme or host, or a port with letters, throws std::invalid_argument.
    for (const char* rotto : {"ht tp://sito.it/a", "https://si to.it/a", "https://sito.it:80x/a"})
        EXPECT_THROW(IndirizzoScore::parse(rotto), std::invalid_argument) << rotto;
}

TEST(ScoreLink, ParametersComeFromTheFragmentWhenThereIsOne) {
    // With a fragment present the whole query is ignored: nome and tot come from after #, and +
    // reads as a space.
    auto p = ParametriScore::daLink("https://s.it/p.php?nome=Query&tot=5#nome=Fram+mento&tot=7&vuoto=&solo");
    EXPECT_EQ(p.valoreO("nome"), "Fram mento");
    EXPECT_EQ(p.valoreO("tot"), "7");
    // valore tells presence apart: vuoto= and a bare solo are both present with an empty value.
    EXPECT_EQ(p.valore("vuoto"), std::string());
    EXPECT_EQ(p.valore("solo"), std::string());
    EXPECT_FALSE(p.contiene("giorno"));

    auto q = ParametriScore::daLink("https://s.it/p.php?nome=Rossi%20Mario&a=b=c&a=ultimo");
    EXPECT_EQ(q.valoreO("nome"), "Rossi Mario");
    EXPECT_EQ(q.valoreO("a"), "ultimo"); // a repeated key keeps its last value
}

TEST(ScoreLink, AMalformedEscapeIsReadAsTextAndTheOtherParametersSurvive) {
    struct {
        const char* valore;
        const char* letto;
    } casi[] = {
        {"%zz", "%zz"}, {"%4", "%4"},           {"50%", "50%"}, {"%", "%"},
        {"%%41", "%A"}, {"%41%zz%42", "A%zzB"}, {"a%2", "a%2"}, {"%g1+x", "%g1 x"},
    };
    // A % not followed by two hex digits stays literal and decoding goes on. So %%41 gives % then
    // A, %g1+x still turns + into a space, and the neighbouring parameters are kept.
    for (const auto& c : casi) {
        auto p = ParametriScore::daTesto(std::string("nome=") + c.valore + "&tessera=12&tot=30");
        EXPECT_EQ(p.valoreO("nome"), c.letto) << c.valore;
        EXPECT_EQ(p.valoreO("tessera"), "12") << c.valore;
        EXPECT_EQ(p.valoreO("tot"), "30") << c.valore;
    }
    EXPECT_EQ(ParametriScore::daTesto("%zz=1").valoreO("%zz"), "1");
    EXPECT_EQ(totaleLink("https://s.it/score18.php?nome=Citt%&tot=287"), 287);
}

TEST(ScoreLink, TotalOfALink) {
    struct {
        const char* link;
        int totale;
    } casi[] = {
        {"https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A#frecce=3&bersagli=1&d=W10%3D&tot=287&comp=1", 287},
        {"https://s.it/scoreT.php?nome=A&data=W10=&tot=312", 312},
        {"https://s.it/score18.php?nome=A&tot=-3", -3},
        {"https://s.it/score18.php?nome=A", 0},
        {"https://s.it/score18.php?tot=12a", 0},
        {"https://s.it/score18.php?tot=", 0},
        {"https://s.it/score18.php?tot=%zz", 0},
        {"https://s.it/score18.php?tot=99999999999999", 0},
        {"", 0},
        {"https://s.it/score18.php?tot=10#frecce=3", 0}, // the fragment's parameters win, it has no total
    };
    // The total must be a whole integer within int range. A minus sign is accepted, but trailing
    // letters, an empty value, a bad escape or 99999999999999 give 0, as does a link with no tot.
    for (const auto& c : casi)
        EXPECT_EQ(totaleLink(c.link), c.totale) << c.link;
}

TEST(ScoreLink, PathOfANewScoreFromTheType) {
    struct {
        const char* tipo;
        const char* percorso;
    } casi[] = {
        {"Targa", "/scoreT.php"},
        {"HF", "/scoreHF.php"},
        {"3D", "/score3D.php"},
        {"Trofeo Pinocchio", "/scorePinocchio.php"},
        {"Trofeo Coni", "/scoreConi.php"},
        {"Indoor, V.40cm", "/ScoreVisuale/ScoreVisuale40.php"},
        {"Indoor, V.40cmR.", "/ScoreVisuale/ScoreVisuale40Ridotta.php"},
        {"Targa, V.80cmR.", "/ScoreVisuale/ScoreVisuale80Ridotta.php"},
        {"Trofeo Pinocchio, V.80cmR.", "/ScoreVisuale/ScoreVisuale80Ridotta.php"},
        {"HF, V.HF", "/ScoreVisuale/ScoreVisualeHF.php"},
        {"Trofeo Pinocchio, V.80cm", "/ScoreVisuale/ScoreVisuale80.php"},
        {"Trofeo Coni, V.80cm", "/ScoreVisuale/ScoreVisuale80.php"},
        {"Targa, V.122cm", "/ScoreVisuale/ScoreVisuale80.php"},
        {"Indoor", "/score18.php"},
        {"targa", "/score18.php"}, // exact comparison
        {"", "/score18.php"},
    };
    // A visual suffix picks a ScoreVisuale page, and V.122cm shares the 80 page. An unknown,
    // lower-case or empty type falls back to /score18.php.
    for (const auto& c : casi)
        EXPECT_EQ(percorsoPerTipo(c.tipo), c.percorso) << c.tipo;
}

TEST(ScoreLink, NewLinkCarriesNameCardAndDay) {
    Json arciere = {{"nome", "Maria Rosa"}, {"cognome", "D'Angelo"}, {"tessera", "012345"}};
    auto link = nuovoLinkScore("Indoor, V.40cmR.", arciere, "05-03-2026", "https://supporto.it");
    // The name is surname then name with spaces as %20, and the card number keeps its leading zero
    // as text.
    EXPECT_EQ(link,
              "https://supporto.it/ScoreVisuale/ScoreVisuale40Ridotta.php?nome=D'Angelo%20Maria%20Rosa&tessera=012345"
              "&giorno=05-03-2026");
    EXPECT_TRUE(isLinkVisuale(link));
    auto p = ParametriScore::daLink(link);
    EXPECT_EQ(p.valoreO("nome"), "D'Angelo Maria Rosa");

    // A name with a separator still reads back whole.
    Json strano = {{"nome", "A&B"}, {"cognome", "C#D"}, {"tessera", 7}};
    // & and # in the names are escaped, so they neither split parameters nor start a fragment. A
    // numeric card number is written as 7.
    auto p2 = ParametriScore::daLink(nuovoLinkScore("Targa", strano, "01-01-2026", "https://s.it"));
    EXPECT_EQ(p2.valoreO("nome"), "C#D A&B");
    EXPECT_EQ(p2.valoreO("tessera"), "7");
    EXPECT_FALSE(isLinkVisuale("https://s.it/scoreT.php?nome=x"));
}

TEST(ScoreLink, Base64AndPercentCodecs) {
    for (std::string s : {"", "a", "ab", "abc", "abcd", "\xff\xfe\x00x"})
        EXPECT_EQ(base64Decode(base64Encode(s)), s);
    EXPECT_EQ(base64Encode("[[[[1,0,0]]]]"), "W1tbWzEsMCwwXV1dXQ==");
    EXPECT_EQ(base64Decode("W10"), "[]");                  // padding optional
    EXPECT_EQ(base64Decode("-_8="), base64Decode("+/8=")); // URL-safe alphabet accepted
    // A lone character, = in the middle, a space, a character outside both alphabets and too much
    // padding all throw.
    for (const char* rotto : {"W", "W1=0", "W1 0", "W!==", "W10==="})
        EXPECT_THROW(base64Decode(rotto), std::invalid_argument) << rotto;
    // Unreserved -_.!~*'() stay as they are, while + / = and space are escaped, and é becomes its
    // two UTF-8 bytes.
    EXPECT_EQ(percentEncodeComponent("a+b/c=d é-_.!~*'()"), "a%2Bb%2Fc%3Dd%20%C3%A9-_.!~*'()");
    EXPECT_EQ(percentDecode("a%2Bb+c", false), "a+b+c");
    EXPECT_EQ(percentDecode("a%2Bb+c", true), "a+b c");
}

VoleeVisuali esempioVolee() {
    return {{{{1, 0.0, 0.0}, {3, -0.1234, 0.5}}, {{2, 1.0, -1.0}}, {}}, {{}, {}, {}}}; // the last end is still empty
}

TEST(ScoreLink, VisualLinkAfterSavingIsWrittenAndReadBack) {
    auto originale = IndirizzoScore::parse(
        "https://s.it/ScoreVisuale/ScoreVisuale40Ridotta.php?nome=A%20B&giorno=01-02-2026#vecchio=1");
    auto volee = esempioVolee();
    // The query is kept and the old fragment is replaced by frecce, bersagli, d, tot and, only
    // because the last argument is true, comp=1.
    auto link = linkVisualeSalvato(originale, 3, 3, volee, 287, true);

    // d is the ends as JSON with positions in integer thousandths (-0.1234 as -123, 0.5 as 500,
    // 1.0 as 1000), base64-encoded and then percent-escaped.
    std::string atteso =
        "https://s.it/ScoreVisuale/ScoreVisuale40Ridotta.php?nome=A%20B&giorno=01-02-2026#frecce=3&bersagli=3&d=" +
        percentEncodeComponent(base64Encode("[[[[1,0,0],[3,-123,500]],[[2,1000,-1000]],[]],[[],[],[]]]")) +
        "&tot=287&comp=1";
    EXPECT_EQ(link, atteso);
    EXPECT_EQ(totaleLink(link), 287);

    auto p = ParametriScore::daLink(link);
    auto letto = decodificaVolee(*p.valore("d"));
    ASSERT_EQ(letto.size(), 2u);
    EXPECT_EQ(letto[0][0][1], (Freccia{3, -0.123, 0.5})); // thousandths, rounded
    EXPECT_EQ(letto[0][1][0], (Freccia{2, 1.0, -1.0}));
    EXPECT_TRUE(letto[1][2].empty());

    auto senzaComp = linkVisualeSalvato(originale, 3, 3, volee, 0, false);
    EXPECT_EQ(senzaComp.find("comp"), std::string::npos);
}

TEST(ScoreLink, VisualPositionsRoundHalfAwayFromZero) {
    VoleeVisuali v{{{{1, 0.0005, -0.0005}, {2, std::nan(""), 0.0014}}}};
    // Halves round away from zero, so 0.0005 becomes 1 and -0.0005 becomes -1. NaN is written as 0
    // and 0.0014 as 1.
    EXPECT_EQ(codificaVolee(v), "[[[[1,1,-1],[2,0,1]]]]");
    // A rounded position is written as the same thousandths again.
    for (double x : {0.1354, -0.1355, 0.9996, 1.0344, -0.0004})
        EXPECT_EQ(inMillesimi(arrotondaMillesimi(x)), inMillesimi(x)) << x;
    // Rounding yields the exact double 135 / 1000.0, so rounding again changes nothing.
    EXPECT_EQ(arrotondaMillesimi(0.1354), 135 / 1000.0);
}

TEST(ScoreLink, BrokenEndsAreRejected) {
    auto b64 = [](const char* json) { return base64Encode(json); };
    // Text that is not base64, JSON other than four nested arrays, an arrow with two fields or a
    // string field, 1e300 in the first field and a number beyond double range all throw, while []
    // reads as no ends.
    for (std::string d :
         {std::string("%%%"), std::string("W1"), b64("{}"), b64("[1]"), b64("[[1]]"), b64("[[[[1,2]]]]"),
          b64("[[[[1,\"a\",3]]]]"), b64("[[[[1e300,1,3]]]]"), b64("[[[[1,1e400,3]]]]"), b64("[[[")})
        EXPECT_ANY_THROW(decodificaVolee(d)) << d;
    EXPECT_TRUE(decodificaVolee(b64("[]")).empty());
}

TEST(ScoreLink, TableLinkAfterSavingIsWrittenAndReadBack) {
    auto originale =
        IndirizzoScore::parse("https://s.it/scoreT.php?nome=Rossi%20Mario&tessera=12&giorno=01-02-2026&data=xx&tot=1");
    std::vector<std::string> celle{"X", "10", "", "M", "9", ""};
    // The query is rebuilt as nome, tessera, giorno, data, tot from the arguments, dropping the
    // old data and tot. The name keeps its space unescaped, and data is the base64 of the cells as
    // JSON, padding included.
    auto link = linkTabellaSalvato(originale, "Rossi Mario", "12", "01-02-2026", celle, 29);
    EXPECT_EQ(link, "https://s.it/scoreT.php?nome=Rossi Mario&tessera=12&giorno=01-02-2026&data=" +
                        base64Encode(R"(["X","10","","M","9",""])") + "&tot=29");
    auto p = ParametriScore::daLink(link);
    EXPECT_EQ(p.valoreO("nome"), "Rossi Mario");
    EXPECT_EQ(Json::parse(base64Decode(*p.valore("data"))), Json(celle));
    EXPECT_EQ(totaleLink(link), 29);
}

TEST(ScoreLink, TableLinkPercentEncodesExactlyTheBytesThatAreNotUtf8) {
    auto originale = IndirizzoScore::parse("https://s.it/score18.php?nome=x");
    struct {
        std::string letto; // a decoded value
        std::string scritto;
    } casi[] = {
        {"Citt\xE0", "Citt%E0"},                  // Latin-1 à
        {"Citt\xC3\xA0", "Citt\xC3\xA0"},         // UTF-8 à stays as it is
        {"\xE2\x82", "%E2%82"},                   // a sequence cut short
        {"\xE2\x82\xAC\xFF", "\xE2\x82\xAC%FF"},  // € then a byte that is never UTF-8
        {"\xED\xA0\x80", "%ED%A0%80"},            // a surrogate
        {"\xC0\xAF", "%C0%AF"},                   // an overlong "/"
        {"\xF4\x90\x80\x80", "%F4%90%80%80"},     // past U+10FFFF
        {"\xF0\x9F\x8E\xAF", "\xF0\x9F\x8E\xAF"}, // 🎯
        {"A&B #1 50% +", "A%26B %231 50%25 %2B"},
    };
    for (const auto& c : casi) {
        // Valid UTF-8 stays raw and only the bytes of a bad sequence become %XX. &, #, % and + are
        // escaped while the space stays, and no cells give data=W10=, the base64 of [].
        auto link = linkTabellaSalvato(originale, c.letto, c.letto, c.letto, {}, 0);
        EXPECT_EQ(link, "https://s.it/score18.php?nome=" + c.scritto + "&tessera=" + c.scritto +
                            "&giorno=" + c.scritto + "&data=W10=&tot=0");
        // The link is text JSON can hold, and it reads back to the same bytes.
        EXPECT_NO_THROW((void)Json(link).dump()) << c.scritto;
        auto p = ParametriScore::daLink(link);
        EXPECT_EQ(p.valoreO("nome"), c.letto) << c.scritto;
        EXPECT_EQ(p.valoreO("giorno"), c.letto) << c.scritto;
    }
}

} // namespace
