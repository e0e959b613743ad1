/*
 * Checks carteAdmin, which turns a string of role codes, each ending in "_", into the ordered list
 * of admin cards to show. The tests compare the areas each role set yields, the title and
 * description texts, and spaziPrima, the number of gaps before each card.
 */
#include "app/admin/admin_regole.h"

#include <gtest/gtest.h>

using namespace tirella;
using A = AreaAdmin;

TEST(AdminRegole, CardsPerRoleSet) {
    struct Case {
        const char* ruoli;
        std::vector<A> carte;
    } cases[] = {
        {"Gb_", {A::Bacheca}},
        {"A_Am_", {A::GestioneArcieri, A::GestioneCampi, A::GestioneGare, A::Bacheca, A::Magazzino, A::Allenamenti,
                   A::Contabilita}},
        {"Ga_A_", {A::GestioneArcieri, A::GestioneCampi, A::GestioneGare, A::Bacheca, A::Magazzino, A::Allenamenti,
                   A::Contabilita}},
        {"Ga_", {A::AggiungiRimuoviAtleta}},
        {"Am_", {A::ProfiliAtleti, A::Allenamenti}},
        {"Gg_Gm_C_", {A::GestioneGare, A::Magazzino, A::Contabilita}},
        {"", {}},
        {"a_gb_", {}},  // codes are case-sensitive
    };
    // "A_" alone or with other codes yields all seven areas. Unknown codes yield nothing, and so
    // do lowercase codes.
    for (auto& c : cases) {
        std::vector<A> got;
        for (auto& k : carteAdmin(c.ruoli)) got.push_back(k.area);
        EXPECT_EQ(got, c.carte) << c.ruoli;
    }
}

TEST(AdminRegole, GapsAndTexts) {
    auto carte = carteAdmin("A_");
    ASSERT_EQ(carte.size(), 7u);
    EXPECT_EQ(carte[0].titolo, "Gestione Arcieri (Admin)");
    EXPECT_EQ(carte[0].spaziPrima, 0);
    EXPECT_EQ(carte[1].spaziPrima, 1) << "a gap before the fields card";
    EXPECT_EQ(carte[2].spaziPrima, 0);
    EXPECT_EQ(carte[5].spaziPrima, 1) << "a gap before the trainings card";
    EXPECT_EQ(carte[6].descrizione, "Gestisci esercizi annuali, entrate, uscite, quote e stampa resoconti PDF.");
}

// A card can carry gaps even with no card before it: "C_" alone gets 2 and "Gb_" alone gets 1.
TEST(AdminRegole, TheGapsStandWhenNoCardComesBeforeThem) {
    struct {
        const char* ruoli;
        std::vector<int> spazi; // gaps before each card shown
    } casi[] = {
        {"Gb_", {1}},          {"Gg_Gm_", {1, 0}}, {"C_", {2}}, {"Am_", {2, 0}},
        {"Ga_Am_", {0, 2, 0}}, {"Ga_C_", {0, 2}},  {"", {}},
    };
    for (const auto& c : casi) {
        std::vector<int> spazi;
        for (const auto& k : carteAdmin(c.ruoli))
            spazi.push_back(k.spaziPrima);
        EXPECT_EQ(spazi, c.spazi) << c.ruoli;
    }
}
