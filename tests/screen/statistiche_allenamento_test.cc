// The statistics card of a training built under Xvfb: hidden without arrows, tiles, the bar and the chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/main.h"
#include "app/score_link.h"
#include "app/statistiche_allenamento.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

const char* const kTabellaVuota = "https://s.it/score18.php?nome=Mario%20Rossi&tessera=123&giorno=10-03-2025";

std::string tabella(const std::vector<std::string>& celle, int totale) {
    return linkTabellaSalvato(IndirizzoScore::parse(kTabellaVuota), "Mario Rossi", "123", "10-03-2025", celle, totale);
}

// Every descendant with an accessible name, name → widget.
void perNome(Gtk::Widget& w, std::map<std::string, Gtk::Widget*>& out) {
    if (auto a = w.get_accessible(); a && !a->get_name().empty()) out[a->get_name()] = &w;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* figlio : c->get_children()) perNome(*figlio, out);
}

class CardStatistiche : public ScreenTest {
protected:
    void TearDown() override {
        applyTheme(false);
        ScreenTest::TearDown();
    }
};

TEST_F(CardStatistiche, HiddenAndSizelessWhenNoLinkHoldsAnArrow) {
    // An untouched table sheet, a visual sheet with one empty end, and no links at all.
    std::string visualeVuota = linkVisualeSalvato(
        IndirizzoScore::parse("https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A"), 3, 1, VoleeVisuali{VoleeVisuale{Bersaglio{}}}, 0, false);
    for (auto links : {std::vector<std::string>{kTabellaVuota, visualeVuota}, std::vector<std::string>{}}) {
        StatisticheAllenamentoWidget card(links, "Indoor");
        nav().clearAndShow(std::make_shared<PaginaOspite>(card, "Dettaglio Allenamento", 420, false));
        settle();
        EXPECT_FALSE(card.riepilogo().visibile);
        EXPECT_FALSE(card.get_visible());
        EXPECT_TRUE(card.get_children().empty());
        EXPECT_LE(card.get_allocated_height(), 1);
        nav().clearAndShow(std::make_shared<PaginaVuota>(""));
        settle(std::chrono::milliseconds(50));
    }
}

TEST_F(CardStatistiche, TilesBarAndChipsForTwoLinksOneEmpty) {
    // X 10 9 8 M 5: 42 points in 6 arrows, two ends of three; the empty sheet still counts for Media/Score.
    std::vector<std::string> links{tabella({"X", "10", "9", "8", "M", "5"}, 42), kTabellaVuota};
    StatisticheAllenamentoWidget card(links, "Indoor, V.40cm");
    nav().clearAndShow(std::make_shared<PaginaOspite>(card, "Dettaglio Allenamento", 420, false));
    settle();
    ASSERT_TRUE(card.get_visible());
    std::map<std::string, Gtk::Widget*> nomi;
    perNome(card, nomi);
    for (const char* atteso : {"Statistiche Sessione", "Media/Freccia: 7.00", "Media/Volée: 21.0", "Media/Score: 21",
                               "Ripartizione Punteggi (6 frecce)"})
        EXPECT_TRUE(nomi.count(atteso)) << atteso;
    Gtk::Widget* barra = nomi["Ripartizione Punteggi (6 frecce)"];
    ASSERT_NE(barra, nullptr);
    EXPECT_EQ(barra->get_allocated_height(), 16);
    EXPECT_EQ(std::string(barra->get_accessible()->get_description()), "X: 1, 10: 1, 9: 1, 8: 1, 5: 1, M: 1");

    // Chip text follows the background's luminance: black on gold, white on red and on grey.
    struct Caso {
        const char* chip;
        bool nero;
    } casi[] = {{"X: 1", true}, {"8: 1", false}, {"5: 1", false}, {"M: 1", false}};
    for (auto c : casi) {
        ASSERT_TRUE(nomi.count(c.chip)) << c.chip;
        auto colore = nomi[c.chip]->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
        EXPECT_EQ(colore.get_red() < 0.1, c.nero) << c.chip;
        EXPECT_EQ(colore.get_red() > 0.9, !c.nero) << c.chip;
    }
    screenshot("allenamenti_statistiche_light");
    applyTheme(true);
    screenshot("allenamenti_statistiche_dark");
}

TEST_F(CardStatistiche, OneLinkHasNoScoreTileAndFieldFacesUseTheirOrder) {
    // A field face: 6 and 5 gold, the rest dark; an "X" (not on this face) counts in the averages only.
    StatisticheAllenamentoWidget card({tabella({"6", "5", "1", "X"}, 22)}, "HF");
    nav().clearAndShow(std::make_shared<PaginaOspite>(card, "Dettaglio Allenamento", 420, false));
    settle();
    std::map<std::string, Gtk::Widget*> nomi;
    perNome(card, nomi);
    EXPECT_TRUE(nomi.count("Media/Freccia: 5.50"));
    EXPECT_FALSE(std::any_of(nomi.begin(), nomi.end(), [](auto& n) { return n.first.rfind("Media/Score", 0) == 0; }));
    EXPECT_TRUE(nomi.count("6: 1") && nomi.count("5: 1") && nomi.count("1: 1"));
    EXPECT_FALSE(nomi.count("X: 1"));
}

}  // namespace
}  // namespace tirella::test
