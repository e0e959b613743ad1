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
    EXPECT_FALSE(carte[0].spazioPrima);
    EXPECT_TRUE(carte[1].spazioPrima) << "a gap before the fields card";
    EXPECT_FALSE(carte[2].spazioPrima);
    EXPECT_TRUE(carte[5].spazioPrima) << "a gap before the trainings card";
    EXPECT_EQ(carte[6].descrizione, "Gestisci esercizi annuali, entrate, uscite, quote e stampa resoconti PDF.");
    // The first card shown never has a gap above it.
    EXPECT_FALSE(carteAdmin("Gb_")[0].spazioPrima);
}
