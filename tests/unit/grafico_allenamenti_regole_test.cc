/*
 * Tests the rules behind the training chart. They cover value order and colours per shooting type,
 * and the statistics card built from score links. They also cover the daily points chosen by type,
 * source, period and calculation, axis scaling and screen positions, label placement with
 * crowding, and tap hit-testing. Helpers build two kinds of score link: visual-target URLs
 * carrying the total in the fragment, and saved table links whose total is the sum of their cells.
 * An archer's "vet" array holds personal trainings at position 1 and assigned ones at position 2.
 * Every date is judged against the fixed moment "ora", 10 March 2025 at noon.
 */
#include "app/grafico_allenamenti_regole.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/score_link.h"
#include "app/score_record.h"
#include "app/visuali.h"

using namespace tirella;
using namespace std::chrono;
using Json = nlohmann::ordered_json;

namespace {

// Local midnight of the given day plus whole hours.
MomentoLocale giorno(int a, unsigned m, unsigned g, int ore = 0) {
    return MomentoLocale(local_days(year(a) / month(m) / day(g))) + hours(ore);
}
local_days gg(int a, unsigned m, unsigned g) { return local_days(year(a) / month(m) / day(g)); }

const MomentoLocale ora = giorno(2025, 3, 10, 12);

// The total travels after "#" as tot=. comp=1 marks a variant link, which later tests still count.
std::string visuale(int tot, bool comp = false) {
    return "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A#frecce=3&bersagli=1&d=x&tot=" + std::to_string(tot) +
           (comp ? "&comp=1" : "");
}

// The stored total is the sum of puntiValore over the cells, so the link's total always matches
// its cells.
std::string tabella(const std::vector<std::string>& celle) {
    auto base = IndirizzoScore::parse("https://s.it/score18.php?nome=A&tessera=1&giorno=10-03-2025");
    int tot = 0;
    for (const auto& c : celle) tot += puntiValore(c);
    return linkTabellaSalvato(base, "A", "1", "10-03-2025", celle, tot);
}

Json allenamento(const std::string& data, const std::string& tipo, std::vector<std::string> links) {
    return Json{{"data", data}, {"tipo", tipo}, {"score", links}};
}

// The "vet" layout is position 0 an empty array, 1 personal trainings, 2 assigned ones and 3 an
// empty string. vetPersonali and vetAssegnati name these positions in the results.
Json arciereCon(Json personali, Json assegnati = Json::array()) {
    return Json{{"vet", Json::array({Json::array(), personali, assegnati, ""})}};
}

// The arguments come in a different order from the fields, which are tipo, periodo, sorgente,
// calcolo.
ImpostazioniGrafico imp(std::string tipo, std::string calcolo = "Media Giornaliera", std::string sorgente = "Personali",
                        std::string periodo = "Tutto") {
    return {std::move(tipo), std::move(periodo), std::move(sorgente), std::move(calcolo)};
}

} // namespace

TEST(GraficoAllenamentiRegole, ValueOrderAndColoursByType) {
    // Values run from highest to lowest and end with M. The lowercase "hf, v.hf" gets the full HF
    // order, and a "Targa" type with a face suffix starts from X.
    EXPECT_EQ(ordineValori("3D"), (std::vector<std::string>{"11", "10", "8", "5", "M"}));
    EXPECT_EQ(ordineValori("hf, v.hf"), (std::vector<std::string>{"6", "5", "4", "3", "2", "1", "M"}));
    EXPECT_EQ(ordineValori("24+24").front(), "6");
    EXPECT_EQ(ordineValori("Targa, V.122cm").front(), "X");
    struct Caso {
        const char* tipo;
        const char* valore;
        uint32_t colore;
    } casi[] = {
        {"Indoor", "X", 0xFFFFD700},   {"Indoor", "8", 0xFFDC3545},      {"Indoor", "5", 0xFF2284BC},
        {"Indoor", "3", 0xFF222222},   {"Indoor", "1", 0xFFE0E0E0},      {"Indoor", "M", 0xFF757575},
        {"HF, V.HF", "5", 0xFFFFD700}, {"12+12", "1", 0xFF222222},       {"hf", "M", 0xFF757575},
        {"3D", "11", 0xFFFFD700},      {"3D", "8", 0xFF000000},          {"3D", "M", 0xFF9E9E9E},
        {"3D", "9", 0xFF9E9E9E},       {"Trofeo Coni", "10", 0xFFFFD700},
    };
    for (const auto& c : casi) EXPECT_EQ(coloreValoreTipo(c.valore, c.tipo), c.colore) << c.tipo << " " << c.valore;
    // Dark segments carry white text, the light ones black.
    EXPECT_GT(luminanza(coloreValoreTipo("1", "Indoor")), 0.5);
    EXPECT_LT(luminanza(coloreValoreTipo("3", "Indoor")), 0.5);
}

TEST(GraficoAllenamentiRegole, StatisticsCard) {
    const std::string vuoto = "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A&tessera=1&giorno=10-03-2025";
    // The card is hidden with no sheets, or when every sheet is empty.
    EXPECT_FALSE(riepilogoStatistiche({}, "Indoor").visibile);
    EXPECT_FALSE(riepilogoStatistiche({vuoto, tabella({"", ""})}, "Indoor").visibile);

    // One sheet still empty: the per-sheet average divides by both.
    auto r = riepilogoStatistiche({tabella({"10", "9", "X", "8", "7", "M"}), vuoto}, "Indoor");
    ASSERT_TRUE(r.visibile);
    EXPECT_EQ(r.mediaFreccia, "7.33");
    EXPECT_EQ(r.mediaVolee, "22.0");
    EXPECT_EQ(r.mediaScore, "22");
    EXPECT_EQ(r.titoloRipartizione, "Ripartizione Punteggi (6 frecce)");
    std::vector<std::string> valori;
    for (const auto& s : r.segmenti) valori.push_back(s.valore);
    EXPECT_EQ(valori, (std::vector<std::string>{"X", "10", "9", "8", "7", "M"}));

    // A value the face does not list counts in the averages only; one sheet has no per-sheet tile.
    r = riepilogoStatistiche({tabella({"11", "10", "10"})}, "Indoor");
    EXPECT_EQ(r.mediaFreccia, "10.33");
    EXPECT_EQ(r.mediaVolee, "31.0");
    EXPECT_FALSE(r.mediaScore);
    ASSERT_EQ(r.segmenti.size(), 1u);
    EXPECT_EQ(r.segmenti[0].valore, "10");
    EXPECT_EQ(r.segmenti[0].conteggio, 2);

    // On 3D, "0" is shown as the M segment. The sheets sum to 19, 5 and 10.
    r = riepilogoStatistiche({tabella({"11", "8", "0"}), tabella({"5"}), tabella({"10"})}, "3D");
    valori.clear();
    for (const auto& s : r.segmenti) valori.push_back(s.valore);
    EXPECT_EQ(valori, (std::vector<std::string>{"11", "10", "8", "5", "M"}));
    EXPECT_EQ(r.mediaScore, "11"); // 34 / 3 rounded
}

TEST(GraficoAllenamentiRegole, DailyCalculations) {
    // Two sheets on one day, 280 and 300, give a mean of 290, a sum of 580 and a best of 300. The
    // type "Indoor, V.40cm" still matches the Indoor filter.
    auto arciere = arciereCon(Json::array({allenamento("10-03-2025", "Indoor, V.40cm", {visuale(280), visuale(300, true)})}));
    struct Caso {
        const char* calcolo;
        double valore;
    } casi[] = {{"Media Giornaliera", 290}, {"Somma Giornaliera", 580}, {"Miglior Punteggio", 300}};
    for (const auto& c : casi) {
        auto punti = preparaPunti(arciere, imp("Indoor", c.calcolo), ora);
        ASSERT_EQ(punti.size(), 1u) << c.calcolo;
        EXPECT_EQ(punti[0].valore, c.valore) << c.calcolo;
        EXPECT_EQ(punti[0].giorno, gg(2025, 3, 10));
    }
}

TEST(GraficoAllenamentiRegole, PointsByTypeSourceAndDay) {
    auto arciere = arciereCon(
        Json::array({
            allenamento("01-03-2025", "Targa, V.122cm", {visuale(600)}),
            allenamento("02-03-2025", "Indoor", {visuale(550)}),
            allenamento("01-03-2025", "Targa", {"https://s.it/scoreT.php?nome=A", visuale(640)}),
            allenamento("05-03-2025", "Targa", {"https://s.it/scoreT.php?nome=A&tot=abc"}), // nothing to plot
            allenamento("28-02-2025", " Targa , V.80cmR.", {tabella({"X", "9"})}),
        }),
        Json::array({allenamento("01-03-2025", "Targa", {visuale(500)})}));

    // The Targa filter also takes "Targa, V.122cm" and " Targa , V.80cmR.", but not Indoor. Links
    // with no readable total add nothing, and a record left with none gives no point. On 1 March
    // the two personal Targa records sum to 600 + 640 = 1240. The 28 Feb table gives X + 9 = 19.
    // Points come sorted by day.
    auto punti = preparaPunti(arciere, imp("Targa", "Somma Giornaliera"), ora);
    ASSERT_EQ(punti.size(), 2u);
    EXPECT_EQ(punti[0].giorno, gg(2025, 2, 28));
    EXPECT_EQ(punti[0].valore, 19);
    EXPECT_EQ(punti[1].giorno, gg(2025, 3, 1));
    EXPECT_EQ(punti[1].valore, 1240);
    EXPECT_EQ(punti[1].indice, 2u); // the day's last record
    EXPECT_EQ(punti[1].posizione, vetPersonali);

    // With both sources the assigned 500 joins 1 March, giving 1740. The point then refers to the
    // assigned record, since it is the day's last record.
    auto entrambi = preparaPunti(arciere, imp("Targa", "Somma Giornaliera", "Entrambi"), ora);
    ASSERT_EQ(entrambi.size(), 2u);
    EXPECT_EQ(entrambi[1].valore, 1740);
    EXPECT_EQ(entrambi[1].indice, 0u);
    EXPECT_EQ(entrambi[1].posizione, vetAssegnati);

    auto assegnati = preparaPunti(arciere, imp("Targa", "Somma Giornaliera", "Assegnati"), ora);
    ASSERT_EQ(assegnati.size(), 1u);
    EXPECT_EQ(assegnati[0].valore, 500);

    auto indoor = preparaPunti(arciere, imp("Indoor"), ora);
    ASSERT_EQ(indoor.size(), 1u);
    // The only Indoor point refers to personal record 1.
    EXPECT_EQ(indoor[0].indice, 1u);
    EXPECT_TRUE(preparaPunti(arciere, imp("HF"), ora).empty());
    // A null "vet" gives no points rather than failing.
    EXPECT_TRUE(preparaPunti(Json{{"vet", nullptr}}, imp("Targa"), ora).empty());
}

// The starts are fixed day counts back from now, keeping the time of day: 30, 90, 180 and 365
// days. For example, 180 days before 10 March 2025 is 11 September 2024. "Auto Range" and "Tutto"
// both start at 1900-01-01.
TEST(GraficoAllenamentiRegole, PeriodStarts) {
    struct Caso {
        const char* periodo;
        MomentoLocale inizio;
    } casi[] = {
        {"Ultimo mese", giorno(2025, 2, 8, 12)},   {"Ultimi 3 mesi", giorno(2024, 12, 10, 12)},
        {"Ultimi 6 mesi", giorno(2024, 9, 11, 12)}, {"Ultimo anno", giorno(2024, 3, 10, 12)},
        {"Auto Range", giorno(1900, 1, 1)},        {"Tutto", giorno(1900, 1, 1)},
    };
    for (const auto& c : casi) EXPECT_EQ(inizioPeriodo(c.periodo, ora), c.inizio) << c.periodo;

    // A training dated the start day began at midnight, before the start moment.
    auto arciere = arciereCon(Json::array({allenamento("08-02-2025", "Indoor", {visuale(500)}),
                                           allenamento("09-02-2025", "Indoor", {visuale(510)}),
                                           allenamento("10/03/2025", "Indoor", {visuale(520)})}));
    // The 8 Feb record is dropped and the 9 Feb one kept. "10/03/2025" cannot be read, so it is
    // placed on today.
    auto punti = preparaPunti(arciere, imp("Indoor", "Media Giornaliera", "Personali", "Ultimo mese"), ora);
    ASSERT_EQ(punti.size(), 2u);
    EXPECT_EQ(punti[0].valore, 510);
    EXPECT_EQ(punti[1].giorno, gg(2025, 3, 10)); // unreadable date: today
    EXPECT_EQ(preparaPunti(arciere, imp("Indoor"), ora).size(), 3u);
}

TEST(GraficoAllenamentiRegole, CoachPointsKeepTheDaysLastLink) {
    Json assegnati = Json::array({allenamento("01-03-2025", "Indoor", {visuale(500), visuale(520)})});
    Json condivisi = Json::array({allenamento("01-03-2025", "Indoor", {visuale(480)}),
                                  allenamento("03-03-2025", "Indoor", {visuale(490), "https://s.it/score18.php"})});
    ImpostazioniGrafico predefinite;
    predefinite.sorgente = "Assegnati";
    // Default settings with source Assegnati give one point, the mean 510 of the day. The point's
    // link is the day's last link that has a total.
    auto punti = preparaPuntiAdmin(assegnati, condivisi, predefinite, ora);
    ASSERT_EQ(punti.size(), 1u);
    EXPECT_EQ(punti[0].valore, 510);
    EXPECT_EQ(punti[0].link, visuale(520));

    // Best score on 1 March is 520. On 3 March the score18 link has no total, so the kept link is
    // the 490 one.
    punti = preparaPuntiAdmin(assegnati, condivisi, imp("Indoor", "Miglior Punteggio", "Entrambi"), ora);
    ASSERT_EQ(punti.size(), 2u);
    EXPECT_EQ(punti[0].valore, 520);
    EXPECT_EQ(punti[1].link, visuale(490)); // links without a total are never kept
    EXPECT_EQ(preparaPuntiAdmin(assegnati, condivisi, imp("Indoor", "Media Giornaliera", "Condivisi"), ora).size(), 2u);

    // Empty, non-JSON or non-array text gives an empty array.
    for (const char* r : {"", "no", "non json", "{}"}) EXPECT_EQ(leggiAllenamentiPubblici(r), Json::array()) << r;
    EXPECT_EQ(leggiAllenamentiPubblici(R"([{"data":"01-03-2025"}])").size(), 1u);
}

// Each side is padded by 15% of the range. For {100, 200} that is 15, giving 85 and 215. For {1,
// 101} the padded minimum of -14 is raised to 0, while the maximum becomes 116. A single value
// gets ±5.
TEST(GraficoAllenamentiRegole, AxisPadding) {
    struct Caso {
        std::vector<double> valori;
        double min, max;
    } casi[] = {
        {{100, 200}, 85, 215},
        {{20, 10, 15}, 8.5, 21.5},
        {{1, 101}, 0, 116}, // padding never takes the axis below 0
        {{50}, 45, 55},
        {{2, 2}, -3, 7}, // equal values: ∓5 even below 0
    };
    for (const auto& c : casi) {
        auto s = scalaAsse(c.valori);
        EXPECT_DOUBLE_EQ(s.min, c.min);
        EXPECT_DOUBLE_EQ(s.max, c.max);
    }
    // A single point sits in the middle of the plot both ways.
    auto p = posizioniPunti({290}, 400, 250);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_DOUBLE_EQ(p[0].x, 210);
    EXPECT_DOUBLE_EQ(p[0].y, 130);
    p = posizioniPunti({100, 200, 150}, 400, 250);
    EXPECT_DOUBLE_EQ(p[0].x, 40);
    EXPECT_DOUBLE_EQ(p[2].x, 380);
    EXPECT_DOUBLE_EQ(p[1].y, 220 - 115.0 / 130 * 180);

    // Six evenly spaced lines run from min to max. For 85..215 the step is 26, so the labels read
    // 85, 111 and so on, from y 220 up to y 40.
    auto griglia = lineeGriglia(scalaAsse({100, 200}), 250);
    ASSERT_EQ(griglia.size(), 6u);
    EXPECT_DOUBLE_EQ(griglia[0].y, 220);
    EXPECT_EQ(griglia[0].etichetta, "85");
    EXPECT_EQ(griglia[1].etichetta, "111");
    EXPECT_DOUBLE_EQ(griglia[5].y, 40);
    EXPECT_EQ(griglia[5].etichetta, "215");
    // A negative minimum is labelled with its sign.
    EXPECT_EQ(lineeGriglia(scalaAsse({2}), 250)[0].etichetta, "-3");
}

TEST(GraficoAllenamentiRegole, ValueLabelSides) {
    // The helper places points 100 px apart at the given screen heights and writes A for a label
    // above and B for below. Screen y grows downward, so a larger y is lower.
    auto lati = [](std::vector<double> ys) {
        std::vector<PuntoSchermo> p;
        for (size_t i = 0; i < ys.size(); ++i) p.push_back({100.0 * double(i), ys[i]});
        std::string r;
        for (const auto& e : etichetteValori(p, std::vector<DimensioneTesto>(p.size(), {20, 14})))
            r += e.sopra ? 'A' : 'B';
        return r;
    };
    struct Caso {
        std::vector<double> ys;
        const char* lati;
    } casi[] = {
        {{100}, "A"},
        {{150, 100}, "BA"},        // first lower on screen than the second
        {{100, 150}, "AB"},        // last lower than the one before
        {{100, 100, 100}, "AAA"},  // level: above
        {{100, 150, 100}, "ABA"},  // a dip
        {{50, 100, 200}, "AAB"},   // a middle point above its neighbours' average height
        {{50, 150, 200}, "ABB"},
    };
    for (const auto& c : casi) EXPECT_EQ(lati(c.ys), c.lati) << c.lati;
}

// Labels are centred on their point: point 0 with width 20 spans 90 to 110, and an above label
// sits at y - 9 - height. Point 3 starts at 150, not past 160 + 10 from the last drawn label, so
// it is skipped.
TEST(GraficoAllenamentiRegole, CrowdedLabelsAreSkippedPerSide) {
    // Points close together on a level line: all labels above, 20 px wide.
    std::vector<PuntoSchermo> p{{100, 100}, {125, 100}, {150, 100}, {160, 100}};
    auto e = etichetteValori(p, std::vector<DimensioneTesto>(4, {20, 14}));
    EXPECT_TRUE(e[0].disegnata);
    EXPECT_DOUBLE_EQ(e[0].x, 90);
    EXPECT_DOUBLE_EQ(e[0].y, 100 - 9 - 14);
    EXPECT_FALSE(e[1].disegnata); // 115 is not more than 110 + 10
    EXPECT_TRUE(e[2].disegnata);  // 140 > 120: the skipped label does not count
    EXPECT_FALSE(e[3].disegnata);

    // Up and down alternately: the two sides do not crowd each other.
    std::vector<PuntoSchermo> zig{{100, 100}, {110, 150}, {120, 100}, {130, 150}};
    // A below label sits at y + 9. Point 2 is above again; its left edge 110 is not past the last
    // above label's 110 + 10, so it is skipped.
    e = etichetteValori(zig, std::vector<DimensioneTesto>(4, {20, 14}));
    EXPECT_TRUE(e[0].sopra && e[0].disegnata);
    EXPECT_TRUE(!e[1].sopra && e[1].disegnata);
    EXPECT_DOUBLE_EQ(e[1].y, 159);
    EXPECT_FALSE(e[2].disegnata);

    // Date labels sit at height - 22. Each must start more than 15 px past the last drawn one: 116
    // is not past 130, so the third label is skipped.
    auto d = etichetteDate({{100, 0}, {130, 0}, {131, 0}, {160, 0}}, std::vector<DimensioneTesto>(4, {30, 12}), 250);
    EXPECT_TRUE(d[0].disegnata);
    EXPECT_DOUBLE_EQ(d[0].y, 228);
    EXPECT_FALSE(d[1].disegnata); // 115 is not more than 115 + 15
    EXPECT_FALSE(d[2].disegnata);
    EXPECT_TRUE(d[3].disegnata);  // 145 > 130
    // The date is dd/mm, and value labels truncate rather than round.
    EXPECT_EQ(testoDataGrafico(gg(2025, 1, 5)), "05/01");
    EXPECT_EQ(testoValoreGrafico(289.9), "289");
}

// One point sits at x 210; three points at 40, 210 and 380. A tap selects the nearest point only
// when it is strictly under 30 px away, so 240 misses while 239.5 hits. 120 is 80 px from the
// nearest point, and no points means no selection.
TEST(GraficoAllenamentiRegole, TapNearestPointWithin30px) {
    struct Caso {
        double x;
        size_t n;
        std::optional<size_t> punto;
    } casi[] = {
        {210, 1, 0}, {239.5, 1, 0}, {180.5, 1, 0}, {240, 1, std::nullopt}, {241, 1, std::nullopt},
        {179, 1, std::nullopt}, {0, 0, std::nullopt},
        {60, 3, 0}, {195, 3, 1}, {370, 3, 2}, {120, 3, std::nullopt},
    };
    for (const auto& c : casi) EXPECT_EQ(puntoToccato(c.x, c.n, 400), c.punto) << c.x << " n=" << c.n;
    // Ties go to the first point.
    EXPECT_EQ(puntoToccato(60, 2, 100), 0u);
}

// The lazy form takes a callback that measures label i only when asked. The counter shows how many
// labels were measured. The results must match the form given every size, with fewer than 500 of
// the 1000 labels measured.
TEST(GraficoAllenamentiRegole, LazyLabelMeasuresOnlyWhatMayFitAndAgreesWithTheFullOne) {
    // A thousand points across 940 px with widths that vary: the lazy placement draws the same
    // labels as the one given every width, but measures only a few of them.
    std::vector<PuntoSchermo> p;
    std::vector<DimensioneTesto> d;
    for (size_t i = 0; i < 1000; ++i) {
        p.push_back({xPunto(i, 1000, 1000), 100 + 40 * std::sin(i * 0.7)});
        d.push_back({double(14 + (i * 7) % 20), 14});
    }
    int misure = 0;
    auto pigra = [&](size_t i) {
        ++misure;
        return d[i];
    };
    auto valori = etichetteValori(p, pigra);
    auto valoriTutti = etichetteValori(p, d);
    int misureValori = misure;
    misure = 0;
    auto date = etichetteDate(p, pigra, 250);
    auto dateTutte = etichetteDate(p, d, 250);
    ASSERT_EQ(valori.size(), 1000u);
    ASSERT_EQ(date.size(), 1000u);
    int disegnate = 0;
    for (size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(valori[i].disegnata, valoriTutti[i].disegnata) << i;
        EXPECT_EQ(valori[i].sopra, valoriTutti[i].sopra) << i;
        EXPECT_EQ(date[i].disegnata, dateTutte[i].disegnata) << i;
        if (valori[i].disegnata) {
            ++disegnate;
            EXPECT_DOUBLE_EQ(valori[i].x, valoriTutti[i].x);
            EXPECT_DOUBLE_EQ(valori[i].y, valoriTutti[i].y);
        }
    }
    EXPECT_GT(disegnate, 20);
    EXPECT_LT(misureValori, 500);
    EXPECT_LT(misure, 500);
}
