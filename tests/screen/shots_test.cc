// Screenshots of the engine's pieces in both themes, looked at by a person after each change.
#include <gtest/gtest.h>

#include "app/main.h"
#include "engine/ui/date_picker.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using Shots = ScreenTest;

// A minimal page with a title and a label filling its body, used for the titlebar and overlay
// shots.
class Pagina : public Page {
public:
    explicit Pagina(std::string t) : m_t(std::move(t)) {}
    void build() override {
        scaffold().setTitle(m_t);
        m_testo.set_text("Contenuto della pagina");
        m_corpo.pack_start(m_testo, true, true);
        scaffold().setBody(m_corpo);
    }

private:
    std::string m_t;
    Gtk::Box m_corpo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_testo;
};

TEST_F(Shots, EmptyFrameLightAndDarkWithDrawer) {
    auto page = std::make_shared<PaginaVuota>("Tirella");
    view().runApp("Tirella", page);
    settle();
    screenshot("frame_light");
    applyTheme(true);
    screenshot("frame_dark");
    click(page->pulsanteImpostazioni());
    EXPECT_TRUE(page->scaffold().endDrawerOpen());
    screenshot("drawer_dark");
    // The drawer should span 85% of the 1280-pixel window, about 1088 pixels, within 2 pixels.
    EXPECT_NEAR(page->scaffold().endDrawerWidth(), 0.85 * 1280, 2);
    applyTheme(false);
}

TEST_F(Shots, DialogSheetMessagesAndPicker) {
    view().runApp("Tirella", std::make_shared<Pagina>("Titolo della pagina"));
    settle();
    screenshot("titlebar");
    auto d = std::make_shared<SimpleDialog>("Eliminare il movimento?", "L'operazione non si può annullare.",
                                            std::vector<std::string>{"Annulla", "Elimina"});
    // The dialog is shown from a detached coroutine, so the test keeps running while it is open.
    // close() then removes it before the next overlay is shown.
    spawn([](std::shared_ptr<SimpleDialog> dd) -> Task<void> { co_await Overlay::instance().showDialog(dd); }(d));
    settle();
    screenshot("dialog");
    d->close();
    settle();

    auto sheet = std::make_shared<SimpleDialog>("Foglio", "Un foglio dal basso.", std::vector<std::string>{"Chiudi"});
    spawn([](std::shared_ptr<SimpleDialog> s) -> Task<void> { co_await Overlay::instance().showBottomSheet(s, 0.4, 0.8); }(sheet));
    settle();
    screenshot("bottom_sheet");
    sheet->close();
    settle();

    // The screenshot's own settle gives each message time to appear before it is captured.
    overlay().showMessage("Errore di connessione", MessageKind::Error);
    screenshot("message_error");
    overlay().showMessage("Attenzione: dati non salvati", MessageKind::Warning);
    screenshot("message_warning");
    overlay().showMessage("Salvato", MessageKind::Success);
    screenshot("message_success");

    auto picker = std::make_shared<DatePicker>(Glib::Date(14, Glib::Date::DECEMBER, 2026),
                                               Glib::Date(1, Glib::Date::JANUARY, 2020),
                                               Glib::Date(20, Glib::Date::DECEMBER, 2026), "Seleziona la data");
    spawn([](std::shared_ptr<DatePicker> p) -> Task<void> { co_await Overlay::instance().showDialog(p); }(picker));
    settle();
    // Logs each overlay child's GObject type and visibility to stderr beside the picker shot.
    for (auto* c : overlay().get_children()) std::fprintf(stderr, "child %s visible=%d\n", G_OBJECT_TYPE_NAME(c->gobj()), c->get_visible());
    screenshot("date_picker");
    // The range picker is spawned right after this, with no settle in between.
    picker->close();
    auto range = std::make_shared<DateRangePicker>(
        DateRange{Glib::Date(3, Glib::Date::DECEMBER, 2026), Glib::Date(12, Glib::Date::DECEMBER, 2026)},
        Glib::Date(1, Glib::Date::JANUARY, 2020), Glib::Date(31, Glib::Date::DECEMBER, 2027), "Periodo");
    spawn([](std::shared_ptr<DateRangePicker> p) -> Task<void> { co_await Overlay::instance().showDialog(p); }(range));
    // The palette changes while the range picker is open, so the shot shows it redrawn in the dark
    // theme.
    applyTheme(true);
    settle();
    screenshot("date_range_picker_dark");
    range->close();
    // Ends in the light palette again after the dark shot.
    applyTheme(false);
}

}  // namespace
}  // namespace tirella::test
