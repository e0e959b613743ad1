/*
 * Tests for turning the card-list reply into VoceArciere entries and for sorting those entries. A
 * reply that is not a JSON list gives no result. Within a list, entries that cannot be used are
 * dropped and the others are normalised.
 */
#include "app/tessere.h"

#include <gtest/gtest.h>

using namespace tirella;

TEST(Tessere, RepliesThatCarryNoListAndEntriesThatAreKept) {
    for (const char* r : {"", "no", "{}", "[1,", "\"x\""})
        EXPECT_FALSE(decodificaTessere(r)) << r;
    // The "000000" base entry, the two-field entry and the plain string are dropped; a numeric
    // card becomes text, and "null" or empty expiry becomes "".
    auto v = decodificaTessere(R"([["000000","base","base"],["12","Elena","Ricci","2025-06-30"],)"
                               R"([7,"Luca","Gallo","null"],["9","Anna"],"rotto",["8","Ugo","Neri",""]])");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 3u) << "base, the short entry and the text entry dropped";
    EXPECT_EQ((*v)[0].scadenza, "2025-06-30");
    EXPECT_EQ((*v)[1].tessera, "7") << "a numeric card read as text";
    EXPECT_EQ((*v)[1].scadenza, "") << "\"null\" counts as missing";
    EXPECT_EQ((*v)[2].nomeCompleto(), "Neri Ugo");
    EXPECT_TRUE(decodificaTessere("[]")->empty());
}

TEST(Tessere, SortedBySurnameThenFirstNameThenCard) {
    // Expected order: Amato first, then the Anna Bianchi entries by card 1 and 2, then Zoe
    // Bianchi.
    std::vector<VoceArciere> v{{"3", "Zoe", "Bianchi", ""}, {"2", "Anna", "Bianchi", ""}, {"1", "Anna", "Bianchi", ""},
                               {"4", "Aldo", "Amato", ""}};
    ordinaTessere(v);
    std::vector<std::string> carte;
    for (auto& e : v)
        carte.push_back(e.tessera);
    EXPECT_EQ(carte, (std::vector<std::string>{"4", "1", "2", "3"}));
}
