/*
 * Tests the login screen's rules: the minimum-version check against kVersioneApp, and reading the
 * remote configuration both in full and for reconnection. It also tests that an archer record
 * belongs to the signed-in card, the status colour, the login outcome and the input checks,
 * comparing results or exception texts for literal inputs.
 */
#include <gtest/gtest.h>

#include "app/login_regole.h"
#include "engine/json_sicuro.h"

using namespace tirella;

TEST(LoginRegole, VersionCheck) {
    struct Case {
        const char* minima;
        bool obsoleta;
    } cases[] = {
        {"4.1", true},      {"4.0.10", true}, {"4.0.4", true},  {"5", true},        {"4.0.3", false},
        {"4.0.3.0", false}, {"3.9.9", false}, {"4.0", false},   {"4.0.2.9", false}, {"4.x.0", false},
        {"4.0.3.1", true},  {"", false},      {"0.0.0", false}, {"4.0.3b", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(versioneObsoleta(kVersioneApp, c.minima), c.obsoleta) << c.minima;
    // Non-numeric parts count as 0 on both sides.
    EXPECT_TRUE(versioneObsoleta("4.a.3", "4.0.4"));
    EXPECT_FALSE(versioneObsoleta("4.0.3", "4.zz.3"));
}

// host and versione_minima must be present as strings, and manutenzione is false when absent. The
// notice is kept only when messaggio.attivo is the boolean true. Any other shape throws
// std::runtime_error.
TEST(LoginRegole, RemoteConfiguration) {
    auto c = leggiConfigurazione(
        R"({"host":"club.example","versione_minima":"4.0.0","manutenzione":true,"messaggio":{"attivo":true,"titolo":"T","testo":"x"}})");
    EXPECT_EQ(c.host, "club.example");
    EXPECT_EQ(c.versioneMinima, "4.0.0");
    EXPECT_TRUE(c.manutenzione);
    ASSERT_TRUE(c.messaggioAvviso);
    EXPECT_EQ((*c.messaggioAvviso)["titolo"], "T");

    auto d = leggiConfigurazione(R"({"host":"h","versione_minima":"4","messaggio":{"attivo":"true"}})");
    EXPECT_FALSE(d.manutenzione);
    EXPECT_FALSE(d.messaggioAvviso) << "only the boolean true shows the notice";
    EXPECT_FALSE(
        leggiConfigurazione(R"({"host":"h","versione_minima":"4","messaggio":{"attivo":false}})").messaggioAvviso);

    for (const char* bad : {"", "[]", "{\"host\":1,\"versione_minima\":\"4\"}", "{\"host\":\"h\"}", "{non json"})
        EXPECT_THROW(leggiConfigurazione(bad), std::runtime_error) << bad;
}

// Here versione_minima may be missing and is read when present, but host must still be a string.
TEST(LoginRegole, ReconnectionNeedsOnlyHostAndMaintenance) {
    auto c = leggiConfigurazionePerRiconnessione(R"({"host":"club.example","manutenzione":true})");
    EXPECT_EQ(c.host, "club.example");
    EXPECT_TRUE(c.manutenzione);
    EXPECT_EQ(leggiConfigurazionePerRiconnessione(R"({"host":"h","versione_minima":"4.1"})").versioneMinima, "4.1");
    // The login screen's check keeps requiring it.
    EXPECT_THROW(leggiConfigurazione(R"({"host":"club.example"})"), std::runtime_error);
    for (const char* bad : {"", "[]", "{\"host\":1}", "{\"manutenzione\":false}", "{non json"})
        EXPECT_THROW(leggiConfigurazionePerRiconnessione(bad), std::runtime_error) << bad;
}

// The card is matched by number, not by text: a numeric 1001 and "01001" both match, while 1002,
// null and 1001.5 do not. vet, when present, must be an array. Every failure, including nesting
// past the reader's limit, throws the same runtime_error message.
TEST(LoginRegole, ArcherRecordMustBeTheMembersOwn) {
    const char* buoni[] = {
        R"({"tessera":"1001","nome":"Giulia","vet":[[],[],[]]})",
        R"({"tessera":1001})",             // a number is the same card
        R"({"tessera":"01001","vet":[]})", // written with a leading zero
    };
    for (auto* t : buoni)
        EXPECT_EQ(leggiRecordArciere(t, "1001")["tessera"], leggiJson(t)["tessera"]) << t;
    std::string profondo = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string cattivi[] = {
        "{}",
        R"({"tessera":"1002","vet":[]})", // another member's record
        R"({"tessera":null})",
        R"({"tessera":1001.5})",
        R"({"tessera":"1001","vet":{}})", // "vet" must be a list
        R"({"tessera":"1001","vet":"[]"})",
        "[]",
        "\"1001\"",
        "{non json",
        R"({"tessera":"1001","x":)" + profondo + "}", // nesting past the reader's limit
    };
    for (auto& t : cattivi) {
        // try/catch instead of EXPECT_THROW so the message text itself is checked.
        try {
            leggiRecordArciere(t, "1001");
            ADD_FAILURE() << t.substr(0, 60);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "dati dell'arciere non validi") << t.substr(0, 60);
        }
    }
    // A leading + is ignored, 7 and 70 differ, and an empty card matches nothing, not even 0.
    EXPECT_TRUE(stessaTessera("+7", "7"));
    EXPECT_FALSE(stessaTessera("7", "70"));
    EXPECT_FALSE(stessaTessera("", "0"));
}

TEST(LoginRegole, StatusColourAndOutcome) {
    // Error texts are recognised and shown in red, and a true second argument makes any text red.
    EXPECT_TRUE(statoInRosso("Tessera o Password errati", false));
    EXPECT_TRUE(statoInRosso("Errore di connessione: Verifica la tua rete.", false));
    EXPECT_TRUE(statoInRosso("Accesso negato", false));
    EXPECT_TRUE(statoInRosso("qualsiasi", true));
    EXPECT_FALSE(statoInRosso("Connesso al server. Pronto per il login.", false));

    // Only the exact reply "no" means wrong credentials, and a "Troppi tentativi" reply means too
    // many attempts. Any other reply, even empty text, counts as success.
    EXPECT_EQ(esitoLogin("no"), EsitoLogin::CredenzialiErrate);
    EXPECT_EQ(esitoLogin("Troppi tentativi, riprova tra 5 minuti"), EsitoLogin::TroppiTentativi);
    EXPECT_EQ(esitoLogin("A_Am_"), EsitoLogin::Riuscito);
    EXPECT_EQ(esitoLogin(""), EsitoLogin::Riuscito);
    EXPECT_EQ(esitoLogin("No"), EsitoLogin::Riuscito) << "only the exact \"no\" refuses";
}

TEST(LoginRegole, FieldChecks) {
    // Both fields must be non-empty, and the card must be digits only, with no spaces. A 23-digit
    // card is refused.
    EXPECT_EQ(controllaCampi("", "x"), "Completare tutti i campi.");
    EXPECT_EQ(controllaCampi("123", ""), "Completare tutti i campi.");
    EXPECT_EQ(controllaCampi("12a", "x"), "Numero di tessera non valido.");
    EXPECT_EQ(controllaCampi(" 12", "x"), "Numero di tessera non valido.");
    EXPECT_EQ(controllaCampi("99999999999999999999999", "x"), "Numero di tessera non valido.");
    EXPECT_EQ(controllaCampi("123456", "segreta"), std::nullopt);
    EXPECT_EQ(testoAggiornamentoRichiesto("4.0.3", "4.0.4"),
              "AGGIORNAMENTO RICHIESTO!\n\nVersione attuale: 4.0.3\nVersione minima: 4.0.4");
}
