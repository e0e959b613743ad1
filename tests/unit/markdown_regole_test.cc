// The note editor's markup scan: spans in characters, in the pattern's order of alternatives.
#include <gtest/gtest.h>

#include <glib.h>

#include "app/admin/markdown_regole.h"

namespace tirella {
namespace {

using S = StileMarkdown;

struct CasoMarkdown {
    const char* nome;
    const char* testo;
    std::vector<SpanMarkdown> spans;
};

class ScansioneMarkdown : public ::testing::TestWithParam<CasoMarkdown> {};

TEST_P(ScansioneMarkdown, Spans) { EXPECT_EQ(scansionaMarkdown(GetParam().testo), GetParam().spans); }

INSTANTIATE_TEST_SUITE_P(
    Casi, ScansioneMarkdown,
    ::testing::Values(
        CasoMarkdown{"Grassetto", "a **b** c", {{2, 4, S::Marcatore}, {4, 5, S::Grassetto}, {5, 7, S::Marcatore}}},
        CasoMarkdown{"Corsivo", "*ciao*", {{0, 1, S::Marcatore}, {1, 5, S::Corsivo}, {5, 6, S::Marcatore}}},
        // Accented letters are two bytes: offsets must count characters.
        CasoMarkdown{"AccentiInCaratteri",
                     "perché **sì**",
                     {{7, 9, S::Marcatore}, {9, 11, S::Grassetto}, {11, 13, S::Marcatore}}},
        CasoMarkdown{"AsteriscoSpaiato", "3 * 4 = 12", {}},
        CasoMarkdown{"AsteriscoSpaiatoSuDueRighe", "a *b\nc* d", {}},
        CasoMarkdown{"TrattinoSenzaSpazio", "-item", {}},
        CasoMarkdown{"VoceDiLista", "- uno", {{0, 2, S::MarcatoreLista}}},
        CasoMarkdown{"ListaConTab", "\t-\tdue", {{0, 3, S::MarcatoreLista}}},
        CasoMarkdown{"ListaRientrata", "x\n  - tre", {{2, 6, S::MarcatoreLista}}},
        CasoMarkdown{"TrattinoInMezzoAllaRiga", "a - b", {}},
        // The list form takes the whole line: the bold inside it stays plain.
        CasoMarkdown{"ListaPrendeLaRiga", "- **x**", {{0, 2, S::MarcatoreLista}}},
        // Shortest text between the markers: two runs, not one.
        CasoMarkdown{"PiuRuns",
                     "**a** e **b**",
                     {{0, 2, S::Marcatore},
                      {2, 3, S::Grassetto},
                      {3, 5, S::Marcatore},
                      {8, 10, S::Marcatore},
                      {10, 11, S::Grassetto},
                      {11, 13, S::Marcatore}}},
        CasoMarkdown{"QuattroAsterischi", "****", {{0, 2, S::Marcatore}, {2, 4, S::Marcatore}}},
        CasoMarkdown{"Vuoto", "", {}},
        CasoMarkdown{"Utf8NonValido", "**\xff**", {}}),
    [](const auto& info) { return std::string(info.param.nome); });

// A range of whole lines scans as it does inside the whole text: the editor rescans only the
// lines an edit touched.
TEST(ScansioneMarkdown, RigheDaSoleComeNelTesto) {
    const std::string testo = "perché **sì**\n- voce *uno*\n\t- due\nfine *x* e **y**";
    const auto tutto = scansionaMarkdown(testo);
    std::vector<SpanMarkdown> perRiga;
    int base = 0;
    size_t da = 0;
    while (da <= testo.size()) {
        size_t a = testo.find('\n', da);
        if (a == std::string::npos) a = testo.size();
        const std::string riga = testo.substr(da, a - da);
        for (auto s : scansionaMarkdown(riga)) perRiga.push_back({s.inizio + base, s.fine + base, s.stile});
        base += static_cast<int>(g_utf8_strlen(riga.c_str(), -1)) + 1;
        da = a + 1;
    }
    EXPECT_EQ(perRiga, tutto);
}

} // namespace
} // namespace tirella
