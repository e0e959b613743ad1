// The administration home for several role sets: which cards appear, and where they lead.
#include <gtest/gtest.h>

#include "app/admin/admin_page.h"
#include "app/dati_globali.h"
#include "app/main.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Each test rewrites the global role string, so the fixture keeps the value found after the base
// set-up and puts it back after the base tear-down. It also restores the light theme, because the
// screenshot test leaves the dark one on.
class PaginaAdmin : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        m_ruoliPrima = ruoli;
    }
    void TearDown() override {
        ScreenTest::TearDown();
        ruoli = m_ruoliPrima;
        applyTheme(false);
    }
    // Sets the roles before the page exists, starts the app on a "Home" page and pushes the admin
    // page over it. The navigator then holds two pages, and the card list is built from the roles
    // just set.
    std::shared_ptr<AdminPage> apri(std::optional<std::string> r) {
        ruoli = std::move(r);
        view().runApp("Tirella", std::make_shared<PaginaVuota>("Home"));
        auto p = std::make_shared<AdminPage>();
        nav().show(p);
        settle();
        return p;
    }
    // Card titles in the order the page shows them, so a comparison also checks the order.
    static std::vector<std::string> titoli(const AdminPage& p) {
        std::vector<std::string> out;
        for (auto& v : p.voci()) out.push_back(v.titolo);
        return out;
    }
    std::optional<std::string> m_ruoliPrima;
};

// Each role string must give exactly its list of titles, in order. With no roles, or with
// lower-case codes, the list is empty, yet the title and the prompt still show.
TEST_F(PaginaAdmin, CardsFollowTheRoleCodes) {
    using V = std::vector<std::string>;
    struct Caso {
        std::optional<std::string> ruoli;
        V titoli;
    } casi[] = {
        {"Gb_", {"Bacheca Societaria"}},
        {"A_Am_",
         {"Gestione Arcieri (Admin)", "Gestione Campi e Dati", "Gestione Gare", "Bacheca Societaria",
          "Gestione Magazzino", "Gestione Allenamenti", "Allegati Allenamenti", "Gestione Contabilità"}},
        {"Ga_A_",
         {"Gestione Arcieri (Admin)", "Gestione Campi e Dati", "Gestione Gare", "Bacheca Societaria",
          "Gestione Magazzino", "Gestione Allenamenti", "Allegati Allenamenti", "Gestione Contabilità"}},
        {"Ga_Am_C_",
         {"Aggiungi / Rimuovi Atleta", "Profili Atleti", "Gestione Allenamenti", "Allegati Allenamenti",
          "Gestione Contabilità"}},
        {"Gg_Gm_", {"Gestione Gare", "Gestione Magazzino"}},
        // Codes are case-sensitive: "a_" is no administrator.
        {"a_gb_", {}},
        {std::nullopt, {}},
    };
    for (auto& c : casi) {
        auto p = apri(c.ruoli);
        EXPECT_EQ(p->scaffold().title(), "Area Amministrazione");
        EXPECT_EQ(p->intestazione().get_text(), "Seleziona un'area di gestione:");
        EXPECT_TRUE(p->intestazione().get_visible());
        EXPECT_EQ(titoli(*p), c.titoli) << c.ruoli.value_or("(nessun ruolo)");
        // Every card must be named for assistive tools by its own title and be mapped on screen.
        for (auto& v : p->voci()) {
            EXPECT_EQ(v.pulsante->get_accessible()->get_name(), v.titolo);
            EXPECT_TRUE(v.pulsante->get_mapped()) << v.titolo;
        }
    }
}

// Home, the admin page and the area give a depth of three. Popping the area must return to this
// same admin page before the next card is tried.
TEST_F(PaginaAdmin, EachCardOpensItsAreaAboveTheHome) {
    auto p = apri("A_");
    for (size_t i = 0; i < p->voci().size(); ++i) {
        const auto& v = p->voci()[i];
        click(*v.pulsante);
        settle(200ms);
        ASSERT_EQ(nav().depth(), 3u) << v.titolo;
        // Each area's own page, with its own title (not always the card's).
        EXPECT_NE(nav().top(), p) << v.titolo;
        EXPECT_FALSE(nav().top()->scaffold().title().empty()) << v.titolo;
        nav().pop();
        settle(200ms);
        EXPECT_EQ(nav().top(), p);
    }
}

// apri restarts the app each time, so every shot shows a freshly built page. TearDown resets the
// dark theme left on at the end.
TEST_F(PaginaAdmin, Screenshots) {
    apri("A_");
    screenshot("admin_tutte_light");
    applyTheme(true);
    screenshot("admin_tutte_dark");
    applyTheme(false);
    apri("Ga_Am_");
    screenshot("admin_istruttore_light");
    apri("Gb_");
    applyTheme(true);
    screenshot("admin_bacheca_dark");
}

}  // namespace
}  // namespace tirella::test
