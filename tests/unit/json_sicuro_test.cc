/*
 * Tests the guarded JSON reader. Nesting past 64 levels is refused with JsonNonValido without
 * recursing, and brackets inside strings do not count toward depth. Malformed text is refused by
 * both the throwing and the optional form, and scriviJson writes invalid UTF-8 where a plain dump
 * throws.
 */
#include <gtest/gtest.h>

#include "engine/json_sicuro.h"

namespace tirella {

TEST(JsonSicuro, RifiutaAnnidamentoOltreIlLimite) {
    const std::string ok = std::string(64, '[') + std::string(64, ']');
    const std::string troppo = std::string(65, '[') + std::string(65, ']');
    EXPECT_NO_THROW(leggiJson(ok));
    EXPECT_THROW(leggiJson(troppo), JsonNonValido);
    EXPECT_FALSE(leggiJsonSeValido(troppo).has_value());
    // A million levels are refused without recursing.
    EXPECT_THROW(leggiJson(std::string(1'000'000, '[') + std::string(1'000'000, ']')), JsonNonValido);
    // Openers that are never closed are refused too, not only balanced ones.
    EXPECT_THROW(leggiJson(std::string(1'000'000, '{')), JsonNonValido);
}

TEST(JsonSicuro, ParentesiNelleStringheNonContano) {
    // The 200 brackets sit inside a string, so the depth counts only the object, the b array and
    // the inner object: 3.
    const std::string testo = R"({"a":")" + std::string(200, '[') + R"(\"[[[","b":[1,{"c":"}}}"}]})";
    auto j = leggiJson(testo);
    EXPECT_EQ(j["b"][1]["c"], "}}}");
    EXPECT_EQ(profonditaJson(testo), 3);
}

TEST(JsonSicuro, TestoNonJsonRifiutato) {
    for (std::string_view t : {"", "{", "[1,]", "nul", "{\"a\":1}}"}) {
        EXPECT_THROW(leggiJson(t), JsonNonValido) << t;
        EXPECT_FALSE(leggiJsonSeValido(t).has_value()) << t;
    }
}

TEST(JsonSicuro, ScritturaNonLanciaSuUtf8NonValido) {
    nlohmann::ordered_json j = {{"nome", std::string("Citt\xE0")}};
    EXPECT_THROW((void)j.dump(), nlohmann::json::type_error);
    // The invalid byte becomes U+FFFD, written in UTF-8 as EF BF BD, so saving never fails on bad
    // text.
    EXPECT_EQ(scriviJson(j), "{\"nome\":\"Citt\xEF\xBF\xBD\"}");
}

} // namespace tirella
