// Rules of the member area: money in cents, the fee and loan replies, "set_dp", the date of birth,
// the bow detail's field table and edits, the member pass's rows and bar codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "app/Contabilita/denaro.h"
#include "app/dati_globali.h"
#include "app/dati_personali_regole.h"
#include "app/dettaglio_arco_regole.h"
#include "app/testo_richiesta.h"
#include "app/tirella_pass_regole.h"
#include "engine/log.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {
// g_date_clear puts the GDate into its empty state before g_date_set_dmy fills in day, month and
// year.
GDate data(int d, int m, int y) {
    GDate g;
    g_date_clear(&g, 1);
    g_date_set_dmy(&g, GDateDay(d), GDateMonth(m), GDateYear(y));
    return g;
}
// Tests compare dates through their dd/mm/yyyy text, which also reads well in a failure message.
std::string testo(const GDate& d) {
    return testoDataNascita(d);
}
} // namespace

// Results round to the nearest cent: 0.1 gives 10 despite binary error, "1,005" gives 101 and
// -2.345 gives -235. Text may use a comma or a dot and may carry surrounding spaces. Non-numeric
// text, null, arrays and 1e300 all give 0.
TEST(Denaro, CentsFromJsonAndTypedText) {
    struct Case {
        Json v;
        Centesimi atteso;
    } casi[] = {
        {0.1, 10},  {0.3, 30},  {1234.5, 123450}, {50, 5000},         {-2.345, -235}, {"12,50", 1250}, {" 3.0 ", 300},
        {"7", 700}, {"abc", 0}, {nullptr, 0},     {Json::array(), 0}, {1e300, 0},     {"1,005", 101},  {"0.994", 99},
    };
    for (auto& c : casi)
        EXPECT_EQ(centesimiDaJson(c.v), c.atteso) << c.v.dump();
    // leggiImporto returns nothing for empty text, a lone comma or two dots. A leading comma reads
    // as a fraction, so ",5" is 50 cents.
    EXPECT_FALSE(leggiImporto(""));
    EXPECT_FALSE(leggiImporto(","));
    EXPECT_FALSE(leggiImporto("1.2.3"));
    EXPECT_EQ(leggiImporto(",5"), 50);
    // A missing key counts as 0 cents.
    EXPECT_EQ(centesimiDi(Json{{"a", 2.5}}, "b"), 0);
}

TEST(Denaro, TextsWithCommaAndForTheServer) {
    // Display text uses a comma and always two decimals. INT64_MIN is formatted without
    // overflowing on negation.
    EXPECT_EQ(testoImporto(123450), "1234,50");
    EXPECT_EQ(testoImporto(5), "0,05");
    EXPECT_EQ(testoImporto(-500), "-5,00");
    EXPECT_EQ(testoImporto(INT64_MIN), "-92233720368547758,08");
    EXPECT_EQ(testoEuro(3000), "€30,00");
    // Server text uses a dot and drops a trailing zero but keeps at least one decimal: 1250 gives
    // "12.5" and 0 gives "0.0".
    EXPECT_EQ(importoPerServer(0), "0.0");
    EXPECT_EQ(importoPerServer(1250), "12.5");
    EXPECT_EQ(importoPerServer(1234), "12.34");
    EXPECT_EQ(importoPerServer(-300), "-3.0");
}

// Due and paid are compared in cents, so float noise such as 0.30000000000000004 against 0.3 still
// counts as settled. Overpaying counts as settled. A missing paid counts as 0, and missing due and
// paid together count as settled.
TEST(DatiPersonaliRegole, FeeBalancesInCents) {
    struct Case {
        const char* risposta;
        const char* sottotitolo;
    } casi[] = {
        {R"([{"nome_anno":"2025","totale_dovuto":50,"totale_pagato":50}])", "Quota saldata"},
        {R"([{"nome_anno":"2025","totale_dovuto":50,"totale_pagato":20}])", "Da saldare: €30,00"},
        {R"([{"nome_anno":"2025","totale_dovuto":0.30000000000000004,"totale_pagato":0.3}])", "Quota saldata"},
        {R"([{"nome_anno":"2025","totale_dovuto":0.3,"totale_pagato":0.30000000000000004}])", "Quota saldata"},
        {R"([{"nome_anno":"2025","totale_dovuto":50,"totale_pagato":60}])", "Quota saldata"},
        {R"([{"nome_anno":"2025","totale_dovuto":1234.5}])", "Da saldare: €1234,50"},
        {R"([{"nome_anno":"2025"}])", "Quota saldata"},
    };
    for (auto& c : casi) {
        auto q = leggiRiepilogoQuote(c.risposta);
        ASSERT_EQ(q.size(), 1u) << c.risposta;
        EXPECT_EQ(sottotitoloQuota(q[0]), c.sottotitolo) << c.risposta;
    }
    // The mend's own case: items of 0.1 and 0.2 summed by the server in floating point.
    double dovuto = 0.1 + 0.2;
    Json r = Json::array({Json{{"nome_anno", "2026"}, {"totale_dovuto", dovuto}, {"totale_pagato", 0.3}}});
    EXPECT_EQ(sottotitoloQuota(leggiRiepilogoQuote(r.dump())[0]), "Quota saldata");
}

TEST(DatiPersonaliRegole, FeeAndLoanRepliesAndTheirShapes) {
    // Empty text, "no" and "[]" all mean no rows for both replies.
    for (const char* nessuna : {"", "no", "[]"}) {
        EXPECT_TRUE(leggiRiepilogoQuote(nessuna).empty());
        EXPECT_TRUE(leggiPrestiti(nessuna).empty());
    }
    // A bare object instead of an array, or text that is not JSON, throws instead of returning
    // empty.
    EXPECT_THROW(leggiRiepilogoQuote("{\"nome_anno\":1}"), std::exception);
    EXPECT_THROW(leggiPrestiti("non json"), std::exception);
    // Non-object entries such as 7 and 3 are skipped. The numeric year becomes text, "12,5"
    // becomes 1250 cents, and a detail with no name and a null amount becomes "" and 0.
    auto q = leggiRiepilogoQuote(
        R"([7,{"nome_anno":2026,"totale_dovuto":"12,5","dettagli":[{"nome_quota":"Quota","importo":12.5},3,{"importo":null}]}])");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].nomeAnno, "2026");
    EXPECT_EQ(q[0].dovuto, 1250);
    ASSERT_EQ(q[0].dettagli.size(), 2u);
    EXPECT_EQ(q[0].dettagli[0].nome, "Quota");
    EXPECT_EQ(q[0].dettagli[1].nome, "");
    EXPECT_EQ(q[0].dettagli[1].importo, 0);

    // Quantity is kept as text and a missing one reads "0". A null expiry becomes an empty string.
    auto p = leggiPrestiti(R"([{"nome_articolo":"Faretra","quantita_prestata":2,"codice_univoco":"FAR-2",
        "data_prestito":"2026-11-03","data_scadenza":null},{"nome_articolo":"Arco"}])");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].quantita, "2");
    EXPECT_EQ(p[0].dataScadenza, "");
    EXPECT_EQ(p[1].quantita, "0");
}

// An ISO date, with or without a time, becomes dd/mm/yyyy. Empty, "None" and "null" become
// Nessuna. Any other text, including the impossible 30 February, is returned unchanged.
TEST(DatiPersonaliRegole, LoanAndCertificateDates) {
    struct Case {
        const char* data;
        const char* testo;
    } casi[] = {{"", "Nessuna"},
                {"None", "Nessuna"},
                {"null", "Nessuna"},
                {"2026-03-02", "02/03/2026"},
                {"2026-03-02 10:00:00", "02/03/2026"},
                {"Nessuna scadenza fissa", "Nessuna scadenza fissa"},
                {"02/03/2026", "02/03/2026"},
                {"2026-02-30", "2026-02-30"}};
    for (auto& c : casi)
        EXPECT_EQ(testoDataPrestito(c.data), c.testo) << c.data;
    EXPECT_TRUE(scadenzaSenzaTermine("Nessuna scadenza fissa"));
    EXPECT_FALSE(scadenzaSenzaTermine("")); // "Nessuna", shown orange

    // The certificate text follows the same pattern: missing, "null" or empty gives the no-date
    // message, ISO is reformatted and other text passes through.
    EXPECT_EQ(testoScadenzaCertificato(Json::object()), "Nessuna data registrata");
    EXPECT_EQ(testoScadenzaCertificato(Json{{"Scadenza_visita_media", "null"}}), "Nessuna data registrata");
    EXPECT_EQ(testoScadenzaCertificato(Json{{"Scadenza_visita_media", ""}}), "Nessuna data registrata");
    EXPECT_EQ(testoScadenzaCertificato(Json{{"Scadenza_visita_media", "2027-01-09"}}), "09/01/2027");
    EXPECT_EQ(testoScadenzaCertificato(Json{{"Scadenza_visita_media", "presto"}}), "presto");
}

TEST(DatiPersonaliRegole, SetDpCarriesTheThreeFieldsWithoutSeparators) {
    // The request is "set_dp", then hand, birth date and extra-fields JSON, joined by "||". An
    // empty record yields empty fields and "{}".
    EXPECT_EQ(richiestaSetDp(Json::object()), "set_dp||||||{}");
    // Every "||" inside a value or key becomes a space, so the line still splits into exactly
    // three fields.
    Json a = {{"mano", "Des||tro"}, {"data_di_nascita", "02/03/1985"}, {"agg", {{"Taglia||maglia", "M||L"}}}};
    EXPECT_EQ(richiestaSetDp(a), R"(set_dp||Des tro||02/03/1985||{"Taglia maglia":"M L"})");
    // A non-string hand is dumped as its JSON text, and a non-object "agg" is sent as "{}".
    Json b = {{"mano", 3}, {"agg", "non un oggetto"}};
    EXPECT_EQ(richiestaSetDp(b), "set_dp||3||||{}");
    // Scanning left to right, each "||" pair becomes one space and a leftover single "|" stays:
    // "a|||b||" gives "a |b ".
    EXPECT_EQ(senzaSeparatore("a|||b||"), "a |b ");

    Json r = Json::object();
    // Both writers create their key when it is missing, and "agg" is created as an object.
    scriviAggiuntivo(r, "Taglia", "M");
    scriviMano(r, "Sinistro");
    EXPECT_EQ(r, Json::parse(R"({"agg":{"Taglia":"M"},"mano":"Sinistro"})"));
    // Keys come back in stored order, not sorted, and a numeric value reads as text.
    EXPECT_EQ(chiaviAggiuntive(Json{{"agg", {{"b", 1}, {"a", "x"}}}}), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(valoreAggiuntivo(Json{{"agg", {{"b", 1}}}}, "b"), "1");
}

// Only d/m/y with slashes naming a real date from 1900 up to yesterday is kept. Anything else,
// including today itself, starts the picker on today.
TEST(DatiPersonaliRegole, BirthDatePickerStart) {
    GDate oggi = data(14, 12, 2026);
    struct Case {
        const char* valore;
        GDate atteso;
    } casi[] = {
        {"02/03/1985", data(2, 3, 1985)}, {"1985-03-02", oggi}, {"", oggi},           {"31/02/1985", oggi},
        {"01/01/1900", data(1, 1, 1900)}, {"31/12/1899", oggi}, {"15/12/2026", oggi}, {"14/12/2026", oggi},
        {"2/3/85", data(2, 3, 85)},       {"a/b/c", oggi},      {"1/2/3/4", oggi},
    };
    for (auto& c : casi) {
        GDate d = dataInizialeNascita(c.valore, oggi);
        if (c.valore == std::string("2/3/85")) {
            // Year 85 lies before 1900: today.
            EXPECT_EQ(testo(d), testo(oggi));
            continue;
        }
        EXPECT_EQ(testo(d), testo(c.atteso)) << c.valore;
    }
    EXPECT_EQ(testoDataNascita(data(2, 3, 1985)), "02/03/1985");
}

namespace {
// A save against a scripted send; tesseraCorrente is the session's.
struct SalvataggioFinto {
    // Each request text passed to invia, in order.
    std::vector<std::string> inviati;
    // Last-modification value the save stored, or empty if it stored none.
    std::string stamp;
    // Number of local cache saves.
    int locali = 0;
    // When set, invia throws after recording the request.
    bool fallisce = false;
    // Runs after the request is recorded and before its outcome, so a test can switch member
    // mid-request.
    std::function<void()> duranteInvio;
    // The lambdas capture this, so the fake must outlive every task built from these services. A
    // successful send returns "stamp-2".
    ServiziSalvataggioVet servizi() {
        ServiziSalvataggioVet s;
        s.invia = [this](std::string t) -> Task<std::string> {
            inviati.push_back(t);
            if (duranteInvio) duranteInvio();
            if (fallisce) throw std::runtime_error("connessione persa");
            co_return "stamp-2";
        };
        s.impostaUltimaModifica = [this](std::string v) { stamp = v; };
        s.salvaLocale = [this]() -> Task<void> {
            ++locali;
            co_return;
        };
        return s;
    }
};
} // namespace

TEST(DatiPersonaliRegole, SaveCachesAfterAFailureAndIsDroppedForAnotherCard) {
    std::vector<std::string> righe;
    // Captures log lines so the test can check at the end that the failures were logged, and
    // restores the previous sink afterwards.
    auto prima = setLogSink([&](const std::string& l) { righe.push_back(l); });
    // tesseraCorrente is global state that salvaParteRecord compares with the card the save was
    // queued for.
    tesseraCorrente = "100013";

    SalvataggioFinto ok;
    // Success stores the returned stamp and saves locally once.
    EXPECT_EQ(test::runTask(salvaParteRecord(ok.servizi(), "set_dp||a||b||{}", "100013", "P: ")),
              EsitoSalvataggio::Salvato);
    EXPECT_EQ(ok.stamp, "stamp-2");
    EXPECT_EQ(ok.locali, 1);

    SalvataggioFinto ko;
    ko.fallisce = true;
    // A failed send returns Errore and still caches locally, but no stamp is set.
    EXPECT_EQ(test::runTask(salvaParteRecord(ko.servizi(), "set_dp||a||b||{}", "100013", "P: ")),
              EsitoSalvataggio::Errore);
    EXPECT_EQ(ko.locali, 1); // the edit survives a restart
    EXPECT_EQ(ko.stamp, "");

    // Assistance switched to another member before the timer fired: nothing goes out.
    SalvataggioFinto altro;
    tesseraCorrente = "100010";
    EXPECT_EQ(test::runTask(salvaParteRecord(altro.servizi(), "set_dp||a||b||{}", "100013", "P: ")),
              EsitoSalvataggio::Annullato);
    EXPECT_TRUE(altro.inviati.empty());
    EXPECT_EQ(altro.locali, 0);

    // ... or while the request was out: its stamp is not the loaded member's.
    SalvataggioFinto durante;
    tesseraCorrente = "100013";
    durante.duranteInvio = [] { tesseraCorrente = "100010"; };
    EXPECT_EQ(test::runTask(salvaParteRecord(durante.servizi(), "set_dp||a||b||{}", "100013", "P: ")),
              EsitoSalvataggio::Annullato);
    EXPECT_EQ(durante.stamp, "");
    EXPECT_EQ(durante.locali, 0);
    setLogSink(prima);
    // Clears the global card so later tests start without a member loaded.
    tesseraCorrente.reset();
    EXPECT_FALSE(righe.empty());
}

TEST(DettaglioArcoRegole, FieldsByType) {
    // Lists the labels of the fields campiVisibili returns for a type, in table order.
    auto etichette = [](const std::string& tipo) {
        std::vector<std::string> out;
        for (auto* c : campiVisibili(tipo))
            out.push_back(c->etichetta);
        return out;
    };
    auto ha = [&](const std::string& tipo, const std::string& etichetta) {
        auto e = etichette(tipo);
        return std::find(e.begin(), e.end(), etichetta) != e.end();
    };
    // Compound shows the sight, lens, peep, release and bow-model fields but not the string field.
    for (auto* l : {"Marca / Modello Arco", "Diottra / Mirino", "Lente (Marca/Ingrandimenti)", "Visette", "Sgancio"})
        EXPECT_TRUE(ha("Compound", l)) << l;
    EXPECT_FALSE(ha("Compound", "Corda (Filato/Fili/Lunghezza)"));
    // Nudo adds weight and button fields but drops sight and bow model. Longbow has a bow-length
    // field and no rest.
    EXPECT_TRUE(ha("Nudo", "Peso"));
    EXPECT_TRUE(ha("Nudo", "Bottone"));
    EXPECT_FALSE(ha("Nudo", "Diottra / Mirino"));
    EXPECT_FALSE(ha("Nudo", "Marca / Modello Arco"));
    EXPECT_TRUE(ha("Longbow", "Lunghezza Arco"));
    EXPECT_FALSE(ha("Longbow", "Rest"));
    // Another spelling is another type: the fields for all, or for all but one.
    auto altro = etichette("olimpico");
    EXPECT_EQ(altro, (std::vector<std::string>{
                         "Libbre effettive", "Allungo (Pollici)", "Corda (Filato/Fili/Lunghezza)", "Rest", "Patella",
                         "Asta (Modello/Spine/Lunghezza)", "Punta (Peso)", "Alette (Modello/Dimensione)", "Cocca",
                         "Lunghezza", "Asta (Modello/Spine/Lunghezza)", "Punta (Peso)", "Alette (Modello/Dimensione)",
                         "Cocca", "Lunghezza", "Inserisci la tua sequenza..."}));
    // The exact "Olimpico" spelling gets 22 fields, against 16 for the lower-case one.
    EXPECT_EQ(etichette("Olimpico").size(), 22u);
    // A bow with no tipo is titled Sconosciuto.
    EXPECT_EQ(titoloDettaglioArco(Json::object()), "Modifica Sconosciuto");
    EXPECT_EQ(titoloDettaglioArco(Json{{"tipo", "Nudo"}}), "Modifica Nudo");
}

TEST(DettaglioArcoRegole, EditsAndTheBowUnderThePage) {
    Json a = Json::parse(R"({"Archi":[{"tipo":"Olimpico"},{"tipo":"Compound","libbre":38}]})");
    // A numeric field reads back as text, and the write stores a string.
    EXPECT_EQ(valoreArco(a["Archi"][1], "libbre"), "38");
    ASSERT_TRUE(scriviCampoArco(a, 1, "libbre", "40"));
    EXPECT_EQ(a["Archi"][1]["libbre"], "40");
    // Extra fields go under the bow's "agg" object.
    ASSERT_TRUE(scriviAggiuntivoArco(a, 1, "Stabilizzatore", "Doinker"));
    EXPECT_EQ(a["Archi"][1]["agg"]["Stabilizzatore"], "Doinker");
    // Index 2 is past the end: the write returns false and does not grow the list.
    EXPECT_FALSE(scriviCampoArco(a, 2, "libbre", "1"));
    EXPECT_EQ(a["Archi"].size(), 2u);

    // The fingerprint records what stessoArco compares: the type at the index and the list length.
    // A missing "Archi" never matches.
    auto impronta = improntaArco(a, 1);
    EXPECT_TRUE(stessoArco(impronta, a, 1));
    Json ordinati = Json::parse(R"({"Archi":[{"tipo":"Compound"},{"tipo":"Olimpico"}]})");
    EXPECT_FALSE(stessoArco(impronta, ordinati, 1)); // same length, another type
    Json piu = Json::parse(R"({"Archi":[{"tipo":"Olimpico"},{"tipo":"Compound"},{"tipo":"Nudo"}]})");
    EXPECT_FALSE(stessoArco(impronta, piu, 1)); // same type, another length
    EXPECT_FALSE(stessoArco(impronta, Json::object(), 1));
}

// dataPass turns slash or ISO dates, with or without a time, into dd-mm-yyyy. "null", "None" and
// blank text give N/D, and other text passes unchanged.
TEST(TirellaPassRegole, RowsAndDates) {
    GDate oggi = data(14, 12, 2026);
    struct Case {
        const char* testo;
        const char* atteso;
    } date[] = {{"02/03/1985", "02-03-1985"},
                {"1985-03-02", "02-03-1985"},
                {"1985-03-02 00:00:00", "02-03-1985"},
                {"null", "N/D"},
                {"None", "N/D"},
                {"  ", "N/D"},
                {"02-03-1985", "02-03-1985"},
                {"ieri", "ieri"}};
    for (auto& c : date)
        EXPECT_EQ(dataPass(c.testo), c.atteso) << c.testo;

    // Only an ISO date strictly before today counts as expired, so the same day does not. "null"
    // and a slash date are not treated as expired.
    EXPECT_FALSE(certificatoScaduto("2026-12-14", oggi));
    EXPECT_TRUE(certificatoScaduto("2026-12-13", oggi));
    EXPECT_FALSE(certificatoScaduto("null", oggi));
    EXPECT_FALSE(certificatoScaduto("13/12/2026", oggi));

    Json a = {{"nome", " Luigi "},
              {"cognome", " bruno d'ària "},
              {"data_di_nascita", "14/05/1990"},
              {"agg", {{"Classe", "Senior"}, {"categoria", "Maschile"}}},
              {"Scadenza_visita_media", "2026-12-13"}};
    // The surname comes first in upper case, accented letters included, then the trimmed name.
    // With no "tessera" key, the card passed in is used.
    auto p = datiPass(a, std::string("100013"), oggi);
    EXPECT_EQ(p.nome, "BRUNO D'ÀRIA Luigi");
    EXPECT_EQ(p.tessera, "100013"); // no "tessera": the current card (assistance)
    EXPECT_EQ(p.natoIl, "14-05-1990");
    EXPECT_EQ(p.classe, "Senior");
    EXPECT_EQ(p.categoria, "Maschile");
    EXPECT_FALSE(p.societa);
    EXPECT_EQ(p.scadenza, "13-12-2026");
    EXPECT_TRUE(p.scaduto);
    // With neither a "tessera" key nor a card passed in, the card is all zeros.
    EXPECT_EQ(datiPass(Json::object(), std::nullopt, oggi).tessera, "000000");
    // A top-level "classe" takes precedence over "Classe" under "agg".
    EXPECT_EQ(datiPass(Json{{"tessera", "7"}, {"classe", "Master"}, {"agg", {{"Classe", "x"}}}}, "1", oggi).classe,
              "Master");
}

TEST(TirellaPassRegole, CodesFromZint) {
    auto barre = codificaCodice(TipoCodice::Code128, "100013");
    ASSERT_TRUE(barre);
    // Start C, three digit pairs, check, stop: 68 modules; bars fill the height.
    EXPECT_DOUBLE_EQ(barre->larghezza, 68);
    ASSERT_FALSE(barre->barre.empty());
    EXPECT_DOUBLE_EQ(barre->barre[0].x, 0);
    EXPECT_DOUBLE_EQ(barre->barre[0].altezza, 1);
    // Six digits fit a version 1 QR code, which is 21 modules square.
    auto qr = codificaCodice(TipoCodice::Qr, "100013");
    ASSERT_TRUE(qr);
    EXPECT_DOUBLE_EQ(qr->larghezza, 21);
    EXPECT_DOUBLE_EQ(qr->altezza, 21);
    // Quiet zones, in modules, that the pass leaves around each code.
    EXPECT_EQ(zonaDiRispetto(TipoCodice::Code128), 10);
    EXPECT_EQ(zonaDiRispetto(TipoCodice::Qr), 4);

    // Text the symbology cannot encode, and empty text, give no code and log the error with the
    // shown prefix.
    std::vector<std::string> righe;
    auto prima = setLogSink([&](const std::string& l) { righe.push_back(l); });
    EXPECT_FALSE(codificaCodice(TipoCodice::Code128, "tessera ☃"));
    EXPECT_FALSE(codificaCodice(TipoCodice::Code128, ""));
    setLogSink(prima);
    ASSERT_FALSE(righe.empty());
    EXPECT_NE(righe[0].find("Errore generazione codice a barre: "), std::string::npos);
}
