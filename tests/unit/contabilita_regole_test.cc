// Rules of the accounting pages: money, balances, filters and sort, payment state, import groups,
// the year summary, the replies and every request text.
#include "app/Contabilita/contabilita_regole.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

using namespace tirella;
using Json = nlohmann::ordered_json;

namespace {

// Builds a movement from id, date text, type, method and amount in cents; category and description
// are absent unless given.
Movimento mov(int64_t id, std::string data, std::string tipo, std::string metodo, Centesimi c,
              std::optional<std::string> cat = std::nullopt, std::optional<std::string> desc = std::nullopt) {
    Movimento m;
    m.id = id;
    m.data = std::move(data);
    m.tipo = std::move(tipo);
    m.metodo = std::move(metodo);
    m.importo = c;
    m.categoria = std::move(cat);
    m.descrizione = std::move(desc);
    return m;
}

// Lists the ids of a filtered result so that row order can be compared.
std::vector<int64_t> ids(const std::vector<const Movimento*>& v) {
    std::vector<int64_t> out;
    for (auto* m : v) out.push_back(m->id);
    return out;
}

// The process locale and zone for one test, put back afterwards.
struct LocaleItaliano {
    // Members initialise in declaration order before the constructor body runs, so the old locale
    // and TZ are read before they are changed; the TZ text is copied so restoring does not depend
    // on the pointer after setenv, and an unset TZ is unset again rather than set to empty.
    std::string prima = setlocale(LC_ALL, nullptr);
    const char* tz = getenv("TZ");
    std::string tzPrima = tz ? tz : "";
    LocaleItaliano() {
        setlocale(LC_ALL, "it_IT.UTF-8");
        setenv("TZ", "Europe/Rome", 1);
        tzset();
    }
    ~LocaleItaliano() {
        setlocale(LC_ALL, prima.c_str());
        if (tz)
            setenv("TZ", tzPrima.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

} // namespace

// Comma or dot works as the decimal mark, with an optional sign, outer blanks, no integer part
// (",5") or an empty fraction ("12,"), and at most two decimals; grouping marks, exponents, hex,
// "inf", double signs and inner blanks give nothing. The 15-digit value becomes its cents times
// 100.
TEST(ContabilitaDenaro, TypedAmountsUnderTheItalianLocale) {
    LocaleItaliano it;
    struct Caso {
        const char* testo;
        std::optional<Centesimi> atteso;
    } casi[] = {
        {"12,50", 1250}, {" 12.5 ", 1250}, {"-7", -700}, {"+3,1", 310}, {"0", 0},          {",5", 50},
        {"abc", {}},     {"1.234,50", {}}, {"1e3", {}},  {"12,345", {}}, {"", {}},          {"12,", 1200},
        {"1 000", {}},   {"--1", {}},      {"0x10", {}}, {"inf", {}},    {"999999999999999", 99999999999999900},
    };
    for (auto& c : casi) EXPECT_EQ(leggiImporto(c.testo), c.atteso) << c.testo;
    // The spaced euro text has no thousands grouping and puts the sign after the symbol; the
    // server form uses a dot and keeps at least one decimal, so 0 becomes "0.0" and 1250 becomes
    // "12.5".
    EXPECT_EQ(testoEuroSpaziato(123450), "€ 1234,50");
    EXPECT_EQ(testoEuroSpaziato(-700), "€ -7,00");
    EXPECT_EQ(testoEur(-4000), "EUR -40,00");
    EXPECT_EQ(importoPerServer(0), "0.0");
    EXPECT_EQ(importoPerServer(1250), "12.5");
    EXPECT_EQ(importoPerServer(-700), "-7.0");
    // JSON amounts: rounded once to the nearest cent, as a person reads the number.
    EXPECT_EQ(centesimiDaJson(Json::parse("0.285")), 29);
    // Each amount becomes whole cents before the sum, so 3010 + 1030 gives exactly 4040.
    EXPECT_EQ(centesimiDaJson(Json::parse("30.1")) + centesimiDaJson(Json::parse("10.3")), 4040);
    EXPECT_EQ(centesimiDaJson(Json::parse("1e2")), 10000);
    // testoComeInviato keeps the number as written: 12.5 stays "12.5", 30 stays "30" with no
    // decimals, and a string passes through with its comma.
    EXPECT_EQ(testoComeInviato(Json::parse("12.5")), "12.5");
    EXPECT_EQ(testoComeInviato(Json::parse("30")), "30");
    EXPECT_EQ(testoComeInviato(Json("7,20")), "7,20");
}

// All five readers give no rows for an empty reply, the text "no" or an empty list.
TEST(ContabilitaRisposte, EmptyRepliesFailuresAndRecords) {
    for (const char* r : {"", "no", "[]"}) {
        EXPECT_TRUE(leggiAnni(r).empty());
        EXPECT_TRUE(leggiMovimenti(r).empty());
        EXPECT_TRUE(leggiQuote(r).empty());
        EXPECT_TRUE(leggiListino(r).empty());
        EXPECT_TRUE(leggiCategorie(r).empty());
    }
    // A broken reply is a failure, never an empty year.
    for (const char* r : {"[1,", "{}", "Errore"}) {
        // Broken JSON, an object instead of a list and the text "Errore" all throw, unlike the
        // "no" above.
        EXPECT_ANY_THROW(leggiMovimenti(r)) << r;
        EXPECT_ANY_THROW(leggiAnni(r)) << r;
    }
    // The record without id_anno is dropped, so four give three; opening balances are read from a
    // string ("12.5") or a number (0.1) into cents, and a null previous year stays absent.
    // ordinaAnni then sorts by id from highest: 7, 5, 3.
    auto anni = leggiAnni(R"([{"id_anno":3,"nome_anno":"Anno 2023","id_anno_precedente":null,
        "saldo_iniziale_cassa":"12.5","saldo_iniziale_telematico":0.1},{"nome_anno":"senza id"},
        {"id_anno":7,"nome_anno":"Anno 2024","id_anno_precedente":3},{"id_anno":5,"nome_anno":"x"}])");
    ASSERT_EQ(anni.size(), 3u);
    EXPECT_EQ(anni[0].cassaIniziale, 1250);
    EXPECT_EQ(anni[0].bancaIniziale, 10);
    EXPECT_EQ(anni[1].precedente, 3);
    ordinaAnni(anni);
    EXPECT_EQ(anni[0].id, 7);
    EXPECT_EQ(anni[1].id, 5);
    EXPECT_EQ(anni[2].id, 3);

    // The bare element 5 is skipped. giornoTesto keeps only the date before the time, importoTesto
    // keeps the amount as sent, a null category stays absent, and paths_allegati is kept as the
    // inner list text.
    auto m = leggiMovimenti(R"([{"id_movimento":4,"data_movimento":"2024-03-05 10:30","tipo_movimento":"Entrata",
        "metodo_pagamento":"Contanti","importo":12.5,"nome_categoria":null,"descrizione":null,"tessera_arciere":"",
        "paths_allegati":"[\"movimenti/4/a.png\"]"}, 5])");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].giornoTesto(), "2024-03-05");
    EXPECT_EQ(m[0].importo, 1250);
    EXPECT_EQ(m[0].importoTesto, "12.5");
    EXPECT_FALSE(m[0].categoria);
    EXPECT_FALSE(m[0].tessera) << "an empty card links no archer";
    EXPECT_EQ(m[0].pathsAllegati, R"(["movimenti/4/a.png"])");

    // leggiIdMovimento accepts only a positive integer with an optional trailing newline; 0,
    // negatives, inner blanks and exponents give nothing, where leggiIdCreato reads 0 and -3.
    struct Caso {
        const char* r;
        std::optional<int64_t> id;
    } ids[] = {{"42", 42}, {"42\n", 42}, {"0", {}}, {"-3", {}}, {"no", {}}, {"", {}}, {"4 2", {}}, {"1e3", {}}};
    for (auto& c : ids) EXPECT_EQ(leggiIdMovimento(c.r), c.id) << c.r;
}

// A name matches when it contains the query, ignoring case, accented capitals included ("èserc"
// finds "Èsercizio"); an empty query keeps all four.
TEST(ContabilitaAnni, SearchIgnoresLetterCase) {
    std::vector<AnnoContabile> anni{{1, "Anno 2024", {}, 0, 0}, {2, "Bilancio 2024-25", {}, 0, 0},
                                    {3, "anno 2023", {}, 0, 0}, {4, "Èsercizio", {}, 0, 0}};
    auto nomi = [](const std::vector<AnnoContabile>& v) {
        std::vector<int64_t> out;
        for (auto& a : v) out.push_back(a.id);
        return out;
    };
    EXPECT_EQ(nomi(filtraAnni(anni, "2024")), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(nomi(filtraAnni(anni, "ANNO")), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(nomi(filtraAnni(anni, "èserc")), (std::vector<int64_t>{4}));
    EXPECT_EQ(filtraAnni(anni, "").size(), 4u);
}

// Sums are in cents, so 30 − 10 − 20 is exactly 0. In the second list cash is 10000 + 5000 − 3000
// = 12000, and bank is 2000 + 100 = 2100 from two different non-cash methods.
TEST(ContabilitaSaldi, BalancesAreExactInCents) {
    AnnoContabile anno{1, "A", {}, 0, 0};
    // 0,30 in, then 0,10 and 0,20 out: exactly zero, shown green.
    std::vector<Movimento> v{mov(1, "2024-01-01", "Entrata", "Contanti", 30), mov(2, "2024-01-02", "Uscita", "Contanti", 10),
                             mov(3, "2024-01-03", "Uscita", "Contanti", 20)};
    auto s = calcolaSaldi(anno, v);
    EXPECT_EQ(s.cassa, 0);
    EXPECT_EQ(testoEuroSpaziato(s.cassa), "€ 0,00");
    anno.cassaIniziale = 10000;
    std::vector<Movimento> w{mov(1, "2024-01-01", "Entrata", "Contanti", 5000), mov(2, "2024-01-02", "Uscita", "Contanti", 3000),
                             mov(3, "2024-01-03", "Entrata", "Telematico", 2000),
                             mov(4, "2024-01-04", "Entrata", "Bonifico", 100)};
    s = calcolaSaldi(anno, w);
    EXPECT_EQ(testoEuroSpaziato(s.cassa), "€ 120,00");
    EXPECT_EQ(testoEuroSpaziato(s.banca), "€ 21,00") << "any method other than cash is bank";
}

TEST(ContabilitaFiltri, CalendarDaysTimePartsTiesAndSort) {
    LocaleItaliano it;
    std::vector<Movimento> v{
        mov(1, "2024-03-31", "Entrata", "Contanti", 100, "Quote", "Rinnovo"),
        mov(2, "2024-04-01", "Uscita", "Telematico", 200, "Utenze", "Luce"),
        mov(3, "2024-03-05 10:30", "Entrata", "Telematico", 300, std::nullopt, "Dono"),
        mov(4, "2024-03-05", "Uscita", "Contanti", 400, "Materiale"),
        mov(5, "2024-03-05", "Uscita", "Contanti", 500, "Materiale"),
        mov(6, "non è una data", "Uscita", "Contanti", 600, "Varie"),
    };
    FiltriMovimenti f;
    EXPECT_EQ(ids(filtraMovimenti(v, f)), (std::vector<int64_t>{6, 2, 1, 3, 5, 4}))
        << "whole text order (an unreadable text sorts as text), time part after the bare date, ties by id";
    // Oldest first is the exact reverse of the default order, ties included.
    f.recentiPrima = false;
    EXPECT_EQ(ids(filtraMovimenti(v, f)), (std::vector<int64_t>{4, 5, 3, 1, 2, 6}));

    // From and to are calendar days, both ends included, and either may be left open.
    struct Caso {
        std::optional<Giorno> da, a;
        std::vector<int64_t> attesi;
    } casi[] = {
        {Giorno{2024, 4, 1}, {}, {2}},                       // 31 March stays out under Europe/Rome
        {{}, Giorno{2024, 3, 31}, {4, 5, 3, 1, 6}},          // the to day itself is in
        {Giorno{2024, 3, 5}, Giorno{2024, 3, 5}, {4, 5, 3}}, // one day, time part included
        {Giorno{1970, 1, 1}, Giorno{1970, 1, 1}, {6}},       // unreadable dates count as 1 January 1970
    };
    for (auto& c : casi) {
        f.da = c.da;
        f.a = c.a;
        EXPECT_EQ(ids(filtraMovimenti(v, f)), c.attesi);
    }
    // Resetting clears every filter; the search ignores case, so "LUCE" finds the description
    // "Luce".
    f = {};
    f.ricerca = "LUCE";
    EXPECT_EQ(ids(filtraMovimenti(v, f)), (std::vector<int64_t>{2}));
    // The page's texts made at load give the same rows; texts of another list are not used.
    auto testi = testiRicerca(v);
    EXPECT_EQ(ids(filtraMovimenti(v, f, &testi)), (std::vector<int64_t>{2}));
    auto altri = testiRicerca({v[0]});
    EXPECT_EQ(ids(filtraMovimenti(v, f, &altri)), (std::vector<int64_t>{2}));
    f.ricerca = "materiale";
    f.tipo = "Uscita";
    f.metodo = "Contanti";
    // The search also matches the category, and combines with type and method; the two equal rows
    // stay newest first with ties by id, 5 before 4.
    EXPECT_EQ(ids(filtraMovimenti(v, f)), (std::vector<int64_t>{5, 4}));
    EXPECT_TRUE(f.attivi());
    f.tipo = f.metodo = "Tutti";
    EXPECT_FALSE(f.attivi()) << "the search alone offers no reset";
}

TEST(ContabilitaQuote, PaymentStateImportAndSearch) {
    // The fields go in order: card text, price-list id, name, amount due, amount paid, and an
    // empty string.
    auto quota = [](std::string t, std::optional<int64_t> l, std::optional<std::string> n, Centesimi d, Centesimi p) {
        return Quota{std::move(t), l, std::move(n), d, p, ""};
    };
    struct Caso {
        std::vector<Centesimi> dovuti;
        Centesimi pagato;
        bool saldato;
        std::string sottotitolo;
    } casi[] = {
        {{3010, 1030}, 4040, true, "Pagato: €40,40 su €40,40\nStato: SALDATO"},
        {{3000, 2000}, 5000, true, "Pagato: €50,00 su €50,00\nStato: SALDATO"},
        {{3000, 2000}, 6000, true, "Pagato: €60,00 su €50,00\nStato: SALDATO"},
        {{3000, 2000}, 4500, false, "Pagato: €45,00 su €50,00\nStato: Resta €5,00"},
    };
    // Only card "12" is counted, so the 10000 due from card "99" never counts. Every row of card
    // "12" carries the same paid amount, yet the subtitle shows it once; paid at or above due is
    // SALDATO, and 4500 of 5000 leaves €5,00.
    for (auto& c : casi) {
        std::vector<Quota> q;
        for (auto d : c.dovuti) q.push_back(quota("12", 1, "Quota", d, c.pagato));
        q.push_back(quota("99", 1, "Altro", 10000, 0));
        auto s = statoPagamento(q, "12");
        EXPECT_EQ(s.saldato(), c.saldato);
        EXPECT_EQ(sottotitoloPagamento(s), c.sottotitolo);
    }

    // A year with a previous one offers the import when it has no quotas or only "Riporto
    // Contabile" ones; one real quota hides it, and a year without a previous one never shows it.
    AnnoContabile riportato{2, "B", 1, 0, 0};
    std::vector<Quota> soloRiporto{quota("12", {}, "Riporto Contabile", 500, 0)};
    EXPECT_TRUE(mostraImportaQuote(riportato, soloRiporto));
    EXPECT_TRUE(mostraImportaQuote(riportato, {}));
    soloRiporto.push_back(quota("12", 1, "Quota associativa", 12000, 0));
    EXPECT_FALSE(mostraImportaQuote(riportato, soloRiporto));
    EXPECT_FALSE(mostraImportaQuote(AnnoContabile{1, "A", {}, 0, 0}, {}));

    // Quotas with no price-list id, with id 0, or named "Riporto Contabile" are left out. The rest
    // group by id in order of first appearance, 2, 1, 3; group 1 counts its unnamed quota too and
    // takes the name "Quota associativa", while group 3, with no name at all, becomes "Quota senza
    // nome".
    std::vector<Quota> precedenti{
        quota("1", 2, "Tesseramento", 4550, 0), quota("2", 1, "Quota associativa", 12000, 0),
        quota("3", 2, "Tesseramento", 4550, 0), quota("4", {}, "Personale", 100, 0),
        quota("5", 0, "Zero", 100, 0),          quota("6", 9, "Riporto Contabile", 100, 0),
        quota("7", 1, std::nullopt, 12000, 0),  quota("8", 3, std::nullopt, 10, 0),
    };
    auto g = gruppiImport(precedenti);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].listino, 2);
    EXPECT_EQ(g[0].conteggio, 2);
    EXPECT_EQ(g[1].nome, "Quota associativa");
    EXPECT_EQ(g[1].conteggio, 2);
    EXPECT_EQ(g[2].nome, "Quota senza nome");
    EXPECT_EQ(sottotitoloGruppo(1), "Assegnata a 1 arciere");
    EXPECT_EQ(sottotitoloGruppo(3), "Assegnata a 3 arcieri");

    // The card number matches, and so do both names in either order, ignoring case; the label is
    // the third field, the second, then the card in brackets.
    std::vector<VoceArciere> arcieri{{"100013", "Elena", "Ricci", ""}, {"100014", "Luca", "Gallo", ""}};
    EXPECT_EQ(filtraArcieriPerNome(arcieri, "100014").size(), 1u);
    EXPECT_EQ(filtraArcieriPerNome(arcieri, "ricci elena").size(), 1u);
    EXPECT_EQ(etichettaArciere(arcieri[0]), "Ricci Elena (100013)");
}

TEST(ContabilitaResoconto, PeriodsGroupsAndLeftOutCategories) {
    AnnoContabile anno{1, "A", {}, 0, 0};
    std::vector<Movimento> v{
        mov(1, "2024-01-10", "Entrata", "Contanti", 10000, "Iscrizioni"),
        mov(2, "2024-02-20", "Uscita", "Contanti", 4000, "Utenze"),
        mov(3, "2024-03-05", "Entrata", "Telematico", 6000, "Iscrizioni"),
    };
    // Category sums count only the period, but cash and bank are balances from the year's start to
    // the end day: for February, cash is 10000 − 4000 = 6000, and the March bank income is not yet
    // in.
    auto r = calcolaResoconto(anno, v, Giorno{2024, 2, 1}, Giorno{2024, 2, 28}, {});
    EXPECT_TRUE(r.entrate.empty());
    EXPECT_EQ(r.uscite, (SommeCategorie{{"Utenze", 4000}}));
    EXPECT_EQ(r.utile(), -4000);
    EXPECT_EQ(r.cassa, 6000);
    EXPECT_EQ(r.banca, 0);
    EXPECT_EQ(r.patrimonio(), 6000);
    r = calcolaResoconto(anno, v, Giorno{2024, 3, 1}, {}, {});
    EXPECT_EQ(r.entrate, (SommeCategorie{{"Iscrizioni", 6000}}));
    EXPECT_EQ(r.utile(), 6000);
    // From March with no end, the worth is cash 6000 plus bank 6000.
    EXPECT_EQ(r.patrimonio(), 12000);
    // The end day is in, the day after out of everything.
    r = calcolaResoconto(anno, v, {}, Giorno{2024, 3, 4}, {});
    EXPECT_EQ(r.banca, 0);
    r = calcolaResoconto(anno, v, {}, Giorno{2024, 3, 5}, {});
    EXPECT_EQ(r.banca, 6000);

    // Categories in a group add up under the group name on both sides, so Gas and Luce give Utenze
    // 500 and the Gas income gives Utenze 70; a movement with no category goes to "Varie".
    // categorieLibere lists the ungrouped names in sorted order, "Varie" included.
    std::vector<Movimento> w{
        mov(1, "2024-01-01", "Uscita", "Contanti", 100, "Acqua"),
        mov(2, "2024-01-02", "Uscita", "Contanti", 200, "Gas"),
        mov(3, "2024-01-03", "Uscita", "Contanti", 300, "Luce"),
        mov(4, "2024-01-04", "Uscita", "Contanti", 50),
        mov(5, "2024-01-05", "Entrata", "Contanti", 70, "Gas"),
    };
    GruppiCategorie gruppi;
    impostaGruppo(gruppi, "Utenze", {"Luce", "Gas"});
    r = calcolaResoconto(anno, w, {}, {}, gruppi);
    EXPECT_EQ(r.uscite, (SommeCategorie{{"Acqua", 100}, {"Utenze", 500}, {"Varie", 50}}));
    EXPECT_EQ(r.entrate, (SommeCategorie{{"Utenze", 70}}));
    EXPECT_TRUE(eGruppo(gruppi, "Utenze"));
    EXPECT_EQ(categorieLibere(w, gruppi), (std::vector<std::string>{"Acqua", "Varie"}));
    impostaGruppo(gruppi, "Utenze", {"Luce"});
    EXPECT_EQ(gruppi.size(), 1u) << "a group of the same name is replaced";
    // Left out: the rows go from both maps, the totals stay.
    r = calcolaResoconto(anno, w, {}, {}, {});
    // The excluded row is gone, but totaleUscite still counts it: 100 + 200 + 300 + 50 = 650.
    EXPECT_EQ(senzaEsclusi(r.uscite, {"Varie"}), (SommeCategorie{{"Acqua", 100}, {"Gas", 200}, {"Luce", 300}}));
    EXPECT_EQ(r.totaleUscite, 650);
    // Days and months have no leading zero, and an open end shows as "Inizio" or "Fine".
    EXPECT_EQ(testoPeriodo({}, {}), "Tutto l'anno");
    EXPECT_EQ(testoPeriodo(Giorno{2024, 2, 1}, {}), "Periodo analizzato: dal 1/2/2024 al Fine");
    EXPECT_EQ(testoPeriodo({}, Giorno{2024, 12, 31}), "Periodo analizzato: dal Inizio al 31/12/2024");
}

// Free text is trimmed, with "||" and newlines turned into spaces, and amounts use the server
// form. With a previous year both balances are sent as 0.0, whatever is passed; a blank name
// leaves an empty field, and a missing price-list id in the quota edit is sent as 0. The import
// list is compact JSON, and the Uscita by Telematico copy sends None instead of the card.
TEST(ContabilitaRichieste, EveryRequestTextByteForByte) {
    DatiMovimento m;
    m.data = {2024, 3, 5};
    m.categoria = "  Luce||Gas ";
    m.descrizione = "riga uno\nriga||due";
    m.importo = 1250;
    m.tipo = "Entrata";
    m.metodo = "Contanti";
    m.tessera = "100013";
    DatiMovimento u = m;
    u.tipo = "Uscita";
    u.metodo = "Telematico";
    struct Caso {
        std::string ottenuto, atteso;
    } casi[] = {
        {richiestaCreaAnno(" Anno||2024 ", std::nullopt, 1250, 0), "crea_anno_contabile||Anno 2024||None||12.5||0.0"},
        {richiestaCreaAnno("Anno 2025", 7, 1250, 300), "crea_anno_contabile||Anno 2025||7||0.0||0.0"},
        {richiestaCreaAnno("   ", std::nullopt, 0, 0), "crea_anno_contabile||||None||0.0||0.0"},
        {richiestaEliminaAnno(7), "elimina_anno_contabile||7"},
        {richiestaMovimenti(7), "get_movimenti_contabili||7"},
        {richiestaQuote(7), "get_quote_arcieri||7"},
        {richiestaEliminaMovimento(12), "elimina_movimento||12"},
        {richiestaSaldiIniziali(7, -700, 15050), "modifica_saldi_iniziali||7||-7.0||150.5"},
        {richiestaImpostaQuota(7, "100013", 2, 4550), "imposta_quota_arciere||7||100013||2||45.5"},
        {richiestaModificaQuota("100013", 7, std::nullopt, 500), "modifica_quota_assegnata||100013||7||0||5.0"},
        {richiestaEliminaQuota("100013", 7, 3), "elimina_quota_arciere||100013||7||3"},
        {richiestaAggiungiVoce(" Quota||base ", 12000), "aggiungi_voce_listino||Quota base||120.0"},
        {richiestaModificaVoce(3, "Campo", 3000, 7), "modifica_voce_listino||3||Campo||30.0||7"},
        {richiestaEliminaVoce(3), "elimina_voce_listino||3"},
        {richiestaImportaQuote(7, 3, {}), "importa_quote_anno_precedente||7||3||[]"},
        {richiestaImportaQuote(7, 3, {2, 5}), "importa_quote_anno_precedente||7||3||[2,5]"},
        {richiestaAggiungiMovimento(7, m),
         "aggiungi_movimento||7||2024-03-05||Luce Gas||riga uno riga due||12.5||Entrata||Contanti||100013||[]"},
        {richiestaAggiungiMovimento(7, u),
         "aggiungi_movimento||7||2024-03-05||Luce Gas||riga uno riga due||12.5||Uscita||Telematico||None||[]"},
        {richiestaModificaMovimento(12, m),
         "modifica_dettagli_movimento||12||2024-03-05||Luce Gas||riga uno riga due||12.5||Entrata||Contanti||100013"},
    };
    for (auto& c : casi) EXPECT_EQ(c.ottenuto, c.atteso);
}
